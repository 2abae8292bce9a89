// A caller who stops reading must not hold up the callers of other nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
// Prompt, but far from tight: a line between two idle nodes takes about one poll.
constexpr int kPromptMs = 5000;

TEST(StalledCaller, OtherNodesKeepChattingWhileOneCallerStopsReading) {
  TestBoard board;
  const char* names[] = {"ANN", "BEN", "CAL", "DOT"};
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 1; n <= 4; ++n) nodes.push_back(StartCaller(board, n, names[n - 1]));
  if (HasFailure()) return;
  for (int n = 1; n <= 3; ++n)
    ASSERT_NE(nodes[n - 1]->Line.WaitFor("(4:DOT) Entering.."), npos) << n;

  // DOT stops reading, and a full mailbox's worth of long lines comes for it: far
  // more than its line holds, so its door is stuck printing.
  Node& dot = *nodes[3];
  dot.Line.Pause();
  std::string backlog;
  for (int i = 0; i < 1000; ++i) {
    NodeMessage m;
    m.FromNode = 1;
    m.FromName = "ANN";
    m.Text = "backlog " + std::to_string(i) + " " + std::string(66, 'x');
    auto bytes = m.Encode();
    backlog.append(bytes.begin(), bytes.end());
  }
  const std::string staged = board.ChatDir() + "staged";
  ASSERT_TRUE(WriteTextFile(staged, backlog));
  ASSERT_EQ(std::rename(staged.c_str(), board.MailboxPath(4).c_str()), 0);
  // DOT takes the mailbox in to print it, and is soon stuck in its output.
  ASSERT_TRUE(WaitUntil([&] { return MailboxTaken(board.MailboxPath(4)); }));

  // Each of the three others says something twice; the other two see it promptly.
  for (int round = 0; round < 2; ++round) {
    for (int from = 1; from <= 3; ++from) {
      std::vector<size_t> marks;
      for (int n = 1; n <= 3; ++n) marks.push_back(nodes[n - 1]->Line.Mark());
      const std::string text = "round " + std::to_string(round) + " from " + names[from - 1];
      nodes[from - 1]->Type(text + "\r");
      const std::string shown = "(" + std::to_string(from) + ":" + names[from - 1] + ") " + text;
      for (int n = 1; n <= 3; ++n) {
        if (n == from) continue;
        EXPECT_NE(nodes[n - 1]->Line.WaitFor(shown, marks[n - 1], kPromptMs), npos)
            << "node " << n << " did not get \"" << shown << "\" in time";
      }
    }
  }

  for (int n = 1; n <= 3; ++n) EXPECT_EQ(nodes[n - 1]->Quit(), 0) << n;
  // DOT's door ends one way or another (its line gave up, or the hang-up).
  dot.Line.Hangup();
  EXPECT_NE(dot.Door.WaitExit(), -1);
}

}  // namespace
}  // namespace tvx::e2e
