// A gateway's command line, as tvxlink and tvxweb both read it.
#include "gateway/gateway_command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/program_version.h"

namespace tvx {
namespace {

// Each row is read with "gw" as the program's name, which the reasons then begin with. An option
// counts wherever it stands, so --check works before or after the path.
TEST(GatewayCommandLine, EachFormIsReadAndEveryWrongOneSaysWhy) {
  using Kind = GatewayRequest::Kind;
  const struct {
    std::vector<std::string> Args;
    Kind What;
    std::string Path, Why;
  } cases[] = {
      {{"gw.conf"}, Kind::Run, "gw.conf", ""},
      {{"--check", "gw.conf"}, Kind::Check, "gw.conf", ""},
      {{"gw.conf", "--check"}, Kind::Check, "gw.conf", ""},
      {{"--help", "gw.conf"}, Kind::Help, "", ""},
      {{"gw.conf", "-h"}, Kind::Help, "gw.conf", ""},
      {{"--version"}, Kind::Version, "", ""},
      {{}, Kind::Wrong, "", ""},
      {{"--check"}, Kind::Wrong, "", ""},
      {{"-x", "gw.conf"}, Kind::Wrong, "", "gw: unknown option -x\n"},
      {{"a.conf", "b.conf"}, Kind::Wrong, "", "gw: one settings file only\n"},
  };
  for (const auto& c : cases) {
    const GatewayRequest r = ReadGatewayArguments("gw", c.Args);
    const std::string said = ::testing::PrintToString(c.Args);
    EXPECT_EQ(r.What, c.What) << said;
    // The path matters only where a settings file is to be used, so the Path given in the Help and
    // Wrong rows is not compared.
    if (c.What == Kind::Run || c.What == Kind::Check) {
      EXPECT_EQ(r.SettingsPath, c.Path) << said;
    }
    EXPECT_EQ(r.Why, c.Why) << said;
  }
}

// What is answered before any settings are looked at, where, and with which exit code.
TEST(GatewayCommandLine, WhatNeedsNoSettingsIsAnsweredWithItsCode) {
  // Help that was asked for goes to Out with code 0. A wrong command line gives 2 and puts the
  // usage on Err, after the reason if there is one; an unreadable file gives 1 without the usage.
  const struct {
    std::vector<std::string> Args;
    int Code;
    std::string Out, Err;
  } cases[] = {
      {{"--help"}, 0, "USAGE", ""},
      {{"--version"}, 0, ProgramVersionLine("gw"), ""},
      {{"-x"}, 2, "", "gw: unknown option -x\nUSAGE"},
      {{}, 2, "", "USAGE"},
      {{"/nonexistent/gw.conf"}, 1, "", "gw: cannot read /nonexistent/gw.conf\n"},
      {{"--check", "/nonexistent/gw.conf"}, 1, "", "gw: cannot read /nonexistent/gw.conf\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    std::string text;
    const int code =
        AnswerGatewayRequest("gw", "USAGE", ReadGatewayArguments("gw", c.Args), text, out, err);
    const std::string said = ::testing::PrintToString(c.Args);
    EXPECT_EQ(code, c.Code) << said;
    EXPECT_EQ(out.str(), c.Out) << said;
    EXPECT_EQ(err.str(), c.Err) << said;
  }
  // mkstemp writes the real name over the X's, so this must be a writable array.
  char name[] = "/tmp/tvx-gw-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "a = b\n", 6), 6);
  close(fd);
  std::ostringstream out, err;
  std::string text;
  // Here -1 stands for no exit code yet: the file was read and its text handed over, with nothing
  // printed, even for --check.
  EXPECT_EQ(AnswerGatewayRequest("gw", "USAGE", ReadGatewayArguments("gw", {"--check", name}), text,
                                 out, err),
            -1);
  EXPECT_EQ(text, "a = b\n");
  EXPECT_EQ(out.str() + err.str(), "");
  unlink(name);
}

// The reason comes back bare; the program's name and the line end seen in the test above are added
// by AnswerGatewayRequest.
TEST(GatewayCommandLine, AnUnreadableFileAndTheEndsAreNamed) {
  std::string text, why;
  EXPECT_FALSE(ReadSettingsFile("/nonexistent/gw.conf", text, why));
  EXPECT_EQ(why, "cannot read /nonexistent/gw.conf");
  ProgramExit fatal{ExitKind::Fatal, 1, "Cannot reach the server", 0, ""};
  EXPECT_EQ(GatewayExitText(fatal), "Cannot reach the server");
  ProgramExit runTime{ExitKind::RunTime, 5, "", 0, "CHAT.REC: Permission denied"};
  EXPECT_EQ(GatewayExitText(runTime), "Run-time error 5: CHAT.REC: Permission denied");
  // Without a detail the colon goes too, leaving only the number.
  runTime.Detail.clear();
  EXPECT_EQ(GatewayExitText(runTime), "Run-time error 5");
}

}  // namespace
}  // namespace tvx
