/*
 * Checks how a display file is shown to a caller and how its bytes are cut into lines. The fixture
 * writes small files into a temporary directory, and ShowDisplayFile plays them through a DoorIo
 * built on a fake line, a fake console and an in-memory screen. Tests then compare the exact bytes
 * sent, the screen rows, the keys left unread and the purge count. The hook run before each line
 * lets a test change carrier, keys or a stop request in mid-display. The TextLineSplitter tests
 * need none of this and feed chunks straight to the splitter.
 */
#include "doorio/display_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "doorio/door_io.h"
#include "doorio/text_lines.h"
#include "platform/pc_screen.h"
#include "platform/signals.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

class DisplayFileTest : public ::testing::Test {
 protected:
  // io is built from the four members declared before it, so it must stay declared after them.
  DisplayFileTest() : io(line, screen, console, modes) {}
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/tvx-display-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    ASSERT_TRUE(io.OpenFossil(0));
    modes.AnsiMode = true;
    // No colour sequence of its own before the first line.
    io.SentColour = io.TextColour = 7;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The temporary stream closes at the end of the statement, so the bytes are on disk before Show
  // opens the file. Binary mode keeps CR, LF and Ctrl-Z as given.
  void Write(const std::string& fileName, const std::string& bytes) const {
    std::ofstream(dir + "/" + fileName, std::ios::binary) << bytes;
  }
  // The path has no extension: the display picks the .AVT or .ASC file itself.
  bool Show(const std::function<void()>& betweenLines = {}) {
    return ShowDisplayFile(io, dir + "/CHATHELP", betweenLines);
  }

  std::string dir;
  FakeFossilDriver line;
  PcScreen screen;
  FakeConsole console;
  DoorModes modes;
  DoorIo io;
};

TEST_F(DisplayFileTest, AvatarFileIsPreferredAndRenderedInTheCallersForm) {
  // The bytes are: set colour 0x0c, repeat '*' 5 times, then two characters above 127 and a line
  // end.
  const std::string avt = std::string("\x16\x01\x0c") + "\x19*\x05" + "\x8E\xC4" + "\r\n";
  struct Case {
    bool Ansi, Avatar;
    std::string Sent;
  };
  // The repeat reaches every caller as five stars, even the AVATAR one. Only the colour code
  // differs: 0x0c becomes 1;31;40 in ANSI, passes through in AVATAR and is dropped for a plain
  // caller.
  const Case cases[] = {
      {true, false, "\x1b[0;1;31;40m*****\x8E\xC4\r\n"},
      {false, true, "\x16\x01\x0c*****\x8E\xC4\r\n"},
      // A plain caller gets 7-bit look-alikes and no control codes at all.
      {false, false, "*****a-\r\n"},
  };
  Write("CHATHELP.AVT", avt);
  Write("CHATHELP.ASC", "plain file\r\n");
  for (const Case& c : cases) {
    modes.AnsiMode = c.Ansi;
    modes.AvatarMode = c.Avatar;
    // The case before left colour 0x0c behind. Without this reset the check of TextColour below
    // would hold even if the file set nothing.
    io.SentColour = io.TextColour = 7;
    EXPECT_TRUE(Show());
    EXPECT_EQ(line.TakeSent(), c.Sent) << c.Ansi << c.Avatar;
    EXPECT_EQ(io.TextColour, 0x0c);
  }
  // Row 1 still holds the first case, since later ones are shown further down.
  EXPECT_EQ(screen.RowText(1).substr(0, 7), "*****\x8E\xC4");
}

TEST_F(DisplayFileTest, PlainFileWhenNoAvatarFileAndLowerCaseNamesAreFound) {
  // The last line ends in LF alone, yet goes out with CR LF like the others.
  Write("chathelp.asc", "first\r\n\x16\x01\x0csecond\n");
  EXPECT_TRUE(Show());
  // The plain file's bytes are text, not AVATAR codes.
  EXPECT_EQ(line.TakeSent(), "first\r\n\x16\x01\x0csecond\r\n");
  // The .asc file is still there, so this also shows that the AVATAR file wins. The literal is
  // split because the 'a' of "avatar" would otherwise be read as part of the hex escape.
  Write("chathelp.avt",
        "\x16\x01\x0c"
        "avatar\r\n");
  EXPECT_TRUE(Show());
  EXPECT_EQ(line.TakeSent(),
            "\x1b[0;1;31;40m"
            "avatar\r\n");
}

// False is kept for this case: nothing is sent, drawn or purged.
TEST_F(DisplayFileTest, NeitherFileOpens) {
  int purges = line.Purges;
  EXPECT_FALSE(Show());
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_EQ(line.Purges, purges);
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
}

TEST_F(DisplayFileTest, CarrierAlreadyGoneCountsAsShown) {
  Write("CHATHELP.ASC", "text\r\n");
  line.CarrierUp = false;
  line.Type("S");
  EXPECT_TRUE(Show());
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
  line.CarrierUp = true;
  // Also true with no file at all: nothing was asked of the disk.
  fs::remove(dir + "/CHATHELP.ASC");
  line.CarrierUp = false;
  EXPECT_TRUE(Show());
}

TEST_F(DisplayFileTest, CarrierLostDuringTheDisplayStopsBeforeTheNextLine) {
  Write("CHATHELP.ASC", "one\r\ntwo\r\nthree\r\n");
  int lines = 0;
  // The second call comes after "one" and before "two". Carrier dropped there keeps "two" back,
  // and a count of 2 shows that the hook is not run again for "three".
  EXPECT_TRUE(Show([&] {
    if (++lines == 2) line.CarrierUp = false;
  }));
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(line.TakeSent(), "one\r\n");
}

TEST_F(DisplayFileTest, CallerKeysOtherThanSAreDroppedAndSStops) {
  Write("CHATHELP.ASC", "one\r\ntwo\r\nthree\r\n");
  for (const char* stop : {"S", "s"}) {
    int purges = line.Purges;
    // Both keys wait before the display starts, yet "one" is still sent: keys are looked at
    // between lines. The 'x' is dropped, then the S stops the display with exactly one purge.
    line.Type(std::string("x") + stop);
    EXPECT_TRUE(Show());
    EXPECT_EQ(line.TakeSent(), "one\r\n") << stop;
    EXPECT_EQ(line.Purges, purges + 1);
    EXPECT_TRUE(line.Input.empty());
  }
  // A key that arrives during the last line is never read: the file ends first.
  int purges = line.Purges, lines = 0;
  EXPECT_TRUE(Show([&] {
    if (++lines == 3) line.Type("S");
  }));
  EXPECT_EQ(line.TakeSent(), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(line.Purges, purges);
  // The unread S stays in the input for whatever reads the line next.
  EXPECT_EQ(line.Input.size(), 1u);
}

TEST_F(DisplayFileTest, LocalKeysNeverStopADisplay) {
  Write("CHATHELP.ASC", "one\r\ntwo\r\n");
  console.Press('S');
  EXPECT_TRUE(Show());
  EXPECT_EQ(line.TakeSent(), "one\r\ntwo\r\n");
  // The key is not consumed either, so it is still there after the display.
  EXPECT_EQ(console.Keys.size(), 1u);
  // In LocalMode nothing can stop it either.
  modes.LocalMode = true;
  // The first display filled rows 1 and 2, so this one lands on rows 3 and 4.
  EXPECT_TRUE(Show());
  EXPECT_EQ(screen.RowText(3).substr(0, 3), "one");
  EXPECT_EQ(screen.RowText(4).substr(0, 3), "two");
}

TEST_F(DisplayFileTest, CtrlZEndsTheFileAndLongLinesAreCut) {
  // Of the 300 letters 255 are kept and 45 skipped up to the line end. Ctrl-Z ends the file in
  // mid-line, but the text before it is still shown and gets its own CR LF.
  Write("CHATHELP.ASC", std::string(300, 'A') + "\r\nnext\r\nlast\x1ahidden\r\nhidden\r\n");
  EXPECT_TRUE(Show());
  EXPECT_EQ(line.TakeSent(), std::string(255, 'A') + "\r\nnext\r\nlast\r\n");
}

// A cursor row or column, a colour or a count of 10 or 13 is a number, not a line end.
TEST_F(DisplayFileTest, AvatarOperandsAreDataAndOnlyTheLineEndSplits) {
  // Cursor to row 5, column 10 (0x0a); colour 0x0d; '*' repeated 10 times (0x0a). Taken as line
  // ends, these operands would split the lines inside a command.
  Write("CHATHELP.AVT",
        "a\x16\x08\x05\x0a"
        "b\r\n"
        "\x16\x01\x0d"
        "c\r\n"
        "\x19*\x0a\r\n");
  EXPECT_TRUE(Show());
  EXPECT_EQ(line.TakeSent(),
            "a\x1b[5;10Hb\r\n"
            "\x1b[0;1;35;40mc\r\n"
            "**********\r\n");
  // Rows count from 1 but the string from 0, so column 10 is index 9.
  EXPECT_EQ(screen.RowText(5).substr(9, 1), "b");
  EXPECT_EQ(io.TextColour, 0x0d);
}

TEST_F(DisplayFileTest, AvatarCommandsCutOffByTheLineOrFileEndDoNothing) {
  // The second command has its row but no column when the file ends, so no cursor move is sent.
  Write("CHATHELP.AVT",
        "a\x16\r\n"  // the command byte itself is the line end
        "end\x16\x08\x05");
  EXPECT_TRUE(Show());
  EXPECT_EQ(line.TakeSent(), "a\r\nend\r\n");
  EXPECT_EQ(io.TextColour, 7);
}

TEST_F(DisplayFileTest, ALongFileIsShownWholeWithTheHookBeforeEachLine) {
  // Lines of varied length, so line ends fall on both sides of every read boundary.
  std::string file, expected;
  for (int i = 0; i < 3000; ++i) {
    std::string text = std::to_string(i) + std::string(static_cast<size_t>(i % 7), '.');
    file += text + "\r\n";
    expected += text + "\r\n";
  }
  Write("CHATHELP.ASC", file);
  int calls = 0;
  bool linesBefore = true;
  EXPECT_TRUE(Show([&] {
    // Flushed first so that Sent holds all lines shown so far. On call n, counting from 0, it must
    // contain exactly n line feeds.
    line.Flush();
    size_t shown = 0;
    for (size_t p = line.Sent.find('\n'); p != std::string::npos; p = line.Sent.find('\n', p + 1))
      ++shown;
    if (shown != static_cast<size_t>(calls)) linesBefore = false;
    ++calls;
  }));
  EXPECT_EQ(calls, 3000);
  EXPECT_TRUE(linesBefore);
  EXPECT_EQ(line.TakeSent(), expected);
}

TEST_F(DisplayFileTest, TheFileIsHeldWithASharedLockWhileShown) {
  Write("CHATHELP.ASC", "one\r\n");
  int shared = -1, exclusive = -1;
  EXPECT_TRUE(Show([&] {
    // flock locks belong to the open file, so a second open conflicts with the display's lock even
    // within one process. LOCK_NB is essential: a blocking exclusive request would wait for ever
    // on the display that is running this hook.
    int fd = open((dir + "/CHATHELP.ASC").c_str(), O_RDONLY);
    // A failed ASSERT leaves only the lambda; shared then stays -1 and the check after the display
    // fails.
    ASSERT_GE(fd, 0);
    // Another node may read it now, but nobody may write it.
    shared = flock(fd, LOCK_SH | LOCK_NB);
    flock(fd, LOCK_UN);
    exclusive = flock(fd, LOCK_EX | LOCK_NB);
    close(fd);
  }));
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(exclusive, -1);
}

// Ended is expected true only where Ctrl-Z closed the text, not where the input merely ran out.
// Avatar comes last with a default so that plain rows can omit it.
struct SplitCase {
  const char* Name;
  std::vector<std::string> Chunks;
  size_t MaxLen;
  bool CtrlZEnds;
  std::vector<std::string> Lines;
  bool Ended;
  bool Avatar = false;
};

// Drains complete lines after each chunk, then lets Finish give up an unterminated last line. The
// chunks are passed apart from the case so that the same case can be run with its bytes cut
// differently.
std::vector<std::string> Split(const SplitCase& c, const std::vector<std::string>& chunks,
                               bool& ended) {
  TextLineSplitter splitter(c.MaxLen, c.CtrlZEnds, c.Avatar);
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& chunk : chunks) {
    splitter.Feed(chunk.data(), chunk.size());
    while (splitter.Next(line)) lines.push_back(line);
  }
  while (splitter.Finish(line)) lines.push_back(line);
  ended = splitter.Ended();
  return lines;
}

TEST(TextLineSplitterTest, LinesWhateverTheChunks) {
  using S = std::string;
  // In "avatar command after an operand", 0x19 takes 0x16 as its character and 0x08 as its count,
  // so the 0x0a after them is a real line end. In "avatar operand in the skipped part", the count
  // 0x0a lies beyond the 2 bytes kept but must still be recognised as an operand, or an extra
  // empty line would appear.
  const SplitCase cases[] = {
      {"crlf", {"one\r\ntwo\r\n"}, 255, false, {"one", "two"}, false},
      {"lone cr", {"one\rtwo\r"}, 255, false, {"one", "two"}, false},
      {"lone lf", {"one\ntwo\n"}, 255, false, {"one", "two"}, false},
      {"lf then cr is two ends", {"a\n\rb"}, 255, false, {"a", "", "b"}, false},
      {"cr cr lf", {"a\r\r\nb"}, 255, false, {"a", "", "b"}, false},
      {"crlf across chunks", {"one\r", "\ntwo\r", "", "\n"}, 255, false, {"one", "two"}, false},
      {"empty lines", {"\r\n\r\n\n"}, 255, false, {"", "", ""}, false},
      {"nul and controls stay",
       {S("a\0b\x01\x1b\r\n", 7)},
       255,
       false,
       {S("a\0b\x01\x1b", 5)},
       false},
      {"no line end", {"abc", "def"}, 255, false, {"abcdef"}, false},
      {"nothing", {}, 255, false, {}, false},
      {"long line cut, rest skipped", {"abcdefgh\r\nxy"}, 4, false, {"abcd", "xy"}, false},
      {"cut across chunks", {"ab", "cdef", "gh\r", "\nxy\r\n"}, 4, false, {"abcd", "xy"}, false},
      {"exactly max", {"abcd\r\nx"}, 4, false, {"abcd", "x"}, false},
      {"ctrl-z ordinary",
       {"a\x1a", "b\r\n"},
       255,
       false,
       {"a\x1a"
        "b"},
       false},
      {"ctrl-z ends", {"one\r\ntw\x1ao\r\nthree"}, 255, true, {"one", "tw"}, true},
      {"ctrl-z after a line end", {"one\r\n\x1a", "two\r\n"}, 255, true, {"one"}, true},
      {"ctrl-z at the start",
       {"\x1a"
        "one\r\n"},
       255,
       true,
       {},
       true},
      {"ctrl-z in the skipped part", {"abcdef\x1agh\r\n"}, 3, true, {"abc"}, true},
      {"ctrl-z between cr and lf", {"a\r", "\x1a\nb"}, 255, true, {"a"}, true},
      {"avatar operands are data",
       {"\x16\x08\x05\x0a"
        "b\r\n\x16\x01\rc\n\x19\n\r"
        "d\r\n"},
       255,
       true,
       {"\x16\x08\x05\x0a"
        "b",
        "\x16\x01\rc", "\x19\n\rd"},
       false,
       true},
      {"avatar operands across chunks",
       {"\x16", "\x08", "\r", "\n", "\r\n"},
       255,
       true,
       {"\x16\x08\r\n"},
       false,
       true},
      {"avatar command byte at the line end",
       {"a\x16\r\nb"},
       255,
       true,
       {"a\x16", "b"},
       false,
       true},
      {"avatar ctrl-z operand",
       {"\x16\x01\x1ax\r\n\x1a"},
       255,
       true,
       {"\x16\x01\x1ax"},
       true,
       true},
      {"avatar command after an operand",
       {"\x19\x16\x08\x0a"},
       255,
       true,
       {"\x19\x16\x08"},
       false,
       true},
      {"avatar operand in the skipped part",
       {"\x19*\x0a\r\nz"},
       2,
       true,
       {"\x19*", "z"},
       false,
       true},
      {"operands split when not avatar",
       {"\x16\x08\x05\x0a"
        "b"},
       255,
       true,
       {"\x16\x08\x05", "b"},
       false},
  };
  for (const SplitCase& c : cases) {
    bool ended = false;
    EXPECT_EQ(Split(c, c.Chunks, ended), c.Lines) << c.Name;
    EXPECT_EQ(ended, c.Ended) << c.Name;
    // The same bytes one at a time, and all at once, give the same lines.
    std::string all;
    // Joining loses the chunk borders, so a CR and its LF, or a command and its operands, meet
    // again in one buffer.
    for (const std::string& chunk : c.Chunks) all += chunk;
    std::vector<std::string> bytes;
    for (char b : all) bytes.push_back(std::string(1, b));
    EXPECT_EQ(Split(c, bytes, ended), c.Lines) << c.Name << " byte by byte";
    EXPECT_EQ(ended, c.Ended) << c.Name;
    EXPECT_EQ(SplitTextLines(all, c.MaxLen, c.CtrlZEnds, c.Avatar), c.Lines) << c.Name << " whole";
  }
}

// Nothing is read between the feeds, and Finish alone must hand out the queued lines before the
// unterminated "three". The LF opening the second chunk belongs to the CR that closed the first.
TEST(TextLineSplitterTest, LinesFedAheadOfNextAreKeptInOrder) {
  TextLineSplitter splitter;
  splitter.Feed("one\r", 4);
  splitter.Feed("\ntwo\r\nthr", 9);
  splitter.Feed("ee", 2);
  std::string line;
  std::vector<std::string> lines;
  while (splitter.Finish(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(TextLineSplitterTest, AHugeLineWithoutALineEndIsCutOnce) {
  TextLineSplitter splitter(255, true);
  std::string chunk(65536, 'x');
  // Every chunk starts with 'a', so a result with a single 'a' in front can only be the first 255
  // bytes of the first chunk.
  chunk[0] = 'a';
  std::string line;
  for (int i = 0; i < 256; ++i) {  // 16 MiB
    splitter.Feed(chunk.data(), chunk.size());
    // Reaching the maximum does not complete a line; only a line end does.
    EXPECT_FALSE(splitter.Next(line));
  }
  splitter.Feed("\nend", 4);
  ASSERT_TRUE(splitter.Next(line));
  EXPECT_EQ(line, "a" + std::string(254, 'x'));
  ASSERT_TRUE(splitter.Finish(line));
  EXPECT_EQ(line, "end");
  EXPECT_FALSE(splitter.Finish(line));
}

// A stop ends a long display between two lines; the rest is never sent.
TEST_F(DisplayFileTest, StopEndsTheDisplayBetweenLines) {
  Write("CHATHELP.ASC", "one\r\ntwo\r\nthree\r\nfour\r\n");
  bool stopPending = false;
  SetWaitWatcher([&stopPending] { return stopPending; });
  int between = 0;
  // Set before "two", the stop still lets that line out and takes effect before "three", unlike
  // lost carrier, which holds back the line about to be sent.
  EXPECT_TRUE(Show([&] { stopPending = ++between == 2; }));
  // The watcher refers to a local variable, so it must be removed before this test returns.
  SetWaitWatcher(nullptr);
  EXPECT_EQ(line.TakeSent(), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace tvx
