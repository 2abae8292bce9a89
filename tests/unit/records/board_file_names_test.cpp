#include "records/board_file_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <string>

namespace tvx {
namespace {

// Each name in upper case on a board without the file, and as it lies on a board whose
// BBS wrote it in lower case; the door's own files are never looked up.
TEST(BoardFileNames, EachFileIsTakenAsItLies) {
  char tmpl[] = "/tmp/tvx-names-XXXXXX";
  const std::string dir = std::string(mkdtemp(tmpl)) + "/";
  struct Case {
    std::function<std::string(const std::string&)> name;
    const char* upper;
    bool lookedUp;
  };
  const Case cases[] = {
      {UserOnFile, "USERON.BBS", true},
      {ChannelFile, "CHANNEL.CHA", true},
      {RaConfigFile, "CONFIG.RA", true},
      {ChatConfigFile, "TXCONFIG.CFG", true},
      {[](const std::string& d) { return NoticeFile(d, 3); }, "NODE03.RA", true},
      {[](const std::string& d) { return NoticeFile(d, 12); }, "NODE12.RA", true},
      {ExitInfoFile, "EXITINFO.BBS", true},
      {DorInfoFile, "DORINFO1.DEF", true},
      {Door32File, "DOOR32.SYS", true},
      {[](const std::string& d) { return MailboxFile(d, 3); }, "NODE03.MSG", false},
      {[](const std::string& d) { return YakFile(d, 3); }, "NODE03.INT", false},
      {[](const std::string& d) { return RunLockFile(d, 3); }, "NODE03.RUN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upper);
    EXPECT_EQ(c.name(dir), dir + c.upper);
    std::string lower = c.upper;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    std::ofstream(dir + lower) << "x";
    EXPECT_EQ(c.name(dir), dir + (c.lookedUp ? lower : std::string(c.upper)));
  }
  const std::string cmd = "rm -rf '" + dir + "'";
  (void)!system(cmd.c_str());
}

}  // namespace
}  // namespace tvx
