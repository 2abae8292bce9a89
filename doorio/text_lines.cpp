/*
 * Cuts a byte stream into lines, one at a time. Feed runs Consume over a new chunk, and Consume
 * stops as soon as a line is ready, so the bytes behind it wait in rest_ until Next hands the line
 * out and scans on. What the last byte left open (a CR, an AVATAR lead, operands still due) is
 * kept between calls, so a chunk may break anywhere. Finish belongs after the last Feed, because
 * it also gives out the tail that had no line end.
 */
#include "doorio/text_lines.h"

#include <algorithm>

namespace tvx {

namespace {
constexpr char kCr = '\r', kLf = '\n', kCtrlZ = '\x1a';
constexpr char kAvatarLead = '\x16', kAvatarRepeat = '\x19';

// Operand bytes after the command byte of 16h.
int AvatarOperands(char command) {
  return command == '\x01' ? 1 : command == '\x08' ? 2 : 0;
}
}  // namespace

TextLineSplitter::TextLineSplitter(size_t maxLen, bool ctrlZEnds, bool avatarOperands)
    : maxLen_(maxLen), ctrlZEnds_(ctrlZEnds), avatarOperands_(avatarOperands) {}

void TextLineSplitter::Keep(char c) {
  if (current_.size() < maxLen_) current_ += c;  // beyond maxLen_ the line is skipped
}

void TextLineSplitter::CompleteLine() {
  ready_ = std::move(current_);
  current_.clear();
  readyHeld_ = true;
}

size_t TextLineSplitter::Consume(const char* data, size_t n) {
  size_t i = 0;
  while (i < n && !readyHeld_) {
    // The flag lasts for one byte only: CR LF LF ends a line and then an empty one, and so does CR
    // CR.
    if (afterCr_) {
      afterCr_ = false;
      if (data[i] == kLf) {
        ++i;
        continue;
      }
    }
    // Taken before the line-end test, so in 16h 01h 0Dh the 0Dh stays in the line as data.
    if (operandsLeft_ > 0) {
      Keep(data[i++]);
      --operandsLeft_;
      continue;
    }
    const bool isEnd = data[i] == kCr || data[i] == kLf || (ctrlZEnds_ && data[i] == kCtrlZ);
    if (afterAvatarLead_) {
      // A command byte that is a line end is the line's end: the command is cut off.
      afterAvatarLead_ = false;
      if (!isEnd) {
        operandsLeft_ = AvatarOperands(data[i]);
        Keep(data[i++]);
        continue;
      }
    }
    const char* end = data + n;
    const char* stop = std::find_if(data + i, end, [this](char c) {
      return c == kCr || c == kLf || (ctrlZEnds_ && c == kCtrlZ) ||
             (avatarOperands_ && (c == kAvatarLead || c == kAvatarRepeat));
    });
    size_t run = static_cast<size_t>(stop - (data + i));
    // With maxLen_ 80, 78 bytes held and a run of 5, two are kept, yet i moves on by all 5.
    size_t room = maxLen_ > current_.size() ? maxLen_ - current_.size() : 0;
    current_.append(data + i, std::min(run, room));  // beyond maxLen_ the line is skipped
    i += run;
    if (stop == end) break;
    char c = data[i++];
    if (avatarOperands_ && (c == kAvatarLead || c == kAvatarRepeat)) {
      Keep(c);
      if (c == kAvatarLead)
        afterAvatarLead_ = true;
      else
        operandsLeft_ = 2;
      continue;
    }
    if (c == kCtrlZ) {
      ended_ = true;
      // The text before the Ctrl-Z is a line of its own, as a text-file read gives it.
      if (!current_.empty()) CompleteLine();
      // Claims the whole chunk, so nothing behind the Ctrl-Z is scanned later.
      return n;
    }
    CompleteLine();
    afterCr_ = c == kCr;
  }
  return i;
}

void TextLineSplitter::Feed(const char* data, size_t n) {
  if (ended_ || n == 0) return;
  if (restPos_ < rest_.size()) {
    // A line waits to be taken: keep the bytes for later.
    rest_.erase(0, restPos_);
    restPos_ = 0;
    rest_.append(data, n);
    return;
  }
  rest_.clear();
  restPos_ = 0;
  // With a line still held Consume takes nothing, and the whole chunk goes to rest_.
  size_t used = Consume(data, n);
  if (ended_) return;
  rest_.assign(data + used, n - used);
}

bool TextLineSplitter::Next(std::string& line) {
  if (!readyHeld_) return false;
  line = std::move(ready_);
  ready_.clear();
  readyHeld_ = false;
  if (ended_) {
    rest_.clear();
    restPos_ = 0;
  } else if (restPos_ < rest_.size()) {
    // ready_ is free again, so the waiting bytes are scanned up to the next line end, and a later
    // Next finds that line ready.
    restPos_ += Consume(rest_.data() + restPos_, rest_.size() - restPos_);
    if (ended_ || restPos_ >= rest_.size()) {
      rest_.clear();
      restPos_ = 0;
    }
  }
  return true;
}

bool TextLineSplitter::Finish(std::string& line) {
  if (Next(line)) return true;
  if (current_.empty()) return false;
  line = std::move(current_);
  current_.clear();
  return true;
}

std::vector<std::string> SplitTextLines(const std::string& bytes, size_t maxLen, bool ctrlZEnds,
                                        bool avatarOperands) {
  TextLineSplitter splitter(maxLen, ctrlZEnds, avatarOperands);
  splitter.Feed(bytes.data(), bytes.size());
  std::vector<std::string> lines;
  std::string line;
  while (splitter.Finish(line)) lines.push_back(line);
  return lines;
}

}  // namespace tvx
