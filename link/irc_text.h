// Chat text between the board (PC characters, 80-character lines, 35-character names)
// and IRC (UTF-8, formatting codes, CTCP ACTION). Bytes in and out, no I/O.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "gateway/board_line_text.h"
#include "records/node_message.h"

namespace tvx {

// Colour (^C with up to two digits, a comma and two more), hex colour (^D), bold (^B),
// italic (^]), underline (^_), strike (^^), monospace (^Q), reverse (^V, ^R) and reset (^O)
// taken out.
std::string StripIrcFormatting(const std::string& text);

// UTF-8 to PC characters: what the PC cannot show, and broken sequences, are dropped.
std::string Utf8ToCp437Text(const std::string& text);
// IRC text as UTF-8: text that is not valid UTF-8 is read as Latin-1, as clients of
// an older world still send it.
std::string IrcTextAsUtf8(const std::string& text);
// PC characters to UTF-8; code 0 is a blank, 1-31 their PC glyphs (no control byte
// can leave for IRC).
std::string Cp437ToUtf8Text(const std::string& text);

// "\1ACTION waves\1" gives true and "waves".
bool ActionText(const std::string& text, std::string& action);
std::string AsAction(const std::string& text);

// "<JOHN SMITH> hello" (a board's line as a peer link puts it on IRC) gives true,
// "JOHN SMITH" and "hello".
bool PeerLine(const std::string& text, std::string& name, std::string& rest);

// One line for the board from IRC.
struct BoardLine {
  std::string Name;  // the sender as the board shows it, PC characters, at most 35
  std::string Text;  // PC characters, no control byte, at most 80
};

// A PRIVMSG or NOTICE from `nick` on the linked channel, as lines for the board: a
// peer link's "<Name> text" comes from Name@nick, an ACTION reads "* nick text" (or
// "* Name@nick text"; see IsActionLine), each piece of a long one so,
// formatting goes, UTF-8 becomes PC characters, control bytes are defused and long
// text is wrapped as the door wraps its callers' lines. Nothing for a text that is empty once
// cleaned.
std::vector<BoardLine> BoardLinesFromIrc(const std::string& nick, const std::string& text);

// A name or text from IRC made fit for the board: PC characters (from UTF-8, or
// Latin-1), no control byte.
std::string BoardTextFromIrc(const std::string& text);

// A board line for IRC: "<Name> text" in UTF-8.
std::string IrcTextFromBoard(const std::string& name, const std::string& text);
// A board's message for IRC: a chat line as above, an action as the CTCP ACTION
// "<Name> waves".
std::string IrcTextFromBoard(const NodeMessage& message);

}  // namespace tvx
