/*
 * Checks that ReadDoorEnvironment puts each variable into its own field, and how it takes unset,
 * empty and unknown values. The fixture clears the names in kNames before the test body and
 * restores them afterwards, so the runner's settings neither sway the result nor get lost.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace tvx {
namespace {

// A variable set by the test has to be listed here, or it would be neither cleared before nor
// restored after.
const char* const kNames[] = {"RA",
                              "TOLVEX_FOSSIL",
                              "TOLVEX_CHARSET",
                              "TOLVEX_CONSOLE",
                              "TOLVEX_SHELL_KEY",
                              "TOLVEX_COMMON",
                              "TOLVEX_COMMON_SIZE",
                              "TOLVEX_DROP_DIR",
                              "TOLVEX_CLOCK_SPEED"};

// The test's own settings, the runner's put back afterwards.
class EnvironmentTest : public ::testing::Test {
 protected:
  EnvironmentTest() {
    for (const char* name : kNames) {
      const char* v = getenv(name);
      // The flag keeps unset apart from set but empty, which the string alone cannot. The value is
      // copied before unsetenv, which may invalidate the pointer from getenv.
      saved_.emplace_back(v != nullptr, v != nullptr ? v : "");
      unsetenv(name);
    }
  }
  ~EnvironmentTest() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first)
        setenv(kNames[i], saved_[i].second.c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }

 private:
  // Entry i belongs to kNames[i].
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(EnvironmentTest, EachVariableLandsInItsField) {
  DoorEnvironment none = ReadDoorEnvironment();
  EXPECT_EQ(none.Ra, "");
  EXPECT_FALSE(none.Fossil.has_value());
  EXPECT_FALSE(none.ShellKeyOn);

  setenv("RA", "/bbs/ra", 1);
  setenv("TOLVEX_FOSSIL", "", 1);  // set but empty: still named, a local line
  setenv("TOLVEX_CHARSET", "utf-8", 1);
  setenv("TOLVEX_CONSOLE", "none", 1);
  setenv("TOLVEX_COMMON", "/tvx-pool", 1);
  setenv("TOLVEX_COMMON_SIZE", "65536", 1);
  setenv("TOLVEX_DROP_DIR", "/bbs/node1", 1);
  setenv("TOLVEX_CLOCK_SPEED", "4", 1);
  DoorEnvironment e = ReadDoorEnvironment();
  EXPECT_EQ(e.Ra, "/bbs/ra");
  ASSERT_TRUE(e.Fossil.has_value());
  EXPECT_EQ(*e.Fossil, "");
  EXPECT_EQ(e.Charset, "utf-8");
  EXPECT_EQ(e.Console, "none");
  EXPECT_EQ(e.Common, "/tvx-pool");
  EXPECT_EQ(e.CommonSize, "65536");
  EXPECT_EQ(e.DropDirectory, "/bbs/node1");
  EXPECT_EQ(e.ClockSpeed, "4");

  for (const char* on : {"on", "yes", "1"}) {
    setenv("TOLVEX_SHELL_KEY", on, 1);
    EXPECT_TRUE(ReadDoorEnvironment().ShellKeyOn) << on;
  }
  // The match is exact, case included: "on" turns the key on, "ON" does not.
  for (const char* off : {"", "off", "ON", "2"}) {
    setenv("TOLVEX_SHELL_KEY", off, 1);
    EXPECT_FALSE(ReadDoorEnvironment().ShellKeyOn) << off;
  }
}

}  // namespace
}  // namespace tvx
