// Runs a fuzz target without a fuzzing engine: edge inputs, then a number of
// pseudo-random inputs from a fixed seed, then any files named after the count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::vector<uint8_t>& input) {
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  if (count < 0) count = 0;
  long runs = 0;

  Run({});
  ++runs;
  for (size_t size : {1u, 11u, 12u, 13u, 45u, 46u, 66u, 67u, 68u, 118u, 119u, 120u, 256u, 1200u}) {
    for (uint8_t fill : std::initializer_list<uint8_t>{0x00, 0x7F, 0x80, 0xFF}) {
      Run(std::vector<uint8_t>(size, fill));
      ++runs;
    }
  }

  std::mt19937 random(20240718u);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> length(0, 600);
  for (long i = 0; i < count; ++i) {
    std::vector<uint8_t> input(length(random));
    for (uint8_t& b : input) b = static_cast<uint8_t>(byte(random));
    Run(input);
    ++runs;
  }

  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    Run(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ++runs;
  }
  std::printf("%ld inputs run\n", runs);
  return 0;
}
