// A caller whose terminal speaks UTF-8 beside callers on the PC character set.
#include <gtest/gtest.h>

#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;

NodeOptions Utf8Line() {
  NodeOptions options;
  options.Env = {{"TOLVEX_CHARSET", "UTF-8"}};
  return options;
}

// Every byte from 128 up belongs to a well-formed sequence.
bool WellFormedUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(Utf8Caller, BoxesAndFilesInUnicodeAndTypedTextInPcBytes) {
  TestBoard board;
  auto uma = StartCaller(board, 1, "UMA", Utf8Line());
  ExitInfoFields avatar = TestBoard::Caller("AVA");
  avatar.Avatar = true;
  auto ava = StartCaller(board, 2, avatar, Utf8Line());
  auto peteStarted = StartCaller(board, 3, "PC PETE");
  if (HasFailure()) return;
  Node& pete = *peteStarted;

  // The who list's box, in each form, as Unicode box drawing.
  for (Node* node : {uma.get(), ava.get()}) {
    size_t mark = node->Line.Raw().size(), textMark = node->Line.Mark();
    node->Type("/w\r");
    ASSERT_NE(node->Line.WaitFor("\xE2\x94\x82"
                                 "03\xE2\x94\x82"
                                 "PC PETE",
                                 textMark),
              npos)
        << Escaped(node->Line.Raw().substr(mark));
    // The box's last row: the whole list has come.
    ASSERT_NE(node->Line.WaitFor("\xE2\x95\x9B\r\n", textMark), npos)
        << Escaped(node->Line.Raw().substr(mark));
    std::string raw = node->Line.Raw().substr(mark);
    EXPECT_TRUE(WellFormedUtf8(raw)) << Escaped(raw);
    EXPECT_NE(raw.find("ND\xE2\x94\x90"), npos) << Escaped(raw);
  }

  // Typed in UTF-8, it travels in PC bytes: é and │ reach the PC caller as 130 and 179;
  // what the PC lacks as its nearest letters (ø as o, Ł as L, € as EUR, “” as "").
  // (The noise filter keeps bytes above 128 out of the line: off for this.)
  uma->Type("/f\r");
  ASSERT_NE(uma->Line.WaitFor("Line Noise Filter now off"), npos);
  size_t peteMark = pete.Line.Mark();
  uma->Type(
      "caf\xC3\xA9 \xE2\x94\x82 \xE2\x82\xAC! sm\xC3\xB8rrebr\xC3\xB8"
      "d \xC5\x81ukasz "
      "\xE2\x80\x9Cok\xE2\x80\x9D\r");
  EXPECT_NE(pete.Line.WaitFor("(1:UMA) caf\x82 \xB3 EUR! smorrebrod Lukasz \"ok\"", peteMark), npos)
      << Escaped(pete.Line.Text().substr(peteMark));
  // And back out as UTF-8 on the other UTF-8 line.
  size_t avaMark = ava->Line.Raw().size();
  ASSERT_NE(ava->Line.WaitFor("(1:UMA) caf\xC3\xA9 \xE2\x94\x82 EUR! smorrebrod Lukasz"), npos)
      << Escaped(ava->Line.Raw().substr(avaMark));

  // A display file: glyphs as Unicode, byte for byte.
  ASSERT_TRUE(WriteTextFile(board.NodeDir(1) + "/chathelp.asc", "\xC9\xCD\xBB help \xB0\r\n"));
  size_t mark = uma->Line.Raw().size();
  uma->Type("/?\r");
  EXPECT_NE(uma->Line.WaitFor("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 help \xE2\x96\x91\r\n"), npos)
      << Escaped(uma->Line.Raw().substr(mark));
  for (Node* node : {uma.get(), ava.get(), &pete}) EXPECT_EQ(node->Quit(), 0);
}

// The board's word in the notice file, with a long rule in it, to an AVATAR caller on
// a UTF-8 line: the rule comes packed, but no repeat count is a byte above 127 (155
// and 157 would be CSI and OSC to the terminal), and unpacked it is the whole rule.
TEST(Utf8Caller, LongRunInANoticeSendsNoCountAbove127) {
  TestBoard board;
  ExitInfoFields avatar = TestBoard::Caller("AVA");
  avatar.Avatar = true;
  auto started = StartCaller(board, 1, avatar, Utf8Line());
  if (HasFailure()) return;
  Node& ava = *started;
  for (size_t run : {156u, 158u, 200u}) {
    SCOPED_TRACE(run);
    const size_t mark = ava.Line.Raw().size(), textMark = ava.Line.Mark();
    const std::string end = "end" + std::to_string(run);
    ASSERT_TRUE(WriteTextFile(board.Dir() + "NODE01.RA", std::string(run, '=') + end + "\r\n"));
    ASSERT_NE(ava.Line.WaitFor(end + "\r\n", textMark), npos)
        << Escaped(ava.Line.Raw().substr(mark));
    const std::string raw = ava.Line.Raw().substr(mark);
    EXPECT_TRUE(WellFormedUtf8(raw)) << Escaped(raw);
    // The terminal's reading: ^Y, the character, the count.
    std::string shown;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\x19' && i + 2 < raw.size()) {
        shown.append(static_cast<unsigned char>(raw[i + 2]), raw[i + 1]);
        i += 2;
      } else {
        shown += raw[i];
      }
    }
    EXPECT_NE(shown.find(std::string(run, '=') + end), npos) << Escaped(raw);
  }
  EXPECT_EQ(ava.Quit(), 0);
}

}  // namespace
}  // namespace tvx::e2e
