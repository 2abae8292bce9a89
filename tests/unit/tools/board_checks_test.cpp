/*
 * Checks the rules that turn facts gathered about a board's files, directories and settings into
 * lines naming a problem and its fix. No test here touches a disk: GoodBoard makes facts with
 * nothing wrong, a test spoils some of them, and the result of FindBoardProblems or
 * FindSettingsProblems is compared, mostly as the text from ProblemLines. Because the starting
 * board yields no lines, whatever appears comes from the spoiled fact. BoardNotes is checked
 * apart, since its remarks are not problems.
 */
#include "tools/board_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace tvx {
namespace {

// Exists and Regular are set together because a file needs both to pass; a test turns one off to
// reach the message for that state alone.
FileFacts Whole(const std::string& path, int64_t size) {
  FileFacts f;
  f.Path = path;
  f.Exists = f.Regular = true;
  f.Size = size;
  return f;
}

// OthersWrite stays at its default, as a directory that every user may write to is a problem in
// itself.
DirectoryFacts Usable(const std::string& path) {
  DirectoryFacts d;
  d.Path = path;
  d.Exists = d.Directory = d.Writable = true;
  return d;
}

// The base for every test here, so a new check in the code under test needs its good value here
// too, or all the single-fault cases gain an extra line. The log and lock facts are left at their
// defaults, which count as working.
BoardFacts GoodBoard() {
  BoardFacts f;
  f.RaDirectory = "/bbs/";
  f.BoardDirectory = Usable("/bbs/");
  f.TxConfig = Whole("/bbs/TXCONFIG.CFG", 120);
  f.RaConfig = Whole("/bbs/CONFIG.RA", 3186);
  // 99 records of 46 bytes make 4554, the least the door reads; the short case below uses 98 * 46
  // = 4508.
  f.Channel = Whole("/bbs/CHANNEL.CHA", 99 * 46);
  // The directory is held twice: Settings has the form in use and the Stored field the text as the
  // record has it. A missing separator is judged by the stored text, so the two must agree here
  // for the board to pass.
  f.Settings.Chat.ChatDirectory = f.StoredChatDirectory = "/bbs/chat/";
  f.Settings.Ra.TextFilesPath = f.StoredTextFilesPath = "/bbs/txt/";
  f.Settings.Ra.LogFileName = "/bbs/RA.LOG";
  f.ChatDirectory = Usable("/bbs/chat/");
  f.TextFiles = Usable("/bbs/txt/");
  f.DoorFiles.push_back(Whole("/bbs/chat/CHAT.REC", 24));
  return f;
}

TEST(BoardChecksTest, AGoodBoardHasNoProblems) {
  EXPECT_EQ(ProblemLines(FindBoardProblems(GoodBoard())), "");
}

// Each fault alone on an otherwise good board gives exactly its own line.
TEST(BoardChecksTest, EachFaultIsFoundWithItsFix) {
  // One fault and the full text expected for it. The whole line is compared, so a second complaint
  // about the same fault would fail the case too.
  struct Case {
    const char* Name;
    // Changes a fresh GoodBoard in place. Only the fact at fault should be touched: a missing chat
    // directory, for instance, keeps Writable true and must still give the one line about not
    // existing.
    std::function<void(BoardFacts&)> Break;
    std::string Line;
  } cases[] = {
      {"missing TXCONFIG.CFG", [](BoardFacts& f) { f.TxConfig.Exists = false; },
       "problem: TXCONFIG.CFG /bbs/TXCONFIG.CFG is missing. fix: run 'tvxboard write /bbs/'\n"},
      {"short CONFIG.RA", [](BoardFacts& f) { f.RaConfig.Size = 3185; },
       "problem: CONFIG.RA /bbs/CONFIG.RA holds 3185 bytes, fewer than the 3186 the door reads. "
       "fix: run 'tvxboard write /bbs/' (with --replace-ra when the BBS's own is broken)\n"},
      {"short CHANNEL.CHA", [](BoardFacts& f) { f.Channel.Size = 98 * 46; },
       "problem: CHANNEL.CHA /bbs/CHANNEL.CHA holds 4508 bytes, fewer than the 4554 the door "
       "reads. fix: run 'tvxboard write /bbs/'\n"},
      {"CHANNEL.CHA a FIFO", [](BoardFacts& f) { f.Channel.Regular = false; },
       "problem: CHANNEL.CHA /bbs/CHANNEL.CHA is not a regular file. fix: replace it with the "
       "file itself\n"},
      {"no chat directory", [](BoardFacts& f) { f.ChatDirectory.Exists = false; },
       "problem: chat directory /bbs/chat/ does not exist. fix: create it (mkdir -p), or set "
       "chat_directory to one that does\n"},
      {"chat directory read-only", [](BoardFacts& f) { f.ChatDirectory.Writable = false; },
       "problem: chat directory /bbs/chat/ is not writable. fix: let the user the door runs as "
       "write there\n"},
      {"no text files path", [](BoardFacts& f) { f.TextFiles.Directory = false; },
       "problem: text files path /bbs/txt/ does not exist. fix: create it (mkdir -p), or set "
       "text_files_path to one that does\n"},
      {"chat directory without separator",
       [](BoardFacts& f) { f.StoredChatDirectory = "/bbs/chat"; },
       "problem: chat_directory /bbs/chat does not end in its separator. fix: set "
       "chat_directory = /bbs/chat/\n"},
      {"text files path without separator",
       [](BoardFacts& f) { f.StoredTextFilesPath = "/bbs/txt"; },
       "problem: text_files_path /bbs/txt does not end in its separator. fix: set "
       "text_files_path = /bbs/txt/\n"},
      {"relative chat directory",
       [](BoardFacts& f) { f.Settings.Chat.ChatDirectory = f.StoredChatDirectory = "chat/"; },
       "problem: chat_directory 'chat/' is relative: each node would take it from its own "
       "working directory. fix: set chat_directory to an absolute path\n"},
      {"log not appendable",
       [](BoardFacts& f) {
         // The reason is carried as text and appears in brackets in the message, so both fields
         // are set together.
         f.LogAppendable = false;
         f.LogFailure = "Permission denied";
       },
       "problem: the log file '/bbs/RA.LOG' cannot be appended to (Permission denied). fix: set "
       "log_file to a file the door's user may append to\n"},
      {"exchange type refused", [](BoardFacts& f) { f.Settings.Chat.ExchangeType = 2; },
       "problem: exchange_type 2 is refused by the door (DDE Type not supported). fix: set "
       "exchange_type = 0 (mailbox files)\n"},
      {"colour above 255", [](BoardFacts& f) { f.Settings.Chat.WhoListColour = 256; },
       "problem: who_list_colour 256 is above 255. fix: set who_list_colour to a text attribute "
       "from 0 to 255\n"},
      {"locks do not work", [](BoardFacts& f) { f.LocksWork = false; },
       "problem: file locks do not work in the chat directory /bbs/chat/. fix: put the chat "
       "directory on a local file system (or one with working flock)\n"},
      {"RA directory others may write", [](BoardFacts& f) { f.BoardDirectory.OthersWrite = true; },
       "problem: RA directory /bbs/ may be written by every user, who could put files or links "
       "there in place of the board's. fix: chmod o-w /bbs/\n"},
      {"chat directory others may write", [](BoardFacts& f) { f.ChatDirectory.OthersWrite = true; },
       "problem: chat directory /bbs/chat/ may be written by every user, who could put files or "
       "links there in place of the board's. fix: chmod o-w /bbs/chat/\n"},
      {"mailbox a link",
       [](BoardFacts& f) {
         // The link is otherwise a regular, existing file of size 0, so Link by itself must cause
         // the refusal. It is added after CHAT.REC, which stays at index 0.
         FileFacts link = Whole("/bbs/chat/NODE02.MSG", 0);
         link.Link = true;
         f.DoorFiles.push_back(link);
       },
       "problem: /bbs/chat/NODE02.MSG is a symbolic link; the door refuses to use it. fix: remove "
       "the link (rm /bbs/chat/NODE02.MSG)\n"},
      {"CHAT.REC a directory", [](BoardFacts& f) { f.DoorFiles[0].Regular = false; },
       "problem: /bbs/chat/CHAT.REC is not a regular file; the door refuses to use it. fix: "
       "remove it\n"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one fault does not carry over into the next.
    BoardFacts facts = GoodBoard();
    c.Break(facts);
    EXPECT_EQ(ProblemLines(FindBoardProblems(facts)), c.Line) << c.Name;
  }
}

TEST(BoardChecksTest, ARecordThatCannotBeReadIsNotJudgedByItsContents) {
  BoardFacts facts = GoodBoard();
  // Ten bytes is too short to decode, so the settings said to come from this record mean nothing.
  // The bad colour and the missing chat directory set below must therefore stay unreported,
  // leaving one problem where three faults were planted.
  facts.TxConfig.Size = 10;
  facts.Settings.Chat.HelpColour = 999;  // whatever zeros or junk were decoded
  facts.ChatDirectory.Exists = false;
  const std::vector<BoardProblem> problems = FindBoardProblems(facts);
  // Stops the test here if the list is empty, since the next line reads its first element.
  ASSERT_EQ(problems.size(), 1u) << ProblemLines(problems);
  EXPECT_NE(problems[0].What.find("TXCONFIG.CFG"), std::string::npos);
}

// What write refuses is what check would say of the settings themselves; a CONFIG.RA
// that write leaves alone is not held against it.
TEST(BoardChecksTest, WriteRefusesWhatCheckFlagsInTheSettingsItWrites) {
  // The flag says whether CONFIG.RA is to be written as well. With true, its text files path and
  // log file are judged along with the chat settings.
  BoardFacts f = GoodBoard();
  EXPECT_TRUE(FindSettingsProblems(f, true).empty());
  f.Settings.Chat.ChatDirectory = "chat/";
  f.TextFiles.Exists = false;
  f.LogAppendable = false;
  f.LogFailure = "it is a directory";
  // The order is part of the check: chat directory first, then text files path, then log file.
  EXPECT_EQ(ProblemLines(FindSettingsProblems(f, true)),
            "problem: chat_directory 'chat/' is relative: each node would take it from its own "
            "working directory. fix: set chat_directory to an absolute path\n"
            "problem: text files path /bbs/txt/ does not exist. fix: create it (mkdir -p), or "
            "set text_files_path to one that does\n"
            "problem: the log file '/bbs/RA.LOG' cannot be appended to (it is a directory). fix: "
            "set log_file to a file the door's user may append to\n");
  // With CONFIG.RA left alone, the faults in the text files path and log drop out and just the
  // relative chat_directory remains.
  EXPECT_EQ(FindSettingsProblems(f, false).size(), 1u);
}

TEST(BoardChecksTest, CommonMemoryNeedsItsNameInEveryNodesEnvironment) {
  BoardSettings s = GoodBoard().Settings;
  EXPECT_TRUE(BoardNotes(s).empty());
  // Type 3 is accepted by the door, unlike type 2 in the cases above, so it earns a note and not a
  // problem.
  s.Chat.ExchangeType = 3;
  ASSERT_EQ(BoardNotes(s).size(), 1u);
  EXPECT_NE(BoardNotes(s)[0].find("needs TOLVEX_COMMON in every node's environment"),
            std::string::npos);
}

}  // namespace
}  // namespace tvx
