#include "commands/line_editor.h"

#include <gtest/gtest.h>

#include "commands/parse_line_argument.h"
#include "doorio/door_io.h"
#include "platform/pc_screen.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace tvx {
namespace {

// Records what the editor hands on: each line, and in yak each key.
class RecordingTaker : public LineTaker {
 public:
  void TakeLine(const std::string& line) override { Calls.push_back("line:" + line); }
  void TakeYakKey(uint8_t ch) override { Calls.push_back("key:" + std::to_string(ch)); }
  std::vector<std::string> Calls;
};

class LineEditorTest : public ::testing::Test {
 protected:
  LineEditorTest() : io(line, screen, console, modes), editor(io, taker, chat, settings) {
    io.FossilPresent = true;
    modes.AnsiMode = true;
    io.SentColour = io.TextColour;  // no colour sequence in the echo
  }
  void Type(const std::string& s) {
    for (char c : s) editor.OnRemoteChar(static_cast<uint8_t>(c));
  }
  FakeFossilDriver line;
  PcScreen screen;
  FakeConsole console;
  DoorModes modes;
  DoorIo io;
  RecordingTaker taker;
  CallerChatState chat;
  CommandSettings settings;
  LineEditor editor;
};

TEST_F(LineEditorTest, EnterSendsTheLineAndEchoesEveryKey) {
  Type("hi there\r");
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"line:hi there"});
  EXPECT_EQ(line.TakeSent(), "hi there\r\n");
  EXPECT_FALSE(editor.CallerTyping);
  EXPECT_TRUE(editor.InputLine.empty());
}

TEST_F(LineEditorTest, PlainTerminalGetsLfCrLfAfterEachLine) {
  modes.AnsiMode = false;
  Type("a\r");
  EXPECT_EQ(line.TakeSent(), "a\n\r\n");
}

TEST_F(LineEditorTest, BackspaceRubsOutAndEmptyLineClearsTyping) {
  Type("ab\b");
  EXPECT_EQ(editor.InputLine, "a");
  EXPECT_TRUE(editor.CallerTyping);
  Type("\x7f");  // what terminals send for Backspace: echoed as BS, so it erases too
  EXPECT_FALSE(editor.CallerTyping);
  EXPECT_EQ(line.TakeSent(), "ab\b \b\b \b");
  Type("\b");  // on an empty line only the echo
  EXPECT_EQ(line.TakeSent(), "\b");
  EXPECT_FALSE(editor.CallerTyping);
  // The sysop's keyboard too, and the local screen is rubbed out alike.
  for (char key : std::string("xy\x7f")) editor.OnLocalChar(static_cast<uint8_t>(key));
  EXPECT_EQ(line.TakeSent(), "xy\b \b");
  EXPECT_EQ(screen.RowText(1).substr(0, 3), "x  ");
  EXPECT_EQ(screen.CursorColumn(), 2);
}

TEST_F(LineEditorTest, NoiseFilterBoundaries) {
  struct Case {
    uint8_t Byte;
    bool Passes;
  };
  for (Case c :
       {Case{7, false}, Case{8, true}, Case{128, true}, Case{129, false}, Case{0, false}}) {
    editor.ClearLine();
    line.TakeSent();
    editor.OnRemoteChar(c.Byte);
    EXPECT_EQ(!line.TakeSent().empty(), c.Passes) << int(c.Byte);
  }
  chat.SetNoiseFilter(false);
  editor.ClearLine();
  editor.OnRemoteChar(200);
  EXPECT_EQ(editor.InputLine, "\xC8");
}

// Only a modem brings noise above 128: elsewhere accented letters get through.
TEST_F(LineEditorTest, NoiseFilterFollowsWhatTheLineCanBring) {
  struct Case {
    LineNoise Noise;
    uint8_t Byte;
    bool Passes;
  };
  const Case cases[] = {
      {LineNoise::Modem, 0x94, false},  {LineNoise::Modem, 0xFE, false},
      {LineNoise::None, 0x81, true},    {LineNoise::None, 0x94, true},
      {LineNoise::None, 0xFE, true},    {LineNoise::None, 0xFF, false},
      {LineNoise::None, 7, false},      {LineNoise::Decoded, 0x81, true},
      {LineNoise::Decoded, 0xFF, true}, {LineNoise::Decoded, 7, false},
      {LineNoise::Decoded, 8, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassesNoiseFilter(c.Byte, c.Noise), c.Passes)
        << static_cast<int>(c.Noise) << " " << int(c.Byte);
  }
  // "smörgåsbord café", as a socket brings it in the PC's set.
  line.NoiseKind = LineNoise::None;
  Type("sm\x94rg\x86sbord caf\x82\r");
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"line:sm\x94rg\x86sbord caf\x82"});
}

// A byte that edits nothing leaves an empty line idle, so incoming lines are not held
// back for a key that never comes; on a line being typed the typing goes on.
TEST_F(LineEditorTest, ByteThatEditsNothingIsNoTyping) {
  struct Case {
    uint8_t Byte;
    bool FilterOn;
  };
  const Case cases[] = {
      {0, true},  {1, true},  {200, true}, {'\n', true}, {'\n', false},
      {6, false}, {7, false}, {11, false}, {24, false},  {7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Byte) * 10 + c.FilterOn);
    chat.SetNoiseFilter(c.FilterOn);
    editor.ClearLine();
    editor.OnRemoteChar(c.Byte);
    EXPECT_FALSE(editor.CallerTyping);
    EXPECT_TRUE(editor.InputLine.empty());
    Type("a");
    editor.OnRemoteChar(c.Byte);
    EXPECT_TRUE(editor.CallerTyping);
    EXPECT_EQ(editor.InputLine, "a");
  }
  // A NUL typed with the filter off is a character of the line, and typing.
  chat.SetNoiseFilter(false);
  editor.ClearLine();
  editor.OnRemoteChar(0);
  EXPECT_TRUE(editor.CallerTyping);
  EXPECT_EQ(editor.InputLine, std::string(1, '\0'));
}

TEST_F(LineEditorTest, ControlCodesAreEchoedButNeverSent) {
  chat.SetNoiseFilter(false);
  Type(
      std::string("a\x06\x07\x0b\x18"
                  "b\r"));
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"line:ab"});
  EXPECT_EQ(line.TakeSent(), std::string("a\x06\x07\x0b\x18"
                                         "b\r\n"));
}

TEST_F(LineEditorTest, CrLfIsOneEnterAndLoneLfDoesNothing) {
  Type("x\r\n");
  Type("\n");
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"line:x"});
}

// The second byte of a telnet Enter neither holds incoming lines back nor enters
// the next line; its echo stays as for any other byte.
TEST_F(LineEditorTest, LfOrNulAfterCrIsPartOfTheEnter) {
  struct Case {
    std::string Tail;
    bool FilterOn;
    std::string Echo;
  };
  const Case cases[] = {
      {"\n", true, "x\r\n\n"},
      {"\n", false, "x\r\n\n"},
      {std::string(1, '\0'), true, "x\r\n"},
      {std::string(1, '\0'), false, std::string("x\r\n\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Tail[0]) * 10 + c.FilterOn);
    taker.Calls.clear();
    chat.SetNoiseFilter(c.FilterOn);
    Type("x\r" + c.Tail);
    EXPECT_FALSE(editor.CallerTyping);
    EXPECT_TRUE(editor.InputLine.empty());
    EXPECT_EQ(line.TakeSent(), c.Echo);
    Type("y\r" + c.Tail);
    EXPECT_EQ(taker.Calls, (std::vector<std::string>{"line:x", "line:y"}));
    EXPECT_FALSE(editor.CallerTyping);
    line.TakeSent();
  }
  // Only right after CR: elsewhere the byte is a keystroke as before.
  chat.SetNoiseFilter(false);
  Type(std::string("a\0", 2));
  EXPECT_TRUE(editor.CallerTyping);
  EXPECT_EQ(editor.InputLine, std::string("a\0", 2));
}

// A raw client (nc, socat) ends its lines with LF alone; on a modem's line a lone LF
// stays nothing.
TEST_F(LineEditorTest, LoneLfEndsTheLineWhereTheLineSaysSo) {
  line.LfEndsLine = true;
  Type("/w\nhello\n");
  EXPECT_EQ(taker.Calls, (std::vector<std::string>{"line:/w", "line:hello"}));
  EXPECT_EQ(line.TakeSent(), "/w\r\nhello\r\n");
  EXPECT_FALSE(editor.CallerTyping);
  // CR LF stays one Enter, and LF LF an Enter and an empty line.
  taker.Calls.clear();
  Type("a\r\nb\n\n");
  EXPECT_EQ(taker.Calls, (std::vector<std::string>{"line:a", "line:b"}));
  // In yak alike: the partner gets one Enter for each.
  chat.EnterYak(2);
  taker.Calls.clear();
  Type("c\nd\r\n");
  EXPECT_EQ(taker.Calls, (std::vector<std::string>{"key:99", "key:13", "key:100", "key:13"}));
  chat.LeaveYak();
  line.LfEndsLine = false;
  taker.Calls.clear();
  Type("e\n");
  EXPECT_TRUE(taker.Calls.empty());
  EXPECT_EQ(editor.InputLine, "e");
}

// Arrow, function and editing keys send sequences: none of them is a character of the
// line, nor echoed; ESC before anything else is the ESC key, then that key.
TEST_F(LineEditorTest, KeySequencesAreNoCharacters) {
  chat.SetNoiseFilter(false);
  struct Case {
    std::string Typed;
    std::string Line;
  };
  const Case cases[] = {
      {"a\x1b[Ab", "ab"},             // Up
      {"a\x1b[D\x1b[C\x1b[B", "a"},   // Left, Right, Down
      {"\x1bOPx\x1bOA", "x"},         // F1 and Up in SS3
      {"x\x1b[15~\x1b[1;5Dy", "xy"},  // F5, Ctrl-Left
      {"\x1b[?1;2c\x1b[200~z", "z"},  // a private reply, bracketed paste's mark
      {"q\x1b/", "q\x1b/"},           // ESC then a plain key
      {"\x1b[12\rw", "w"},            // cut short by Enter: dropped, Enter kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    editor.ClearLine();
    line.TakeSent();
    Type(c.Typed);
    editor.OnRemoteTimeout();
    EXPECT_EQ(editor.InputLine, c.Line);
    if (c.Typed.find('\r') == std::string::npos) {
      EXPECT_EQ(line.TakeSent(), c.Line);
    }
  }
  // A run longer than any key's is typing again, not a sequence held for ever.
  editor.ClearLine();
  Type("\x1b[" + std::string(40, '1') + "k");
  EXPECT_FALSE(editor.RemoteEscapePending());
  EXPECT_EQ(editor.InputLine, std::string(8, '1') + "k");
}

// In yak each key goes to the partner as it comes: a sequence goes nowhere, and ESC
// alone (nothing after it in time) is still the key that ends the yak.
TEST_F(LineEditorTest, YakTakesNoSequenceButTheEscKey) {
  chat.EnterYak(2);
  Type("a\x1b[A\x1bOD\x1b[6~b");
  EXPECT_EQ(taker.Calls, (std::vector<std::string>{"key:97", "key:98"}));
  taker.Calls.clear();
  Type("\x1b");
  EXPECT_TRUE(editor.RemoteEscapePending());
  EXPECT_TRUE(taker.Calls.empty());
  editor.OnRemoteTimeout();
  EXPECT_FALSE(editor.RemoteEscapePending());
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"key:27"});
  // A sequence cut short by the deadline is no key either.
  taker.Calls.clear();
  Type("\x1b[");
  editor.OnRemoteTimeout();
  Type("\x1b\x1b");
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"key:27"});
}

TEST_F(LineEditorTest, EmptyLineSendsNothingButSpacesAreChat) {
  Type("\r   \r");
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"line:   "});
}

TEST_F(LineEditorTest, WrapSendsTheWordsBeforeTheLastSpaceAndCarriesTheRest) {
  settings.LineLength = 10;
  Type("hello world");
  EXPECT_EQ(taker.Calls, std::vector<std::string>{"line:hello"});
  EXPECT_EQ(editor.InputLine, "world");
  EXPECT_TRUE(editor.CallerTyping);
  EXPECT_EQ(line.TakeSent(), "hello world\b\b\b\b\b     \r\nworld");
  Type("\r");
  EXPECT_EQ(taker.Calls.back(), "line:world");
}

TEST_F(LineEditorTest, WrapAtALeadingSpaceSendsNothing) {
  settings.LineLength = 4;
  Type(" abcd");
  EXPECT_TRUE(taker.Calls.empty());
  EXPECT_EQ(editor.InputLine, "abcd");
}

TEST_F(LineEditorTest, WordLongerThanTheLineIsBrokenIntoLineLongPieces) {
  settings.LineLength = 5;
  Type("abcdefghijklm\r");
  EXPECT_EQ(taker.Calls, (std::vector<std::string>{"line:abcde", "line:fghij", "line:klm"}));
}

TEST_F(LineEditorTest, CommandReachingTheLimitIsDispatchedAsCommand) {
  settings.LineLength = 12;
  Type("/s,5 hello there");
  ASSERT_EQ(taker.Calls.size(), 1u);
  EXPECT_EQ(taker.Calls[0], "line:/s,5 hello");
  Type("\r");
  EXPECT_EQ(taker.Calls[1], "line:there");
}

TEST_F(LineEditorTest, YakRoutesEveryByteUnfiltered) {
  chat.EnterYak(4);
  Type(std::string("a\x01\r", 3));
  EXPECT_EQ(taker.Calls, (std::vector<std::string>{"key:97", "key:1", "key:13"}));
  EXPECT_FALSE(editor.CallerTyping);
  EXPECT_EQ(line.TakeSent(), "");
  // The local keyboard keeps the four control codes out of yak.
  editor.OnLocalChar(7);
  editor.OnLocalChar('z');
  EXPECT_EQ(taker.Calls.back(), "key:122");
  EXPECT_EQ(taker.Calls.size(), 4u);
  EXPECT_TRUE(editor.CallerTyping);
}

TEST_F(LineEditorTest, LocalKeysIgnoreTheNoiseFilter) {
  editor.OnLocalChar(200);
  EXPECT_EQ(editor.InputLine, "\xC8");
}

TEST(ParseLineArgument, NumberAndTheTextAfterIt) {
  struct Case {
    const char* Arg;
    int Number;
    int Digits;
    const char* Text;
  };
  const Case cases[] = {
      {"12 hello", 12, 2, "hello"},
      {"5 hello", 5, 1, "hello"},
      {"5hello", 5, 1, "ello"},
      {"", 0, 1, ""},
      {"x", 0, 1, ""},
      {"hello", 0, 1, "llo"},
      {"5", 5, 1, ""},
      {" 5 hi", 5, 2, "hi"},
      {"99 ON", 99, 2, "ON"},
      {"-5 x", 0, 2, "x"},
      {"+5 hi", 5, 2, "hi"},  // a sign is part of the number, as the integer conversion reads it
      {"+x", 0, 1, ""},
      {"a5 x", 0, 2, "x"},
  };
  for (const Case& c : cases) {
    LineArgument a = ParseLineArgument(c.Arg);
    EXPECT_EQ(a.Number, c.Number) << c.Arg;
    EXPECT_EQ(a.Digits, c.Digits) << c.Arg;
    EXPECT_EQ(a.Text, c.Text) << c.Arg;
  }
}

}  // namespace
}  // namespace tvx
