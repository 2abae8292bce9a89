#include "platform/append_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace tvx {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two writers on one file, as two nodes on the board's log: each text lands whole
// after what was there, in the order written.
TEST(AppendFileTest, WritersShareTheEndOfOneFile) {
  char name[] = "/tmp/tvx-append-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/RA.LOG";
  std::ofstream(path, std::ios::binary) << "BBS line\r\n";
  AppendFile a, b;
  ASSERT_TRUE(a.Open(path)) << a.FailureText();
  ASSERT_TRUE(b.Open(path)) << b.FailureText();
  EXPECT_TRUE(a.Append("one\r\n"));
  EXPECT_TRUE(b.Append("two\r\n"));
  EXPECT_TRUE(a.Append(""));
  EXPECT_TRUE(a.Append("three\r\n"));
  EXPECT_EQ(Contents(path), "BBS line\r\none\r\ntwo\r\nthree\r\n");
  a.Close();
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(a.Append("lost")) << "a closed file takes nothing";

  // Made when missing; a directory that is not there is named with the reason.
  const std::string fresh = std::string(name) + "/TVXERR.LOG";
  ASSERT_TRUE(a.Open(fresh));
  EXPECT_TRUE(a.Append("report"));
  EXPECT_EQ(Contents(fresh), "report");
  const std::string nowhere = std::string(name) + "/gone/RA.LOG";
  EXPECT_FALSE(a.Open(nowhere));
  EXPECT_NE(a.FailureText().find(nowhere), std::string::npos) << a.FailureText();
  a.Close();
  b.Close();
  unlink(path.c_str());
  unlink(fresh.c_str());
  rmdir(name);
}

}  // namespace
}  // namespace tvx
