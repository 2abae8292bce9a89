/*
 * Cuts a byte stream into lines, takes a line apart into prefix, command and parameters, and
 * builds lines to send. Received bytes go through Feed, then Next until it gives false, then
 * ParseIrcLine. FormatIrcLine drops break characters itself, so its callers may pass raw text.
 */
#include "link/irc_line.h"

#include <algorithm>

namespace tvx {

namespace {

char FoldNick(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  switch (c) {
    case '[': return '{';
    case ']': return '}';
    case '\\': return '|';
    case '~': return '^';
    default: return c;
  }
}

// Cut to at most `room` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  // Steps back over UTF-8 continuation bytes to the one that starts the character: with room 4,
  // "abc" and a two-byte character give "abc".
  size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string WithoutBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

}  // namespace

bool ParseIrcLine(const std::string& whole, IrcMessage& out) {
  out = IrcMessage();
  std::string line = whole.substr(0, kIrcLineMax - 2);
  size_t at = 0;
  auto skipSpaces = [&] {
    while (at < line.size() && line[at] == ' ') ++at;
  };
  auto word = [&] {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    std::string w = line.substr(at, end - at);
    at = end;
    return w;
  };
  // Tags come first and are not counted in the 512: the cut above may leave a tail of
  // them, which is a line with no command.
  if (whole.size() > 0 && whole[0] == '@') {
    size_t end = whole.find(' ');
    if (end == std::string::npos) return false;
    // Only what follows the tags is held to 510 bytes, so long tags cannot push the command out.
    line = whole.substr(end + 1, kIrcLineMax - 2);
  }
  skipSpaces();
  if (at < line.size() && line[at] == ':') {
    ++at;
    out.Prefix = word();
    skipSpaces();
  }
  out.Command = word();
  if (out.Command.empty()) return false;
  std::transform(out.Command.begin(), out.Command.end(), out.Command.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  while (true) {
    skipSpaces();
    if (at >= line.size()) break;
    if (line[at] == ':') {
      // Runs to the end of the line, spaces and colons included; "PING :" gives one empty
      // parameter.
      out.Params.push_back(line.substr(at + 1));
      break;
    }
    out.Params.push_back(word());
  }
  return true;
}

std::string NickOf(const std::string& prefix) {
  // Without a '!', as in a server's prefix, find gives npos and the whole prefix comes back.
  return prefix.substr(0, prefix.find('!'));
}

std::string FormatIrcLine(const std::string& command, const std::vector<std::string>& params) {
  std::string line = WithoutBreaks(command);
  for (size_t i = 0; i < params.size(); ++i) {
    std::string p = WithoutBreaks(params[i]);
    if (i + 1 < params.size()) {
      // Only the last may be empty, hold a space or begin with ':'.
      p = p.substr(0, p.find(' '));
      // A middle parameter that cannot be sent is left out, and those after it move up one place.
      if (p.empty() || p[0] == ':') continue;
      line += " " + p;
      continue;
    }
    line += " :";
    // "PRIVMSG #tv :" takes 13 bytes, which leaves 497 of the 510 for the text.
    const size_t room = kIrcLineMax - 2 > line.size() ? kIrcLineMax - 2 - line.size() : 0;
    line += CutUtf8(p, room);
  }
  return line.substr(0, kIrcLineMax - 2) + "\r\n";
}

void IrcLineReader::Feed(const char* data, size_t size) {
  // Storage is reused only once Next has handed out everything, so unread lines survive another
  // Feed.
  if (nextReady_ == ready_.size()) {
    ready_.clear();
    nextReady_ = 0;
  }
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      // The CR may have come in an earlier call; partial_ keeps it until the LF arrives.
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      if (!skipping_) ready_.push_back(partial_);
      partial_.clear();
      skipping_ = false;
      continue;
    }
    if (skipping_) continue;
    // Tags may make a line longer than 512; they get room of their own.
    const size_t limit =
        partial_.size() > 0 && partial_[0] == '@' ? 8192 + kIrcLineMax : kIrcLineMax;
    if (partial_.size() >= limit) {
      // The cut line is handed out at once; skipping_ then keeps its tail from passing as a line
      // of its own.
      ready_.push_back(partial_);
      partial_.clear();
      skipping_ = true;
      continue;
    }
    partial_ += c;
  }
}

bool IrcLineReader::Next(std::string& line) {
  if (nextReady_ >= ready_.size()) return false;
  line = std::move(ready_[nextReady_++]);
  return true;
}

bool SameNick(const std::string& a, const std::string& b) {
  // Folding turns one byte into one byte, so nicks of different length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldNick(a[i]) != FoldNick(b[i])) return false;
  return true;
}

}  // namespace tvx
