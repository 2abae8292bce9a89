#include "platform/caller_charset_line.h"

#include <strings.h>

#include "platform/monotonic_clock.h"
#include "platform/signals.h"
#include "platform/utf8_line.h"
#include "platform/wait_input.h"

namespace tvx {

namespace {
// A terminal answers at once; this is for a slow line to a board far away. A terminal
// that does not answer at all costs the caller this much at the start.
constexpr int kAnswerMs = 3000;
// A sequence's bytes come together: a start left alone this long was a key of its own
// (a PC caller's ß before a pause, an Esc key).
constexpr int kHeldMs = 250;
}  // namespace

void CallerCharsetLine::Restart() {
  reports_ = CursorReportFilter();
  decoder_ = TypedTextDecoder();
  encoder_ = Utf8Encoder();
  encoder_.ReadsAvatar(avatar_);
  utf8Out_ = asked_ = false;
}

void CallerCharsetLine::Started() {
  learning_ = evenOnSerialPort_ || Inner().Noise() != LineNoise::Modem;
}

void CallerCharsetLine::Take(uint8_t in, std::string& keys) {
  const bool held = Holding();
  std::string passed;
  reports_.Feed(in, passed);
  for (char c : passed) decoder_.Feed(static_cast<uint8_t>(c), keys);
  if (!held && Holding()) heldSince_ = MonotonicMs();
}

void CallerCharsetLine::Decode(uint8_t in, std::string& keys) {
  if (!learning_) {
    keys += static_cast<char>(in);
    return;
  }
  Take(in, keys);
}

void CallerCharsetLine::ReleaseDue(std::string& keys) {
  if (!Holding() || HeldInputDueMs() != 0 || Inner().CharWaiting()) return;
  std::string passed;
  reports_.Release(passed);
  for (char c : passed) decoder_.Feed(static_cast<uint8_t>(c), keys);
  decoder_.Release(keys);
}

int CallerCharsetLine::HeldInputDueMs() const {
  if (!Holding()) return -1;
  const int64_t left = heldSince_ + kHeldMs - MonotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

void CallerCharsetLine::DropPartialInput() {
  reports_ = CursorReportFilter();
  decoder_ = TypedTextDecoder();
}

void CallerCharsetLine::Encode(uint8_t ch, std::string& out) {
  if (utf8Out_) {
    encoder_.Put(ch, out);
    return;
  }
  out += static_cast<char>(ch);
}

void CallerCharsetLine::LearnCharset(bool ansi) {
  if (!learning_ || !ansi || asked_) return;
  asked_ = true;
  SendRaw(CharsetProbeText());
  Inner().Flush();
  const int64_t giveUp = MonotonicMs() + kAnswerMs;
  // Keys typed meanwhile are kept, in their order, for the door to read afterwards.
  std::string typed;
  while (reports_.Reports().size() < 2 && Inner().Carrier() && !WaitMustEnd()) {
    if (Inner().CharWaiting()) {
      Take(Inner().Receive(), typed);
      continue;
    }
    const int64_t left = giveUp - MonotonicMs();
    if (left <= 0) break;
    WaitForInput({Inner().PollFd(), SignalWakeFd()}, static_cast<int>(left));
  }
  HoldKeys(typed);
  utf8Out_ = CharsetFromReports(reports_.Reports()) == ProbedCharset::Utf8;
}

std::unique_ptr<FossilDriver> InCharset(std::unique_ptr<FossilDriver> line, const char* charset) {
  const char* named = charset != nullptr ? charset : "";
  if (strcasecmp(named, "utf-8") == 0 || strcasecmp(named, "utf8") == 0)
    return std::make_unique<Utf8Line>(std::move(line));
  if (*named == '\0' || strcasecmp(named, "auto") == 0)
    return std::make_unique<CallerCharsetLine>(std::move(line), *named != '\0');
  return line;
}

}  // namespace tvx
