#include "exchange/board_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "exchange/common_area.h"
#include "platform/common_pool.h"

namespace tvx {
namespace {

// What a program that runs nodes is told of the pool it was given, before any node opens.
TEST(BoardPool, SaysWhyAPoolCannotServe) {
  const std::string name = "/tvx-board-pool-test-" + std::to_string(getpid());
  shm_unlink(name.c_str());
  struct Case {
    const char* Name;
    std::string Pool, Size;
    const char* Says;  // "" when it opens
  } cases[] = {
      {"no name", "", "", "needs TOLVEX_COMMON"},
      {"a size below one area", name, "1000", "TOLVEX_COMMON_SIZE"},
      {"a good pool", name, "", ""},
  };
  for (const Case& c : cases) {
    CommonPool pool;
    const std::string why = OpenBoardPool(pool, c.Pool, c.Size);
    if (*c.Says == '\0') {
      EXPECT_EQ(why, "") << c.Name;
      EXPECT_GE(pool.LargestBlock(), kCommonAreaSize) << c.Name;
    } else {
      EXPECT_NE(why.find(c.Says), std::string::npos) << c.Name << ": " << why;
    }
  }
  shm_unlink(name.c_str());
  // One left too small by an earlier setting: the way out is named.
  CommonPool small;
  ASSERT_TRUE(small.Open(name, kCommonPoolHeaderSize + 100));
  CommonPool pool;
  const std::string why = OpenBoardPool(pool, name, "");
  EXPECT_NE(why.find("too small for one node's area"), std::string::npos) << why;
  shm_unlink(name.c_str());
}

}  // namespace
}  // namespace tvx
