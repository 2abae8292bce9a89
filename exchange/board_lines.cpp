#include "exchange/board_lines.h"

#include "doorio/foreign_text.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

constexpr char kBel = '\x07';
constexpr size_t kNameMax = 35;  // a NodeMessage's FromName
const std::string kYakRequestWords = " has requested you to yak, type /Y,";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A line number as the board writes it: one or two digits, 1 to 99.
bool NodeOfDigits(const std::string& digits, bool leadingZero, uint16_t& node) {
  if (digits.empty() || digits.size() > 2 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (!leadingZero && digits.size() == 2 && digits[0] == '0') return false;
  const int n = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
  if (n < 1 || n > kMaxNodes) return false;
  node = static_cast<uint16_t>(n);
  return true;
}

}  // namespace

bool IsAnnouncement(const std::string& text) {
  static const char* const kAnnouncements[] = {
      kEnteringLine,      kLeavingLine,   kChangingChannelLine, kInYakLine,     kYakFinishedLine,
      kExitedBySysopLine, kLockedOutLine, kLostCarrierLine,     kOutOfTimeLine, kInactivityLine};
  for (const char* line : kAnnouncements)
    if (text == line) return true;
  return false;
}

std::string TopicLine(const std::string& topic) {
  return "Topic: " + topic;
}

std::string YakRequestText(const std::string& callerName, uint16_t node) {
  return callerName + kYakRequestWords + NumText(node);
}

bool ReadYakRequest(const NodeMessage& message, uint16_t& node) {
  const std::string& text = message.Text;
  const size_t words = text.rfind(kYakRequestWords);
  if (words == std::string::npos || words == 0) return false;
  uint16_t named = 0;
  if (!NodeOfDigits(text.substr(words + kYakRequestWords.size()), false, named)) return false;
  // The message's name is its sender's, cut; the text holds it whole.
  if (named != message.FromNode || CutText(text.substr(0, words), kNameMax) != message.FromName)
    return false;
  node = named;
  return true;
}

std::string YakOpeningText(const std::string& callerName) {
  return callerName + " is now in yak\r\n";
}

std::string PrivateNoticeLine(const PrivateNotice& notice) {
  // The name as well as the text: a name typed at a listener's prompt is the caller's own.
  return std::string(1, kBel) + "*(" + TwoDigits(notice.Node) + ":" +
         DefuseNoticeText(notice.Name) + ") " + CutText(notice.Text, kMaxText) + "\r\n";
}

bool ReadPrivateNotice(const std::string& line, PrivateNotice& notice) {
  std::string body = line;
  if (EndsWith(body, "\n")) body.pop_back();
  if (EndsWith(body, "\r")) body.pop_back();
  // The BEL may be missing or come after another byte the BBS put first.
  size_t at = body.find("*(");
  if (at == std::string::npos || at > 2) return false;
  at += 2;
  const size_t colon = body.find(':', at);
  size_t close = body.find(") ", at);
  // An empty text whose blank was trimmed away.
  if (close == std::string::npos && EndsWith(body, ")")) close = body.size() - 1;
  if (colon == std::string::npos || close == std::string::npos || colon > close) return false;
  uint16_t node = 0;
  if (!NodeOfDigits(body.substr(at, colon - at), true, node)) return false;
  notice.Node = node;
  notice.Name = body.substr(colon + 1, close - colon - 1);
  notice.Text = close + 2 <= body.size() ? body.substr(close + 2) : std::string();
  return true;
}

std::string WithoutNoticeEnding(const std::string& text) {
  for (const std::string ending : {kInDoorNoticeEnding, kBusyNoticeEnding})
    if (EndsWith(text, ending)) return text.substr(0, text.size() - ending.size());
  return text;
}

}  // namespace tvx
