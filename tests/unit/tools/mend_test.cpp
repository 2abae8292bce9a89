// tvxboard mend on nodes that died after registering as a door or the link does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "exchange/node_tables.h"
#include "platform/node_lock.h"
#include "platform/shared_file.h"
#include "tools/board_state.h"
#include "tools/board_writer.h"

namespace tvx {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Node 5 registers (its own line written, as the link and a logon by hand do, or the
// BBS's line kept) and dies: its lock goes with it, its records and run file stay.
// Meanwhile its record may have been cleared (by hand, or a start of a build that left
// the line). Mend clears what the node itself left, and no line the BBS wrote.
TEST(MendTest, ClearsTheLineADeadNodeWroteItselfEvenWithItsRecordGone) {
  struct Case {
    const char* Name;
    bool OwnLine;
    bool RecordClearedMeanwhile;
    std::vector<std::string> Mended;
  } cases[] = {
      {"own line, record left", true, false, {"node 5: cleared CHAT.REC record, USERON.BBS line"}},
      {"own line, record gone", true, true, {"node 5: cleared USERON.BBS line"}},
      {"the BBS's line, record gone", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    char name[] = "/tmp/tvx-mend-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string root = name;
    std::filesystem::create_directory(root + "/ra");
    std::filesystem::create_directory(root + "/chat");
    NodeIdentity self;
    self.RaDirectory = root + "/ra/";
    self.ChatDirectory = root + "/chat/";
    self.NodeNumber = 5;
    self.NodeText = "05";
    self.CallerName = "IRC #retro";
    self.CommandLineLogon = c.OwnLine;
    UserOnRecord board;
    board.Name = "BBS CALLER";
    board.Line = 5;
    if (!c.OwnLine) {
      ASSERT_TRUE(WriteUserOnRecord(self.RaDirectory + "USERON.BBS", 5, board));
    }
    QuietSink sink;
    {
      NodeTables tables(self, sink);
      NodeLock lock;
      tables.HoldRunLock(lock);
      tables.RegisterInChat();
      tables.RegisterOnBoard();
      ASSERT_EQ(tables.BoardLineWritten(), c.OwnLine);
    }
    if (c.RecordClearedMeanwhile) {
      ASSERT_TRUE(WriteChatRecord(self.ChatDirectory + "CHAT.REC", 5, ChatRecord()));
    }
    const std::string lineBefore = ReadAll(self.RaDirectory + "USERON.BBS").substr(4 * 67);

    BoardPaths paths{self.RaDirectory, self.ChatDirectory};
    EXPECT_EQ(MendDeadNodes(paths), c.Mended);
    EXPECT_EQ(ReadAll(self.ChatDirectory + "CHAT.REC").substr(5 * 12), std::string(12, '\0'));
    const std::string lineAfter = ReadAll(self.RaDirectory + "USERON.BBS").substr(4 * 67);
    EXPECT_EQ(lineAfter, c.OwnLine ? std::string(67, '\0') : lineBefore);
    EXPECT_EQ(MendDeadNodes(paths), std::vector<std::string>()) << "nothing left to mend";
    std::filesystem::remove_all(root);
  }
}

// What state lists: a node with something left, or running; a run file nobody holds
// with nothing else of its node is no node.
TEST(MendTest, StateListsNoNodeWithNothingLeft) {
  char name[] = "/tmp/tvx-state-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string root = name;
  const BoardPaths paths{root + "/", root + "/"};
  auto listed = [&paths] {
    std::vector<int> nodes;
    for (const NodeState& n : ReadBoardState(paths)) nodes.push_back(n.Node);
    return nodes;
  };
  ASSERT_TRUE(WriteFileBytes(paths.RunLock(3), Bytes()));  // a dead node's, nothing else
  NodeLock live;
  ASSERT_EQ(live.Hold(paths.RunLock(4)), LockOutcome::Taken);
  ASSERT_TRUE(WriteFileBytes(paths.RunLock(6), Bytes()));
  ASSERT_TRUE(WriteFileBytes(paths.Mailbox(6), Bytes{1}));  // a dead node's, mail left
  EXPECT_EQ(listed(), (std::vector<int>{4, 6}));
  EXPECT_EQ(MendDeadNodes(paths), std::vector<std::string>{"node 6: cleared NODE06.MSG"});
  EXPECT_EQ(listed(), std::vector<int>{4});
  EXPECT_FALSE(FileExists(paths.RunLock(3)));
  live.Release();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tvx
