/*
 * Checks the bytes DoorIo sends down a fake modem line against what it draws on the local screen,
 * and when TimeLimits warns or ends a session. A test sets the terminal flags in a DoorModes that
 * DoorIo keeps reading, prints, then compares what TakeSent hands back. TakeSent empties the
 * record, so a later comparison covers only what came since. TimeLimits reads a fake clock moved
 * by hand and prints its warnings through DoorIo, so its tests look for them on the line too.
 */
#include "doorio/door_io.h"

#include <gtest/gtest.h>

#include "doorio/time_limits.h"
#include "platform/console.h"
#include "platform/pc_screen.h"
#include "platform/utf8_line.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace tvx {
namespace {

// A door with a caller of one terminal kind on a line of its own.
struct CallerDoor {
  // Members are built in the order they are declared, so Io stands last: the line, screen, console
  // and modes it is given must exist first.
  CallerDoor(bool ansi, bool avatar) : Io(Line, Screen, Console, Modes) {
    Io.OpenFossil(0);
    Modes.AnsiMode = ansi;
    Modes.AvatarMode = avatar;
  }
  FakeFossilDriver Line;
  PcScreen Screen;
  FakeConsole Console;
  DoorModes Modes;
  DoorIo Io;
};

class DoorIoTest : public ::testing::Test {
 protected:
  DoorIoTest() : io(line, screen, console, modes) {}
  void ModemCaller(bool ansi, bool avatar) {
    ASSERT_TRUE(io.OpenFossil(0));
    modes.AnsiMode = ansi;
    modes.AvatarMode = avatar;
  }
  FakeFossilDriver line;
  PcScreen screen;
  FakeConsole console;
  DoorModes modes;
  DoorIo io;
};

TEST_F(DoorIoTest, FirstPrintSendsTheColourAndLaterOnlyChanges) {
  ModemCaller(true, false);
  io.PrintText("a");
  io.PrintText("b");
  // Colour 9 is 8 + 1, bright and blue, sent as 1 and 34 after a 0 that clears the old attributes.
  // It goes out once for the empty print and "c" together.
  io.TextColour = 9;
  io.PrintText("");
  io.PrintText("c");
  EXPECT_EQ(line.TakeSent(),
            "\x1b[0;37;40ma"
            "b"
            "\x1b[0;1;34;40m"
            "c");
  EXPECT_EQ(io.SentColour, 9);
  EXPECT_EQ(screen.Cell(3, 1).Attr, 9);
}

TEST_F(DoorIoTest, CallerFormsByTerminal) {
  struct Case {
    bool Ansi, Avatar;
    std::string Sent;
  };
  // For AVATAR the run of eight "=" becomes one plain "=" and a repeat of seven. A caller with
  // both flags gets the AVATAR form, and one with neither gets the accented letters folded to "a"
  // and "e".
  const std::string text = "\x8E\x82 ========";
  const Case cases[] = {
      {true, false, "\x1b[0;37;40m" + text},
      {false, true, std::string("\x16\x01\x07") + "\x8E\x82 =\x19=\x07"},
      {true, true, std::string("\x16\x01\x07") + "\x8E\x82 =\x19=\x07"},
      {false, false, "ae ========"},
  };
  for (const Case& c : cases) {
    CallerDoor d(c.Ansi, c.Avatar);
    d.Io.PrintText(text);
    EXPECT_EQ(d.Line.TakeSent(), c.Sent) << c.Ansi << c.Avatar;
    // The sysop always sees the untranslated text.
    EXPECT_EQ(d.Screen.RowText(1).substr(0, text.size()), text);
  }
}

TEST_F(DoorIoTest, BellReachesTheCallerButRingsLocallyOnlyInLocalMode) {
  ModemCaller(true, false);
  io.PrintText("x\a");
  EXPECT_EQ(line.TakeSent().back(), '\a');
  EXPECT_EQ(screen.Beeps(), 0);
  // PutChar rings the local bell even with a remote caller, unlike PrintText above. Beeps counts
  // up over the whole test.
  io.PutChar(7);
  EXPECT_EQ(screen.Beeps(), 1);
  modes.LocalMode = true;
  io.PrintText("\a");
  EXPECT_EQ(screen.Beeps(), 2);
}

// A text costs the line a look at its carrier, not one a byte: each look may read the clock.
TEST_F(DoorIoTest, ALineOfTextLooksAtTheCarrierOnceNotOnceAByte) {
  ModemCaller(true, false);
  // Gets the opening colour code out of the way, so that the comparison below holds just the text
  // and its line end.
  io.PrintText("");
  line.TakeSent();
  const std::string text(200, 'x');
  line.CarrierLooks = 0;
  io.PrintLine(text);
  EXPECT_EQ(line.TakeSent(), text + "\r\n");
  EXPECT_LE(line.CarrierLooks, 10);
}

TEST_F(DoorIoTest, NothingAtAllAfterTheCarrierDrops) {
  ModemCaller(true, false);
  io.PrintLine("before");
  line.TakeSent();
  line.CarrierUp = false;
  io.PrintLine("after");
  io.ClearScreen();
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_EQ(screen.RowText(2).substr(0, 5), "     ");
  EXPECT_FALSE(io.RemoteCharWaiting());
}

TEST_F(DoorIoTest, ClearScreenCodes) {
  struct Case {
    bool Ansi, Avatar;
    const char* Sent;
  };
  // The clear also homes the cursor: a terminal keeps it where it was.
  for (Case c : {Case{true, false, "\x1b[2J\x1b[H"}, Case{true, true, "\x0c"},
                 Case{false, true, "\x0c"}, Case{false, false, "\x0c"}}) {
    CallerDoor d(c.Ansi, c.Avatar);
    d.Io.ClearScreen();
    EXPECT_EQ(d.Line.TakeSent(), c.Sent);
    EXPECT_EQ(d.Io.SentColour, 0);
  }
}

TEST_F(DoorIoTest, LocalModeNeverTouchesTheLine) {
  modes.LocalMode = true;
  EXPECT_TRUE(io.CarrierPresent());
  line.Type("x");
  EXPECT_FALSE(io.RemoteCharWaiting());
  io.PrintLine("hi");
  io.CloseFossil();
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_EQ(screen.RowText(1).substr(0, 2), "hi");
}

TEST_F(DoorIoTest, NoDriverMeansOpenFails) {
  line.Answers = false;
  EXPECT_FALSE(io.OpenFossil(1));
  EXPECT_FALSE(io.FossilPresent);
}

TEST_F(DoorIoTest, AvatarTextIsRemadeForAnAnsiCaller) {
  ModemCaller(true, false);
  io.SentColour = io.TextColour = 7;
  // ^Y "*" 5 is five stars, ^V ^H 5 10 is row 5, column 10, and ^V ^A 12 sets colour 12, which is
  // 8 + 4: bright red, 1 and 31 in the ANSI bytes.
  io.PrintAvatarText(std::string("\x19*\x05") + "\x16\x08\x05\x0a" + "\x16\x01\x0c" + "x");
  EXPECT_EQ(line.TakeSent(), "*****\x1b[5;10H\x1b[0;1;31;40mx");
  EXPECT_EQ(io.TextColour, 12);
  // A command cut off by the end of the line does nothing and does not read past it.
  io.PrintAvatarText(std::string("\x16\x08\x05"));
  io.PrintAvatarText(std::string("\x19"));
  EXPECT_EQ(line.TakeSent(), "");
}

TEST_F(DoorIoTest, EveryPrintReachesTheLineWhenItEnds) {
  ModemCaller(true, false);
  io.PrintLine("echo");
  EXPECT_TRUE(line.Pending.empty());
  EXPECT_EQ(line.Sent, "\x1b[0;37;40mecho\r\n");
  io.PutChar('x');
  EXPECT_EQ(line.Sent.back(), 'x');
}

// Text from elsewhere reaches the caller defused, still packed or folded for its
// terminal, while the sysop's screen shows it as an own print would.
TEST_F(DoorIoTest, ForeignLineIsDefusedForTheCallerOnly) {
  struct Case {
    bool Ansi, Avatar;
    std::string Sent;
  };
  // ESC and ^V become "?" for the caller. Defusing has to come before packing: the ^Y in the
  // AVATAR row is the door's own repeat code, and would become "?" too if the order were reversed.
  const std::string text = "\x1b[2J\x8E========\x16";
  const Case cases[] = {
      {true, false, "\x1b[0;37;40m?[2J\x8E========?\r\n"},
      {false, true, std::string("\x16\x01\x07") + "?[2J\x8E=\x19=\x07?\r\n"},
      {false, false, "?[2Ja========?\r\n"},
  };
  for (const Case& c : cases) {
    // The second door prints the same text as its own and is the yardstick for the screen, so no
    // row has to spell out how a control byte is drawn.
    CallerDoor foreign(c.Ansi, c.Avatar), own(c.Ansi, c.Avatar);
    foreign.Io.PrintForeignLine(text);
    own.Io.PrintLine(text);
    EXPECT_EQ(foreign.Line.TakeSent(), c.Sent) << c.Ansi << c.Avatar;
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ(foreign.Screen.RowText(row), own.Screen.RowText(row)) << row;
    EXPECT_EQ(foreign.Screen.WhereX(), own.Screen.WhereX());
    EXPECT_EQ(foreign.Screen.WhereY(), own.Screen.WhereY());
  }
}

// Nobody at the node's screen: the caller gets every byte as before, and the screen's
// model is left as it was (nothing would ever draw it).
TEST(DoorIoUnseenTest, WithNoLocalScreenTheCallerGetsTheSameBytes) {
  FakeFossilDriver seenLine, unseenLine;
  PcScreen seenScreen, unseenScreen;
  FakeConsole seenConsole;
  std::unique_ptr<Console> unseenConsole = MakeNullConsole();
  DoorModes modes;
  modes.AnsiMode = true;
  DoorIo seen(seenLine, seenScreen, seenConsole, modes);
  DoorIo unseen(unseenLine, unseenScreen, *unseenConsole, modes);
  for (DoorIo* io : {&seen, &unseen}) {
    ASSERT_TRUE(io->OpenFossil(0));
    io->PrintLine("hello \x07there");
    io->PrintForeignLine("\x1b[2Jfrom afar");
    io->PutChar('x');
    io->LocalLine("the sysop's own");
  }
  EXPECT_EQ(unseenLine.TakeSent(), seenLine.TakeSent());
  // Shows that these prints do draw when a console is there, which gives the blank rows below
  // their meaning.
  EXPECT_NE(seenScreen.RowText(1).find("hello"), std::string::npos);
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(unseenScreen.RowText(row), std::string(80, ' '));
}

// A caller on a UTF-8 line: no byte from elsewhere, and none of the door's own
// prints to a terminal that does not read AVATAR, becomes a C1 control (OSC here);
// an AVATAR caller still gets the door's cursor parameters as numbers.
TEST(DoorIoUtf8Test, NoC1ControlReachesACallerOnAUtf8Line) {
  // An AVATAR terminal takes the two bytes after ^V ^H as row and column. Here they are C2 9D and
  // C2 9C, which UTF-8 reads as the controls OSC and ST, with a window title between them. The
  // literal is split before "0;TITLE" because the hex escape would take the 0 as one more digit.
  const std::string attack =
      "\x16\x08\xC2\x9D"
      "0;TITLE\x16\x08\xC2\x9C";
  struct Case {
    bool Ansi, Avatar, Foreign;
    std::string Sent;
  };
  // ┬ and ¥ (CP437 194 and 157), £ (156): the PC bytes as the letters they are.
  const std::string shown =
      "\xE2\x94\xAC\xC2\xA5"
      "0;TITLE?\b\xE2\x94\xAC\xC2\xA3";
  const Case cases[] = {
      {true, false, true, "?\b" + shown},
      {false, true, true, "?\b" + shown},
      {false, false, true, "?\b+y0;TITLE?\b+f"},
      {true, false, false,
       "\x16\b\xE2\x94\xAC\xC2\xA5"
       "0;TITLE\x16\b\xE2\x94\xAC\xC2\xA3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Ansi << c.Avatar << c.Foreign);
    auto owned = std::make_unique<FakeFossilDriver>();
    // Taken before the move, which leaves owned empty; the fake itself stays in place and lives as
    // long as line. It records what leaves Utf8Line, so the expected bytes are the converted ones.
    FakeFossilDriver& fake = *owned;
    Utf8Line line(std::move(owned));
    PcScreen screen;
    FakeConsole console;
    DoorModes modes;
    DoorIo io(line, screen, console, modes);
    ASSERT_TRUE(io.OpenFossil(0));
    modes.AnsiMode = c.Ansi;
    modes.AvatarMode = c.Avatar;
    io.SentColour = io.TextColour;
    if (c.Foreign)
      io.PrintForeignText(attack);
    else
      io.PrintText(attack);
    EXPECT_EQ(fake.TakeSent(), c.Sent);
  }
  // The form may change in a session: an AVATAR caller's own cursor command keeps its
  // parameters raw, and once the caller reads ANSI only, ^V is just a character.
  auto owned = std::make_unique<FakeFossilDriver>();
  FakeFossilDriver& fake = *owned;
  Utf8Line line(std::move(owned));
  PcScreen screen;
  FakeConsole console;
  DoorModes modes;
  DoorIo io(line, screen, console, modes);
  ASSERT_TRUE(io.OpenFossil(0));
  modes.AvatarMode = true;
  // The arguments are column, then row, while AVATAR wants the row first: column 5, row 10 go out
  // as 0A 05. Turned into letters, they would put the cursor elsewhere.
  io.PlaceCursor(5, 10);
  EXPECT_EQ(fake.TakeSent(), "\x16\x08\x0a\x05");
  modes.AvatarMode = false;
  modes.AnsiMode = true;
  io.SentColour = io.TextColour;
  io.PrintText("\x16\x08\xC2\x9D");
  EXPECT_EQ(fake.TakeSent(), "\x16\x08\xE2\x94\xAC\xC2\xA5");
}

TEST_F(DoorIoTest, ReadDoorKeyEscapesAndExtendedKeys) {
  ModemCaller(true, false);
  int afterKey = 0;
  io.AfterDoorKey = [&] { ++afterKey; };
  line.Type("\x1b[A");
  // The whole sequence is used up and answered with 0, so neither "[" nor "A" turns up as a key
  // the caller pressed.
  EXPECT_EQ(io.ReadDoorKey(), 0);
  EXPECT_EQ(afterKey, 3);  // each of the three bytes handled
  line.Type("\x1b[A");
  EXPECT_EQ(io.ReadDoorKey(), 0);
  line.Type("\x1bx");
  EXPECT_EQ(io.ReadDoorKey(), 'x');
  // The length is given because a plain C string would end at the leading zero. Both bytes of the
  // extended key must be gone afterwards, or 0x48 would be read next as the letter H.
  line.Type(std::string("\0\x48", 2));
  EXPECT_EQ(io.ReadDoorKey(), 0);
  EXPECT_TRUE(line.Input.empty());
  console.PressExtended(59);
  EXPECT_EQ(io.ReadDoorKey(), 0);
  EXPECT_TRUE(console.Keys.empty());
}

class TimeLimitsTest : public ::testing::Test {
 protected:
  TimeLimitsTest() : io(line, screen, console, modes), limits(clock, io) {
    limits.SessionRunning = true;
    modes.DropFilesRead = true;
    io.OpenFossil(0);
    modes.AnsiMode = true;
  }
  // Takes the sent bytes off the line, so a call reports only the warnings since the last one.
  // They are listed as 5, 2, 1 whatever order they were sent in.
  std::string Warnings() {
    std::string sent = line.TakeSent(), found;
    for (const char* w : {"5 Min", "2 Min", "1 Min"})
      if (sent.find(w) != std::string::npos) found += std::string(w) + ";";
    return found;
  }
  FakeFossilDriver line;
  PcScreen screen;
  FakeConsole console;
  FakeClock clock;
  DoorModes modes;
  DoorIo io;
  TimeLimits limits;
};

TEST_F(TimeLimitsTest, MinutesLeftRoundsDownAtTheBoundaries) {
  // A minute is 1080 ticks, so 2160 ticks left are 2 minutes and 2159 only 1. Past the deadline
  // the count goes negative.
  limits.LogoffDeadline = clock.Now + 2160;
  EXPECT_EQ(limits.MinutesLeft(), 2);
  clock.Now += 1;
  EXPECT_EQ(limits.MinutesLeft(), 1);
  limits.LogoffDeadline = clock.Now + 1079;
  EXPECT_EQ(limits.MinutesLeft(), 0);
  limits.LogoffDeadline = clock.Now - 1080;
  EXPECT_EQ(limits.MinutesLeft(), -1);
  modes.LocalMode = true;
  EXPECT_EQ(limits.MinutesLeft(), 9999);
}

TEST_F(TimeLimitsTest, MinutesLeftHoldsAtTheLargestBeyond16Bits) {
  const struct {
    int32_t Minutes;
    int16_t Left;
  } cases[] = {{32767, 32767}, {32768, 32767}, {40000, 32767}, {65535, 32767}, {-40000, -32768}};
  for (const auto& c : cases) {
    // Without the hold at both ends, 40000 minutes cut to 16 bits would read as -25536, a time
    // long used up.
    limits.SetTimeLimit(c.Minutes);
    EXPECT_EQ(limits.MinutesLeft(), c.Left) << c.Minutes;
  }
  limits.SetTimeLimit(40000);
  clock.Now += 7 * 1080;  // still far more than 16 bits hold
  EXPECT_EQ(limits.MinutesLeft(), 32767);
}

// The tick a wait is told to end on is the first on which a check acts: walked tick by
// tick through the checks themselves.
TEST_F(TimeLimitsTest, NextCheckTickIsTheFirstTickACheckActs) {
  int draws = 0;
  // The walk below notices a refresh by this count. The deadline moves on with the draw, or the
  // refresh would be due again at the next tick.
  limits.DrawStatusLine = [&] {
    ++draws;
    limits.StatusRefreshDeadline = TickAdd(clock.Now, kStatusRefreshTicks);
  };
  struct Case {
    const char* what;
    int32_t logoffIn, inactivityIn, refreshIn;
    bool local, commandLine, fiveWarned;
  };
  // The numbers count from the start tick. With 6600 ticks left, the five minute warning comes at
  // the first tick with fewer than 6480 left, start + 121. A refresh deadline of 300 draws at 301.
  const Case cases[] = {
      {"status refresh first", 20000, 5400, 300, false, false, true},
      {"five minute warning", 6600, 5400, 9000, false, false, false},
      {"two minute warning", 3300, 5400, 9000, false, false, true},
      {"one minute warning", 2200, 5400, 9000, false, false, true},
      {"time limit", 100, 5400, 9000, false, false, true},
      {"inactivity warning", 20000, 1200, 9000, false, false, true},
      {"inactivity, no warning on a command line", 20000, 1200, 9000, false, true, true},
      {"local: no limits, the warning stays", 200, 1200, 9000, true, false, false},
      {"nothing near", 90000, 90000, 90000, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t start = clock.Now = 1000;
    modes.LocalMode = c.local;
    modes.CommandLineLogon = c.commandLine;
    limits.LogoffDeadline = start + c.logoffIn;
    limits.InactivityDeadline = start + c.inactivityIn;
    limits.StatusRefreshDeadline = start + c.refreshIn;
    limits.InactivityWarned = false;
    limits.FiveMinuteWarned = c.fiveWarned;
    limits.TwoMinuteWarned = c.logoffIn < 3240;  // already past its window
    limits.OneMinuteWarned = c.logoffIn < 2160;
    // Asked before the walk, which changes the clock, flags and deadlines the answer depends on.
    // The 30000 caps the wait: with nothing near, both sides come out at start + 30000.
    const int32_t told = limits.NextCheckTick(start, 30000);
    int32_t acted = start + 30000;
    for (int32_t t = start + 1; t < start + 30000; ++t) {
      clock.Now = t;
      const int before = draws;
      limits.CheckMinuteWarnings();
      if (limits.TimeLimitReached() || limits.InactivityReached() ||
          limits.InactivityWarningDue(t) || draws != before || !Warnings().empty()) {
        acted = t;
        break;
      }
    }
    EXPECT_EQ(told, acted);
  }
}

TEST_F(TimeLimitsTest, DeadlinesTimeLimitAtItsTickInactivityOneLater) {
  limits.LogoffDeadline = clock.Now + 1;
  EXPECT_FALSE(limits.TimeLimitReached());
  clock.Now += 1;
  EXPECT_TRUE(limits.TimeLimitReached());
  limits.ResetInactivity();
  // 5400 ticks are five minutes. The caller is still on at exactly 5400 and out at 5401, whereas
  // the time limit above acts on the deadline tick itself.
  clock.Now += 5400;
  EXPECT_FALSE(limits.InactivityReached());
  clock.Now += 1;
  EXPECT_TRUE(limits.InactivityReached());
  modes.LocalMode = true;
  EXPECT_FALSE(limits.InactivityReached());
  EXPECT_FALSE(limits.TimeLimitReached());
}

TEST_F(TimeLimitsTest, DeadlinesSurviveTheWrapOfTheTickCount) {
  // One minute from here passes INT32_MAX, so the deadline wraps to a large negative number, which
  // a plain comparison would call reached at once. The test adds in unsigned below because signed
  // overflow is undefined.
  clock.Now = INT32_MAX - 10;
  limits.SetTimeLimit(1);
  EXPECT_FALSE(limits.TimeLimitReached());
  EXPECT_EQ(limits.MinutesLeft(), 1);
  clock.Now = static_cast<int32_t>(static_cast<uint32_t>(clock.Now) + 1080);
  EXPECT_TRUE(limits.TimeLimitReached());
}

TEST_F(TimeLimitsTest, InactivityWarningOneMinuteBeforeTheLimit) {
  limits.ResetInactivity();
  // 4320 is the limit of 5400 less one minute of 1080; the warning falls due on the tick after.
  clock.Now += 4320;
  EXPECT_FALSE(limits.InactivityWarningDue(clock.Now));
  clock.Now += 1;
  EXPECT_TRUE(limits.InactivityWarningDue(clock.Now));
  limits.InactivityWarned = true;
  EXPECT_FALSE(limits.InactivityWarningDue(clock.Now));
  limits.InactivityWarned = false;
  modes.CommandLineLogon = true;
  EXPECT_FALSE(limits.InactivityWarningDue(clock.Now));
}

TEST_F(TimeLimitsTest, MinuteWarningsByTicksLeft) {
  struct Case {
    int32_t TicksLeft;
    const char* Shown;
  };
  // The five minute warning shows for anything under six full minutes, even below zero, while the
  // others need exactly 2 or 1 minutes left. So 1500 ticks give "5 Min" and "1 Min" but no "2
  // Min". The last rows would turn negative, and so warn, if the minutes were cut to 16 bits.
  const Case cases[] = {
      {6480, ""},
      {6479, "5 Min;"},
      {3 * 1080 - 1, "5 Min;2 Min;"},
      {1500, "5 Min;1 Min;"},
      {1079, "5 Min;"},
      {-5, "5 Min;"},
      // More minutes than 16 bits hold: a sysop's "unlimited" time.
      {32768 * 1080, ""},
      {40000 * 1080, ""},
      {65535 * 1080, ""},
  };
  for (const Case& c : cases) {
    limits.FiveMinuteWarned = limits.TwoMinuteWarned = limits.OneMinuteWarned = false;
    limits.LogoffDeadline = clock.Now + c.TicksLeft;
    limits.CheckMinuteWarnings();
    EXPECT_EQ(Warnings(), c.Shown) << c.TicksLeft;
    EXPECT_EQ(io.TextColour, 7);
  }
  // Each at most once, and not at all without drop files.
  limits.CheckMinuteWarnings();
  EXPECT_EQ(Warnings(), "");
  limits.FiveMinuteWarned = false;
  modes.DropFilesRead = false;
  limits.CheckMinuteWarnings();
  EXPECT_EQ(Warnings(), "");
}

TEST_F(TimeLimitsTest, WarningColoursAndStatusRefresh) {
  io.SentColour = 7;
  // 1500 ticks left bring two warnings in one check: bright blue for five minutes, bright red with
  // the blink code 5 for one.
  limits.LogoffDeadline = clock.Now + 1500;
  int draws = 0;
  limits.DrawStatusLine = [&] { ++draws; };
  limits.StatusRefreshDeadline = clock.Now;
  limits.CheckMinuteWarnings();
  EXPECT_EQ(draws, 0);
  clock.Now += 1;
  limits.CheckMinuteWarnings();
  EXPECT_EQ(draws, 1);
  std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("\x1b[0;1;34;40m** 5 Min Warning **"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;5;1;31;40m** 1 Min Warning **"), std::string::npos);
}

}  // namespace
}  // namespace tvx
