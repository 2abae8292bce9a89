// The caller's terminal forms as bytes: ANSI, AVATAR and plain 7-bit text.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// What the caller's terminal understands; AVATAR wins where both flags are set.
enum class TerminalForm { Plain, Ansi, Avatar };
TerminalForm TerminalFormOf(bool ansiMode, bool avatarMode);

enum CursorDirection { kCursorUp = 0, kCursorDown = 1, kCursorLeft = 2, kCursorRight = 3 };

std::string AnsiColour(uint16_t attr);    // ESC [0;...m
std::string AvatarColour(uint16_t attr);  // 16h 01h a [16h 02h]
std::string AnsiCursorMove(int n, int direction);
std::string AvatarCursorMove(int n, int direction);
std::string AnsiPlaceCursor(int col, int row);
std::string AvatarPlaceCursor(int col, int row);
std::string AnsiClearToLineEnd();
std::string AvatarClearToLineEnd();
std::string ToPlainAscii(const std::string& text);
std::string PackRepeats(const std::string& text);
// FOSSIL speed code of a line speed.
int BaudCode(uint16_t rate);

}  // namespace tvx
