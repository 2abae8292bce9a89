#include "link/link_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace tvx {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LinkLog, AppendsLinesAndMakesNothingThroughALink) {
  char tmpl[] = "/tmp/tvx-link-log-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  LinkLog(dir + "/link.log", 1).Write('#', "one");
  LinkLog(dir + "/link.log", 1).Write('!', "two");
  const std::string log = Read(dir + "/link.log");
  EXPECT_NE(log.find("# "), std::string::npos) << log;
  EXPECT_NE(log.find(" one\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! "), std::string::npos) << log;
  EXPECT_NE(log.find(" two\r\n"), std::string::npos) << log;
  // Style 2 logs nothing.
  LinkLog(dir + "/quiet.log", 2).Write('#', "unseen");
  EXPECT_NE(access((dir + "/quiet.log").c_str(), F_OK), 0);
  // A link left where the log goes names a file nobody made: it stays unmade.
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/linked.log").c_str()), 0);
  LinkLog(dir + "/linked.log", 1).Write('#', "planted");
  EXPECT_NE(access((dir + "/elsewhere").c_str(), F_OK), 0);
  // What the server says (its 001 nick, a refusal's reason) steers no terminal.
  LinkLog(dir + "/link.log", 0)
      .Write('!',
             "Cannot join #x: \x1b]0;pwned\a\x1b[2J\x9b"
             "6n\xC2\x9D");
  EXPECT_NE(Read(dir + "/link.log").find(" TVXLINK Cannot join #x: ?]0;pwned??[2Jc6n\xC2?\r\n"),
            std::string::npos)
      << Read(dir + "/link.log");
  const std::string cmd = "rm -rf '" + dir + "'";
  (void)!system(cmd.c_str());
}

}  // namespace
}  // namespace tvx
