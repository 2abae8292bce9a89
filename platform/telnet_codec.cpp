/*
 * Translates between a telnet byte stream and plain keys and screen bytes, one byte at a time in
 * each direction. Incoming bytes run through a state machine that survives between calls, so a
 * command split across two reads is still recognised. Option requests met on the way are checked
 * against the remembered option flags, and any answers pile up in Replies until the owner sends
 * them. Outgoing bytes are escaped by a separate encoder whose only state is a held CR, so Finish
 * has to follow the last Put.
 */
#include "platform/telnet_codec.h"

namespace tvx {

namespace {

constexpr uint8_t kCr = 13, kLf = 10, kNul = 0;

std::string Command(uint8_t verb, uint8_t option) {
  // Built from a list of bytes, not a C string, because the binary option is 0 and would otherwise
  // end the text early.
  return std::string{static_cast<char>(kTelnetIac), static_cast<char>(verb),
                     static_cast<char>(option)};
}

}  // namespace

std::string TelnetOpening() {
  return Command(kTelnetWill, kTelnetEcho) + Command(kTelnetWill, kTelnetSuppressGoAhead) +
         Command(kTelnetWill, kTelnetBinary) + Command(kTelnetDo, kTelnetBinary);
}

void TelnetDecoder::AfterEnter() {
  state_ = State::AfterCr;
}

// clientSgaOn_ stays false because the opening holds no DO for it: a client's WILL 3 is still
// answered with DO 3, while its WILL 0 gets no answer.
void TelnetDecoder::OfferedOpening() {
  echoOn_ = true;
  sgaOn_ = true;
  binaryOn_ = true;
  clientBinaryOn_ = true;
}

// Answers only change of state, so two ends that both answer never loop.
void TelnetDecoder::Negotiate(uint8_t verb, uint8_t option) {
  const bool ours =
      option == kTelnetEcho || option == kTelnetSuppressGoAhead || option == kTelnetBinary;
  // For an unsupported option this falls through to sgaOn_, so it may be used only after the check
  // of ours; theyDo likewise needs theirs.
  bool& on = option == kTelnetEcho ? echoOn_ : option == kTelnetBinary ? binaryOn_ : sgaOn_;
  const bool theirs = option == kTelnetSuppressGoAhead || option == kTelnetBinary;
  bool& theyDo = option == kTelnetBinary ? clientBinaryOn_ : clientSgaOn_;
  switch (verb) {
    case kTelnetDo:
      if (!ours) {
        Replies += Command(kTelnetWont, option);
      } else if (!on) {
        on = true;
        Replies += Command(kTelnetWill, option);
      }
      break;
    case kTelnetDont:
      if (ours && on) {
        on = false;
        Replies += Command(kTelnetWont, option);
      }
      break;
    case kTelnetWill:
      if (!theirs) {
        Replies += Command(kTelnetDont, option);
      } else if (!theyDo) {
        theyDo = true;
        Replies += Command(kTelnetDo, option);
      }
      break;
    case kTelnetWont:
      if (theirs && theyDo) {
        theyDo = false;
        Replies += Command(kTelnetDont, option);
      }
      break;
  }
}

bool TelnetDecoder::Feed(uint8_t in, uint8_t& data) {
  switch (state_) {
    case State::AfterCr:
      state_ = State::Data;
      // CR LF and CR NUL are one Enter.
      if (in == kLf || in == kNul) return false;
      // Any other byte is handled as ordinary data, so CR CR gives two Enters.
      [[fallthrough]];
    case State::Data:
      if (in == kTelnetIac) {
        state_ = State::Iac;
        return false;
      }
      if (in == kCr) state_ = State::AfterCr;
      data = in;
      return true;
    case State::Iac:
      if (in == kTelnetIac) {
        state_ = State::Data;
        data = in;
        return true;
      }
      if (in >= kTelnetWill && in <= kTelnetDont) {
        verb_ = in;
        state_ = State::Option;
      } else if (in == kTelnetSb) {
        state_ = State::Sub;
      } else {
        state_ = State::Data;  // two-byte commands (NOP, AYT, GA, ...) mean nothing here
      }
      return false;
    case State::Option:
      Negotiate(verb_, in);
      state_ = State::Data;
      return false;
    case State::Sub:
      // Nothing of it is kept, however long it runs: what a client sends inside one
      // is never typed.
      if (in == kTelnetIac) state_ = State::SubIac;
      return false;
    case State::SubIac:
      // IAC SE ends it; IAC IAC is a 255 inside it; anything else is a broken
      // sub-negotiation, taken as ended.
      state_ = in == kTelnetIac ? State::Sub : State::Data;
      // The state is already Data, so this recurses once at most and the byte is not lost.
      if (in != kTelnetIac && in != kTelnetSe) return Feed(in, data);
      return false;
  }
  return false;
}

void TelnetEncoder::Put(uint8_t ch, std::string& out) {
  if (crHeld_) {
    crHeld_ = false;
    out += static_cast<char>(kCr);
    if (ch == kLf) {
      out += static_cast<char>(kLf);
      return;
    }
    // A bare CR is completed here and ch still goes on below: CR then A gives 13 0 65, CR LF gives
    // 13 10.
    out += static_cast<char>(kNul);
  }
  if (ch == kCr) {
    crHeld_ = true;
    return;
  }
  out += static_cast<char>(ch);
  if (ch == kTelnetIac) out += static_cast<char>(kTelnetIac);
}

void TelnetEncoder::Finish(std::string& out) {
  if (!crHeld_) return;
  crHeld_ = false;
  out += static_cast<char>(kCr);
  out += static_cast<char>(kNul);
}

}  // namespace tvx
