// A common area whose bytes may be anything (another process, a crash, a wild address)
// and a run of operations on it, in this door's layout or the shared 478-byte one:
// nothing is read or written outside the block, a drain never gives more than four
// messages or more than 80 characters of yak text (160 when both places hold some), and
// what a writer puts into a drained area comes back out whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/common_area.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace tvx;

constexpr size_t kGuard = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t shape = input.Byte();
  CommonArea area;
  area.Size = shape % 3 == 0 ? kPlainAreaSize : shape % 3 == 1 ? kOwnYakAreaSize : kCommonAreaSize;
  // Guard bytes on both sides: a write outside the area changes them.
  std::vector<uint8_t> memory(kGuard + kCommonAreaSize + kGuard, 0xA5);
  area.Bytes = memory.data() + kGuard;
  const std::string start = input.Bytes(area.Size);
  std::memcpy(area.Bytes, start.data(), start.size());
  AreaWaits once;  // no clock: every wait is a single try
  // Holders 1 to 9 are gone, the rest alive; this process is 50.
  once.Holder = 50;
  once.HolderGone = [](int32_t pid) { return pid >= 1 && pid <= 9; };
  LogSink log = [](const std::string&) {};
  // Held by somebody else from the start, until the area is emptied.
  bool heldElsewhere = !start.empty() && start[0] != 0;

  while (!input.Empty()) {
    const uint8_t op = input.Byte();
    const uint16_t node = static_cast<uint16_t>(input.Byte() % 101);
    const std::string text = input.Bytes(input.Byte() % 100);
    switch (op % 6) {
      case 0: PutSlotMessage(area, 1, node, "NAME", text, once, log); break;
      case 1: PutAreaYakText(area, 1, node, text, once, log); break;
      case 2:
        FuzzCheck(DrainSlots(area, once).size() <= kAreaSlotCount, "more than four messages");
        break;
      case 3:
        FuzzCheck(DrainAreaYakText(area, once).size() <= 2 * kAreaYakMax, "yak text past 160");
        break;
      case 4: SetAreaPartner(area, node, once); break;
      case 5:
        InitCommonArea(area);
        heldElsewhere = false;
        break;
    }
    FuzzCheck(area.Bytes[kAreaBusyAt] == 0 || heldElsewhere, "the lock left held");
  }
  for (size_t i = 0; i < kGuard; ++i)
    FuzzCheck(memory[i] == 0xA5 && memory[kGuard + area.Size + i] == 0xA5,
              "a write outside the area");

  // Emptied, the area gives back what it is given.
  InitCommonArea(area);
  FuzzCheck(PutSlotMessage(area, 1, 7, "SENDER", "hello", once, log) == PutResult::Put, "put");
  std::vector<NodeMessage> got = DrainSlots(area, once);
  FuzzCheck(got.size() == 1 && got[0].FromNode == 7 && got[0].FromName == "SENDER" &&
                got[0].Text == "hello",
            "message round trip");
  return 0;
}
