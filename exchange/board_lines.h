// The lines a node says to the others of its own, byte for byte as every node of the
// board (the door, the IRC link, a peer board) writes and reads them. Bytes only, no I/O.
#pragma once
#include <cstdint>
#include <string>

#include "records/node_message.h"

namespace tvx {

// What a node announces to its channel about its caller: every node shows them as that
// caller's chat lines, and the IRC link may carry them as actions or notices.
inline constexpr char kEnteringLine[] = "Entering..";
inline constexpr char kLeavingLine[] = "Leaving...";
inline constexpr char kChangingChannelLine[] = "Changing Channel";
inline constexpr char kInYakLine[] = "Is now in YAK";
inline constexpr char kYakFinishedLine[] = "Has finished YAK'ing";
inline constexpr char kExitedBySysopLine[] = "SysOp exited user";
inline constexpr char kLockedOutLine[] = "User was locked out by SysOp";
inline constexpr char kLostCarrierLine[] = "Lost Carrier";
inline constexpr char kOutOfTimeLine[] = "Out of time";
inline constexpr char kInactivityLine[] = "Inactivity Timeout";
// One of the lines above, exactly.
bool IsAnnouncement(const std::string& text);

// A topic set, as the channel hears it.
std::string TopicLine(const std::string& topic);

// The page for yak that the caller of `node` sends the line it wants to yak with:
// "ANN has requested you to yak, type /Y,3".
std::string YakRequestText(const std::string& callerName, uint16_t node);
// Whether `message` is such a page, and the node it names: its text must be its sender's
// name, the words and the sender's own node, so a caller's chat line that merely holds
// the words is not one.
bool ReadYakRequest(const NodeMessage& message, uint16_t& node);

// The yak mailbox's first text from a partner, and its last.
std::string YakOpeningText(const std::string& callerName);
inline constexpr char kYakQuitText[] = "Has quit yak, press ESC";

// A private message as its notice line says it: BEL "*(05:JOHN SMITH) text" CR LF.
struct PrivateNotice {
  uint16_t Node = 0;  // the sender's line, 1 to 99
  std::string Name;   // the sender's caller
  std::string Text;
};
// The line, line end included; the name defused for the BBS's screen, the text cut at 255.
std::string PrivateNoticeLine(const PrivateNotice& notice);
// A notice line (line end or none) read back. The name ends at the first ") ": a text
// holds that far more often than a name does.
bool ReadPrivateNotice(const std::string& line, PrivateNotice& notice);

// What a private notice ends with when its caller is outside the door and must be told
// how to get back (the ^A is the board's smiley).
inline constexpr char kInDoorNoticeEnding[] = " (In Tolvex) Press RETURN\x01";
inline constexpr char kBusyNoticeEnding[] = " Press RETURN\x01";
// A private notice's text without that ending: what the sender typed.
std::string WithoutNoticeEnding(const std::string& text);

}  // namespace tvx
