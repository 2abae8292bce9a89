/*
 * Checks what a visitor types and keeps the visitors let in. GuestNameFault and GuestLineFault
 * turn UTF-8 into PC characters and return an empty string when the text will do, or a sentence
 * saying why not. GuestBook::Admit then files the name under a random token, and later calls reach
 * the guest by that token through Find, which also puts off the idle expiry. Each guest carries a
 * GuestPace of its own.
 */
#include "web/guest_book.h"

#include <algorithm>
#include <random>

#include "platform/caller_name_key.h"
#include "platform/cp437.h"

namespace tvx {

namespace {

// Words the board says of itself or of everybody: nobody goes by them.
const char* const kBoardWords[] = {"SYSOP", "ALL", "EVERYBODY", "EVERYONE", "GUEST", "WEB", "IRC"};

bool NameByte(uint8_t b) {
  if (b >= 0x80) return b != 0xFF && b != 0x9B;  // PC letters, not the hard blank or CSI
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ' ' ||
         b == '-' || b == '_' || b == '.' || b == '\'';
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Takes the low four bits of each byte of a random word: four digits a word, 32 hex digits in all.
std::string NewToken() {
  static std::random_device device;
  std::string token;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const unsigned word = device();
    for (int shift = 0; shift < 32; shift += 8) token += kDigits[(word >> shift) & 0xF];
  }
  return token;
}

}  // namespace

// The burst is at least 1 because Take needs a whole token; a smaller one would refuse every line.
// The rate is at least one token in 1000 seconds.
GuestPace::GuestPace(double burst, double perSecond)
    : burst_(std::max(1.0, burst)), perMs_(std::max(0.001, perSecond) / 1000.0), tokens_(burst_) {}

// Refills by the time since the last call, up to the burst, then spends one token. With burst 3
// and 0.5 a second, three lines pass at once, the fourth is refused, and 2000 ms later one more
// passes. A clock that stands still or steps back refills nothing.
bool GuestPace::Take(int64_t nowMs) {
  if (lastMs_ >= 0 && nowMs > lastMs_)
    tokens_ = std::min(burst_, tokens_ + static_cast<double>(nowMs - lastMs_) * perMs_);
  if (lastMs_ < 0 || nowMs > lastMs_) lastMs_ = nowMs;
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

std::string GuestNameFault(const std::string& typed, const std::vector<std::string>& taken,
                           std::string& pcName) {
  std::string pc, lacking;
  // A UTF-8 character has at most four bytes, so more than 80 bytes cannot be 20 characters;
  // blanks at the ends count here, before the trim.
  if (typed.size() > 4 * kGuestNameMax || !Utf8ToCp437Text(typed, pc, lacking))
    return "Use letters, digits, blanks and - _ . ' in a name";
  pc = Trimmed(pc);
  if (pc.empty()) return "Give a name";
  if (pc.size() > kGuestNameMax)
    return "A name has at most " + std::to_string(kGuestNameMax) + " characters";
  for (char c : pc)
    if (!NameByte(static_cast<uint8_t>(c)))
      return "Use letters, digits, blanks and - _ . ' in a name";
  const std::string key = CallerNameKey(pc);
  if (key.empty()) return "Give a name";
  for (const char* word : kBoardWords)
    if (key == word) return "That name is the board's own";
  // The name is compared bare and with its suffix, so "Ann" is refused when either "Ann" or
  // "Ann@web" is taken.
  const std::string shown = CallerNameKey(pc + kGuestMark);
  for (const std::string& name : taken) {
    const std::string other = CallerNameKey(name);
    if (other == key || other == shown) return "Somebody on the board goes by that name";
  }
  // Written only on success; a refused name leaves the caller's string alone.
  pcName = pc;
  return std::string();
}

std::string GuestLineFault(const std::string& typed, size_t width, std::string& pcText) {
  // A character the PC cannot show at all is shown as '?', a byte that is not UTF-8 too.
  std::string pc;
  for (size_t at = 0; at < typed.size();) {
    char32_t cp = 0;
    const size_t length =
        static_cast<uint8_t>(typed[at]) < 0x80 ? 0 : Utf8SequenceAt(typed, at, cp);
    // Length 0 means plain ASCII or a byte that starts no valid sequence; either way one byte is
    // consumed, so the loop moves on.
    if (length == 0) {
      pc += static_cast<uint8_t>(typed[at]) < 0x80 ? typed[at] : '?';
      ++at;
      continue;
    }
    const std::string nearest = NearestPcText(cp);
    pc += nearest.empty() ? std::string("?") : nearest;
    at += length;
  }
  for (char& c : pc) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127 || b == 0x9B) c = '?';
  }
  pc = Trimmed(pc);
  if (pc.empty()) return "Nothing to say";
  // Measured after conversion, since one typed character may become several PC characters.
  if (pc.size() > width) return "A line has at most " + std::to_string(width) + " characters";
  pcText = pc;
  return std::string();
}

// The token is set only when the guest is let in. The admission counts as being seen, so the idle
// time starts here.
std::string GuestBook::Admit(const std::string& pcName, int64_t nowMs, std::string& token) {
  if (guests_.size() >= limit_) return "The board has as many guests as it takes: try later";
  if (NameTaken(pcName)) return "Another guest goes by that name";
  token = NewToken();
  guests_.emplace(token, Guest{pcName, GuestPace(burst_, rate_), nowMs});
  return std::string();
}

bool GuestBook::NameTaken(const std::string& pcName) const {
  const std::string key = CallerNameKey(pcName);
  for (const auto& entry : guests_)
    if (CallerNameKey(entry.second.Name) == key) return true;
  return false;
}

// The pointer stays good while other guests come and go, but not past the ExpireIdle or Clear that
// removes this guest.
Guest* GuestBook::Find(const std::string& token, int64_t nowMs) {
  auto at = guests_.find(token);
  if (at == guests_.end()) return nullptr;
  at->second.LastSeenMs = nowMs;
  return &at->second;
}

std::vector<std::string> GuestBook::ExpireIdle(int64_t nowMs) {
  std::vector<std::string> gone;
  for (auto at = guests_.begin(); at != guests_.end();) {
    // A guest silent for exactly the limit stays; one millisecond more and he goes.
    if (nowMs - at->second.LastSeenMs > idleMs_) {
      gone.push_back(at->second.Name);
      at = guests_.erase(at);
    } else {
      ++at;
    }
  }
  return gone;
}

std::vector<std::string> GuestBook::Clear() {
  std::vector<std::string> gone;
  for (const auto& entry : guests_) gone.push_back(entry.second.Name);
  guests_.clear();
  return gone;
}

}  // namespace tvx
