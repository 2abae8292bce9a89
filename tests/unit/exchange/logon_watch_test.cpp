/*
 * Checks how changes in USERON.BBS become logon and logoff lines. A test writes the board file and
 * calls WatchLogons, which compares it with the upper-cased names in LogonSnapshot, prints the
 * differences through io_ and brings the snapshot up to date. Because the snapshot carries over,
 * each call reports only what changed since the one before. The last test calls LogonAnnouncements
 * directly, with a snapshot of its own.
 */
#include "exchange/logon_watch.h"

#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace tvx {
namespace {

class LogonWatchTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    WriteChatRec({{}});
  }

  NodeTables tables_{self_, io_};
  LogonWatch watch_{tables_, io_};
};

TEST_F(LogonWatchTest, FreshSnapshotHoldsTheUpperCasedNamesAndAnnouncesNothing) {
  // A slot past the board's three lines: taking a snapshot must blank it too, or the stale name
  // would later count as a logoff.
  watch_.LogonSnapshot[50] = "LEFT OVER";
  WriteUserOn({User("Ann Lee", 1), User("", 0), User("bob ray", 3)});
  watch_.TakeLogonSnapshot();
  EXPECT_EQ(watch_.LogonSnapshot[1], "ANN LEE");
  EXPECT_EQ(watch_.LogonSnapshot[2], "");
  EXPECT_EQ(watch_.LogonSnapshot[3], "BOB RAY");
  EXPECT_EQ(watch_.LogonSnapshot[50], "");
  watch_.WatchLogons("Sam Sysop", true);
  EXPECT_EQ(line_.TakeSent(), "");
}

struct Pass {
  const char* what;
  std::vector<UserOnRecord> board;  // USERON.BBS, lines 1, 2, ...
  std::string sysopName;
  bool hideSysop;
  std::vector<std::string> announced;
};

TEST_F(LogonWatchTest, PassesThroughChangesOfTheBoard) {
  // Fills an empty line so that later records keep their position in the file.
  const UserOnRecord nobody = User("", 0);
  const std::vector<Pass> passes = {
      {"logon, name as written",
       {User("Ann Lee", 1), nobody, User("Bob Ray", 3)},
       "",
       false,
       {"Ann Lee has just logged onto line [1]", "Bob Ray has just logged onto line [3]"}},
      {"no change", {User("Ann Lee", 1), nobody, User("Bob Ray", 3)}, "", false, {}},
      {"logoff, name as seen",
       {User("Ann Lee", 1), nobody, nobody},
       "",
       false,
       {"BOB RAY has just logged off line [3]"}},
      {"one caller replaced by another",
       {User("Dee Fox", 1), nobody, nobody},
       "",
       false,
       {"Dee Fox has just logged onto line [1]"}},
      {"hidden sysop logs on", {User("Dee Fox", 1), User("Sam Sysop", 2)}, "SAM sysop", true, {}},
      {"hidden sysop's logoff is announced",
       {User("Dee Fox", 1), nobody},
       "Sam Sysop",
       true,
       {"SAM SYSOP has just logged off line [2]"}},
      {"sysop shown when not hidden",
       {User("Dee Fox", 1), User("Sam Sysop", 2)},
       "Sam Sysop",
       false,
       {"Sam Sysop has just logged onto line [2]"}},
      {"an empty sysop name hides no logoff",
       {nobody, User("Sam Sysop", 2)},
       "",
       true,
       {"DEE FOX has just logged off line [1]"}},
      {"a name on the wrong line is the logoff of what was there: nobody",
       {nobody, User("Sam Sysop", 2), User("Ghost", 9)},
       "",
       false,
       {" has just logged off line [3]"}},
      {"the board file shrank",
       {nobody},
       "",
       false,
       {"SAM SYSOP has just logged off line [2]", "GHOST has just logged off line [3]"}},
      {"then grows again",
       {nobody, nobody, nobody, User("Eve", 4)},
       "",
       false,
       {"Eve has just logged onto line [4]"}},
      {"the hidden sysop is known with other blanks",
       {nobody, nobody, nobody, User("Eve", 4), User(" sam  SYSOP", 5)},
       "Sam Sysop",
       true,
       {}},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.what);
    WriteUserOn(pass.board);
    watch_.WatchLogons(pass.sysopName, pass.hideSysop);
    // SentLines also empties the fake line, so each row sees only its own announcements.
    EXPECT_EQ(SentLines(), pass.announced);
  }
}

TEST_F(LogonWatchTest, AnnouncementsShowInTheCurrentColour) {
  // With no FOSSIL and local mode on, the announcement is checked on the local screen, where the
  // colour of a cell can be read.
  io_.FossilPresent = false;
  modes_.LocalMode = true;
  io_.TextColour = 13;
  WriteUserOn({User("Ann Lee", 1)});
  watch_.WatchLogons("", false);
  EXPECT_EQ(ScreenRow(1), "Ann Lee has just logged onto line [1]");
  EXPECT_EQ(screen_.Cell(1, 1).Attr, 13);
  EXPECT_EQ(io_.TextColour, 13);
}

TEST_F(LogonWatchTest, AnnouncementsUpdateTheSnapshotEvenWhenLeftOut) {
  std::array<std::string, kMaxNodes + 1> snapshot{};
  snapshot[2] = "BOB RAY";
  WriteUserOn({User("Ann Lee", 1), User("Sam Sysop", 2)});
  // LogonAnnouncements works from the tables as loaded, so the file must be read first; the tests
  // that use WatchLogons need no such call.
  tables_.ReloadNodeTables();
  EXPECT_EQ(LogonAnnouncements(snapshot, tables_, "Sam Sysop", true),
            (std::vector<std::string>{"Ann Lee has just logged onto line [1]"}));
  EXPECT_EQ(snapshot[1], "ANN LEE");
  EXPECT_EQ(snapshot[2], "SAM SYSOP");
  // The hidden logon was still stored, so a second look finds no difference.
  EXPECT_TRUE(LogonAnnouncements(snapshot, tables_, "Sam Sysop", true).empty());
}

}  // namespace
}  // namespace tvx
