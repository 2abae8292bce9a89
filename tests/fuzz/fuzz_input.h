// What every target shares: a check that stops the run, and a reader that takes
// settings from the front of the input and gives zeros once it runs dry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// For a target's own whole-screen checks: the fuzzer learns nothing from their
// comparisons, and tracing them would cost most of the run.
#if defined(__clang__)
#define TVX_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define TVX_FUZZ_UNTRACED
#endif

namespace tvx {

// Aborts, so both libFuzzer and the replay driver report the input.
inline void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to n bytes, fewer at the end.
  std::string Bytes(size_t n) {
    size_t take = n < size_ - pos_ ? n : size_ - pos_;
    if (pos_ >= size_) take = 0;
    std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return out;
  }
  std::string Rest() { return Bytes(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace tvx
