/*
 * Carries chat text both ways between IRC and the board. On the way in, BoardLinesFromIrc makes
 * the bytes UTF-8, peels off a CTCP ACTION and a peer link's "<Name> " lead, and only then cleans,
 * cuts and wraps what is left. On the way out, the two IrcTextFromBoard functions put on the same
 * lead and ACTION frame. No call leaves state for the next.
 */
#include "link/irc_text.h"

#include "doorio/foreign_text.h"
#include "exchange/board_lines.h"
#include "platform/cp437.h"
#include "platform/text_utils.h"
#include "platform/utf8_codec.h"
#include "records/node_message.h"

namespace tvx {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Up to `most` characters passing `accept` from `at`.
size_t Run(const std::string& text, size_t at, size_t most, bool (*accept)(char)) {
  size_t n = 0;
  while (n < most && at + n < text.size() && accept(text[at + n])) ++n;
  return n;
}

// Well-formed UTF-8 only: no overlong form, surrogate or code past U+10FFFF.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(text, i, cp);
    // A length of 0 fails only a byte from 0x80 up; an ASCII byte that yields 0 is stepped over
    // singly, so the loop moves on.
    if (length == 0 && static_cast<uint8_t>(text[i]) >= 0x80) return false;
    i += length == 0 ? 1 : length;
  }
  return true;
}

}  // namespace

std::string IrcTextAsUtf8(const std::string& text) {
  if (ValidUtf8(text)) return text;
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Latin-1 is the first 256 codes of Unicode, so two bytes hold each: 0xE9 becomes 0xC0 | 3 =
      // 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string StripIrcFormatting(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x03' || c == '\x04') {
      // ^C fg[,bg] in decimal, ^D in six hex digits; a comma not followed by a colour
      // is text.
      bool (*digit)(char) = c == '\x03' ? IsDigit : IsHex;
      const size_t most = c == '\x03' ? 2 : 6;
      // For ^C and "4,12hi", n is 1 and m is 2, so n becomes 4 and "hi" is left. For "4,hi", m is
      // 0 and ",hi" stays.
      size_t n = Run(text, i + 1, most, digit);
      if (n > 0 && i + 1 + n < text.size() && text[i + 1 + n] == ',') {
        size_t m = Run(text, i + 2 + n, most, digit);
        if (m > 0) n += 1 + m;
      }
      i += n;
      continue;
    }
    if (c == '\x02' || c == '\x1D' || c == '\x1F' || c == '\x1E' || c == '\x11' || c == '\x16' ||
        c == '\x12' || c == '\x0F')
      continue;
    out += c;
  }
  return out;
}

std::string Utf8ToCp437Text(const std::string& text) {
  Utf8Decoder decoder;
  std::string out;
  out.reserve(text.size());
  for (char c : text) decoder.Feed(static_cast<uint8_t>(c), out);
  return out;
}

std::string Cp437ToUtf8Text(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    out += b == 0 ? std::string(" ") : Cp437ToUtf8(b);
  }
  return out;
}

bool ActionText(const std::string& text, std::string& action) {
  // Split because a hex escape takes in each hex digit that follows: unsplit, the A and C of
  // ACTION would join the \x01.
  static const std::string kLead =
      "\x01"
      "ACTION";
  if (text.compare(0, kLead.size(), kLead) != 0) return false;
  std::string rest = text.substr(kLead.size());
  if (!rest.empty() && rest.back() == '\x01') rest.pop_back();
  // The word must end here, so "ACTIONS" is no action; a bare ACTION is one, with empty text.
  if (!rest.empty() && rest[0] != ' ') return false;
  action = rest.empty() ? rest : rest.substr(1);
  return true;
}

std::string AsAction(const std::string& text) {
  return "\x01"
         "ACTION " +
         text + "\x01";
}

bool PeerLine(const std::string& text, std::string& name, std::string& rest) {
  if (text.size() < 3 || text[0] != '<') return false;
  const size_t close = text.find("> ");
  // A close at 1 means an empty name. The upper bound counts bytes: kBoardNameMax characters of up
  // to four UTF-8 bytes each, after the "<".
  if (close == std::string::npos || close == 1 || close > 1 + 4 * kBoardNameMax) return false;
  name = text.substr(1, close - 1);
  if (name.find('<') != std::string::npos) return false;
  rest = text.substr(close + 2);
  return true;
}

std::string BoardTextFromIrc(const std::string& text) {
  // Formatting goes before control bytes are defused; the other way round, a colour's digits could
  // stay behind as text.
  return DefuseNoticeText(Utf8ToCp437Text(StripIrcFormatting(IrcTextAsUtf8(text))));
}

std::vector<BoardLine> BoardLinesFromIrc(const std::string& nick, const std::string& raw) {
  // Read as one: a Latin-1 line's halves are not each taken for UTF-8.
  const std::string text = IrcTextAsUtf8(raw);
  std::string said = text;
  std::string action;
  const bool isAction = ActionText(text, action);
  if (isAction) said = action;
  const std::string who = BoardTextFromIrc(nick);
  // When PeerLine returns false it leaves `rest` alone but may have written its name, hence the
  // separate peerName.
  std::string name = who, rest = said, peerName;
  const bool peer = PeerLine(said, peerName, rest);
  if (peer) name = BoardTextFromIrc(peerName) + "@" + who;
  std::string clean = BoardTextFromIrc(rest);
  // Blanks at the ends carry nothing across.
  const size_t first = clean.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
  // Cut before wrapping, since the width left for the text is worked out from this name.
  name = CutText(name, kBoardNameMax);
  std::vector<BoardLine> out;
  // A board's notice a peer link sends as an action stays the notice it was.
  if (isAction && !(peer && IsAnnouncement(clean))) {
    for (const std::string& line : ActionLineTexts(name, clean)) out.push_back({name, line});
    return out;
  }
  for (const std::string& line : WrapText(clean, LineTextWidth(name))) out.push_back({name, line});
  return out;
}

std::string IrcTextFromBoard(const std::string& name, const std::string& text) {
  return "<" + Cp437ToUtf8Text(name) + "> " + Cp437ToUtf8Text(text);
}

std::string IrcTextFromBoard(const NodeMessage& message) {
  // For FromName "JOHN" and "* JOHN waves" the action starts at 4 + 3 = 7: "* " is two characters,
  // the blank after the name one.
  if (!IsActionLine(message)) return IrcTextFromBoard(message.FromName, message.Text);
  // "* NAME waves" goes as the action "<NAME> waves": a peer link reads the name back.
  return AsAction(
      IrcTextFromBoard(message.FromName, message.Text.substr(message.FromName.size() + 3)));
}

}  // namespace tvx
