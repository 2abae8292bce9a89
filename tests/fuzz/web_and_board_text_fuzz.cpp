// What strangers hand tvxweb (a form, a guest's name and line, a settings file) and the
// board lines a gateway reads back: no crash, and what goes on to the page or the board
// keeps its bounds and carries no control byte that could break a frame or a screen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/board_lines.h"
#include "exchange/node_tables.h"
#include "records/node_message.h"
#include "tests/fuzz/fuzz_input.h"
#include "web/form_fields.h"
#include "web/guest_book.h"
#include "web/page_events.h"
#include "web/web_settings.h"

namespace {

using namespace tvx;

bool HasControl(const std::string& text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

TVX_FUZZ_UNTRACED void CheckPageForms(const std::string& text) {
  const std::string json = JsonText(text);
  FuzzCheck(json.size() >= 2 && json.front() == '"' && json.back() == '"', "JSON text quoted");
  FuzzCheck(!HasControl(json), "JSON text holds no control byte (an event frame stays whole)");
  FuzzCheck(!HasControl(PageText(text)), "board text for the page holds no control byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const size_t width = 1 + in.Byte() % 80;
  const std::string text = in.Rest();

  (void)ParseFormFields(text);
  std::string pc;
  if (GuestNameFault(text, {"ANN CALLER", "BOARD SYSOP"}, pc).empty()) {
    FuzzCheck(!pc.empty() && pc.size() <= kGuestNameMax, "a guest's name within bounds");
    FuzzCheck(!HasControl(pc), "a guest's name holds no control byte");
  }
  pc.clear();
  if (GuestLineFault(text, width, pc).empty()) {
    FuzzCheck(pc.size() <= width, "a guest's line within its width");
    FuzzCheck(!HasControl(pc), "a guest's line holds no control byte");
  }
  CheckPageForms(text);

  WebSettings settings;
  std::string error;
  if (ParseWebSettings(text, settings, error)) (void)WebRunFaults(settings);

  PrivateNotice notice;
  if (ReadPrivateNotice(text, notice))
    FuzzCheck(notice.Node >= 1 && notice.Node <= kMaxNodes, "a notice's sender is a line");
  NodeMessage message;
  message.FromNode = static_cast<uint16_t>(width);
  message.FromName = text.substr(0, 35);
  message.Text = text.size() > 35 ? text.substr(35, 80) : text;
  uint16_t node = 0;
  if (ReadYakRequest(message, node))
    FuzzCheck(node >= 1 && node <= kMaxNodes, "a yak page names a line");
  return 0;
}
