// The sysop's tool on real boards: configuration written, printed and checked, and
// the chat state of running, killed and hand-made nodes shown and mended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "platform/shared_file.h"
#include "records/chat_config.h"
#include "records/dor_info.h"
#include "records/exit_info.h"
#include "records/ra_config.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

// Runs the sysop's command-line tools as separate processes on throwaway boards and judges them by
// exit code, printed text and the bytes they leave in the files. RunProgram does the process work
// and Tool points it at tvxboard. A test that expects a refusal reads the configuration files
// beforehand and compares them whole afterwards, so that even a one-byte write shows. Exit codes
// follow one pattern: 0 for success, 1 for a request that was understood but refused or a board
// with problems, 2 for a command line that makes no sense.
constexpr size_t npos = std::string::npos;

// Exit also stays -1 when the pipes could not be made or a signal ended the program, so a test
// that expects a real exit code fails in those cases too.
struct ToolRun {
  int Exit = -1;  // -1: did not end in time
  std::string Out, Err;
};

// A program with `input` on its standard input.
ToolRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& input = "") {
  ToolRun run;
  // The strings are all in place before their pointers are taken, because a growing vector could
  // move them. execv needs the null pointer at the end of the list.
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  int in[2], out[2], err[2];
  // Close-on-exec shuts the original pipe ends in the child, while the copies dup2 makes on 0, 1
  // and 2 stay open. Without it the program would hold the writing end of its own standard input
  // and never see its end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(argp[0], argp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Settings texts are small: the pipe takes them whole, unless the tool has left
  // already without reading them (as it must when not asked to read standard input).
  if (!input.empty()) {
    ::signal(SIGPIPE, SIG_IGN);
    const ssize_t n = ::write(in[1], input.data(), input.size());
    // Either the whole text went in, or the program had gone and the write failed with EPIPE.
    // SIGPIPE is ignored above, as it would otherwise kill the test itself. A partial write counts
    // as a failure.
    EXPECT_TRUE(n == static_cast<ssize_t>(input.size()) || (n < 0 && errno == EPIPE)) << n;
  }
  ::close(in[1]);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // Both outputs are polled together. Reading one to its end first could hang, with the program
  // blocked on a full pipe that nobody is reading.
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Counts the outputs that have not ended yet; the loop is over when both have, or when the time
  // is up.
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < until) {
    // The 100 ms limit brings a silent program back to the deadline test in the loop's condition.
    if (::poll(p, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event is acted on, not just POLLIN, since the end of a pipe may be reported as a
      // hang-up alone. The read then returns 0.
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(p[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(p[i].fd);
        // poll skips negative descriptors, so an ended output no longer wakes the loop while the
        // other one is still open.
        p[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.Out : run.Err).append(chunk, static_cast<size_t>(n));
      }
    }
  }
  for (pollfd& f : p)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  // An output still open here means the deadline passed. The kill makes sure that the waitpid
  // after it returns.
  if (open > 0) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // A run that was cut off, or ended by a signal, keeps -1. A program that could not be started
  // shows as 127, the child's code after a failed execv.
  if (open == 0 && WIFEXITED(status)) run.Exit = WEXITSTATUS(status);
  return run;
}

// tvxboard with `input` on its standard input (read as settings with --from -).
ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProgram(TVXBOARD_BIN, args, input);
}

// A failed read is not reported here, so a test that needs the file checks its size before
// decoding it, as the next one does.
Bytes FileBytes(const std::string& path) {
  Bytes b;
  ReadFileBytes(path, b);
  return b;
}

TEST(SysopTools, WrittenSettingsAreWhatTheDoorReadsAndPrintRoundTrips) {
  TestBoard board;
  const std::string dir = board.Dir();
  ::unlink((dir + "TXCONFIG.CFG").c_str());
  ::unlink((dir + "CONFIG.RA").c_str());
  ::unlink((dir + "CHANNEL.CHA").c_str());
  // The board's three files are removed first, so what is written comes from these settings, the
  // options and the defaults alone. The first line is a comment that the tool must skip.
  const std::string settings = "# the board\nchat_directory = " + dir +
                               "exchange\nnormal_colour = 31\nhelp_colour = 255\n"
                               "disturb_level = 64000\nsysop_name = Jo Sysop\nhide_sysop = yes\n"
                               "log_style = 1\n";
  // Options and standard input are combined in one write. The two options also cover both
  // spellings: hyphens with the value as the next argument, and underscores with "=".
  ToolRun w =
      Tool({"write", dir, "--from", "-", "--incoming-colour", "142", "--show_logons_level=20"},
           settings);
  ASSERT_EQ(w.Exit, 0) << w.Err;
  EXPECT_TRUE(FileExists(dir + "exchange/")) << "the chat directory is made";

  const Bytes tx = FileBytes(dir + "TXCONFIG.CFG");
  const Bytes ra = FileBytes(dir + "CONFIG.RA");
  ASSERT_EQ(tx.size(), ChatConfig::kSize);
  ASSERT_EQ(ra.size(), RaConfigRecord::kSize);
  // 99 blocks of 46 zero bytes, 4554 in all.
  EXPECT_EQ(FileBytes(dir + "CHANNEL.CHA"), Bytes(99 * 46, 0));
  const ChatConfig chat = ChatConfig::Decode(tx.data());
  // The setting was given without a final slash, and the tool adds it. check reports a directory
  // stored without one as a problem.
  EXPECT_EQ(chat.ChatDirectory, dir + "exchange/");
  EXPECT_EQ(chat.NormalColour, 31);
  EXPECT_EQ(chat.IncomingColour, 142);
  EXPECT_EQ(chat.HelpColour, 255);
  EXPECT_EQ(chat.ShowLogonsLevel, 20);
  // 64000 is above 32767, so it comes back right only if the field is handled as unsigned.
  EXPECT_EQ(chat.DisturbLevel, 64000);
  const RaConfigRecord door = RaConfigRecord::Decode(ra.data());
  EXPECT_EQ(door.SysopName, "Jo Sysop");
  EXPECT_EQ(door.HideSysop, 1);
  EXPECT_EQ(door.LogStyle, 1);
  EXPECT_EQ(door.LogFileName, dir + "RA.LOG") << "a new board's default";
  EXPECT_EQ(door.TextFilesPath, dir);

  // print > file, edit, write < file: only the edit changes.
  ToolRun p = Tool({"print", dir});
  ASSERT_EQ(p.Exit, 0) << p.Err;
  EXPECT_NE(p.Out.find("\nsysop_name = Jo Sysop\n"), npos) << p.Out;
  std::string edited = p.Out;
  // 18 is the length of "normal_colour = 31". The replacement is one character shorter, and the
  // rest of the printed text goes back in as it was.
  edited.replace(edited.find("normal_colour = 31"), 18, "normal_colour = 9");
  ASSERT_EQ(Tool({"write", dir, "--from", "-"}, edited).Exit, 0);
  Bytes expected = tx;
  // The value of normal_colour sits in byte 83. Going from 31 to 9 changes that byte alone, so any
  // other difference means that printing and writing back lost or altered a setting.
  expected[83] = 9;
  EXPECT_EQ(FileBytes(dir + "TXCONFIG.CFG"), expected);
  EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), ra);
  ToolRun again = Tool({"print", dir});
  EXPECT_EQ(again.Out, edited);

  // The door starts on it and logs in the style written.
  board.Files.Chat.ChatDirectory = dir + "exchange/";
  auto ann = StartCaller(board, 1, "ANN");
  if (HasFailure()) return;
  EXPECT_EQ(ann->Quit(), 0);
  // The door could have found this directory only in the TXCONFIG.CFG just written.
  EXPECT_TRUE(FileExists(dir + "exchange/CHAT.REC"));
}

TEST(SysopTools, BadSettingsAreRefusedNamingLineAndKeyAndNothingIsWritten) {
  TestBoard board;
  const std::string dir = board.Dir();
  struct Case {
    std::vector<std::string> Args;
    std::string Input;
    std::string Message;
  } cases[] = {
      {{"write", dir, "--from", "-"},
       "sysop_name = X\nbogus = 1\n",
       "standard input, line 2: unknown key 'bogus'"},
      {{"write", dir, "--from", "-"},
       "\nnormal_colour = 7\nhelp_colour = 300\n",
       "line 3: help_colour: '300' is out of range (0 to 255)"},
      {{"write", dir, "--from", "-"},
       "sysop_name = X\n[section]\n",
       "line 2: '[section]' is not 'key = value'"},
      {{"write", dir, "--exchange-type", "2"}, "", "--exchange_type: exchange_type: '2' is out of"},
      {{"write", dir, "--colour", "2"}, "", "--colour: unknown key 'colour'"},
  };
  // Taken once before the loop, because no case may change either file. Valid settings beside the
  // bad one, such as sysop_name = X, must not get through either.
  const Bytes tx = FileBytes(dir + "TXCONFIG.CFG"), ra = FileBytes(dir + "CONFIG.RA");
  for (const Case& c : cases) {
    ToolRun run = Tool(c.Args, c.Input);
    EXPECT_EQ(run.Exit, 1) << c.Message;
    EXPECT_NE(run.Err.find(c.Message), npos) << run.Err;
    EXPECT_NE(run.Err.find("nothing written"), npos) << run.Err;
    EXPECT_EQ(FileBytes(dir + "TXCONFIG.CFG"), tx) << c.Message;
    EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), ra) << c.Message;
  }

  // A CONFIG.RA of the wrong size is nobody's to overwrite silently.
  ASSERT_TRUE(WriteFileBytes(dir + "CONFIG.RA", Bytes(1000, 1)));
  ToolRun wrong = Tool({"write", dir, "--sysop-name", "Y"});
  EXPECT_EQ(wrong.Exit, 1);
  EXPECT_NE(wrong.Err.find("is not a CONFIG.RA of 3186 bytes; nothing written"), npos) << wrong.Err;
  EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), Bytes(1000, 1));
  // TXCONFIG.CFG is compared as well: a refusal over one file must not leave the other one half of
  // a new configuration.
  EXPECT_EQ(FileBytes(dir + "TXCONFIG.CFG"), tx);
}

TEST(SysopTools, TheBbssOwnConfigIsLeftAloneUnlessAsked) {
  TestBoard board;
  const std::string dir = board.Dir();
  Bytes bbs = board.Files.Ra.Encode();
  bbs[5] = 0x42;  // a field of the BBS's own, outside the door's
  ASSERT_TRUE(WriteFileBytes(dir + "CONFIG.RA", bbs));

  // Settings that leave CONFIG.RA as it is write the door's files only.
  ToolRun same = Tool({"write", dir, "--normal-colour", "3"});
  ASSERT_EQ(same.Exit, 0) << same.Err;
  EXPECT_NE(same.Out.find("CONFIG.RA left as the BBS wrote it"), npos) << same.Out;
  EXPECT_EQ(ChatConfig::Decode(FileBytes(dir + "TXCONFIG.CFG").data()).NormalColour, 3);
  EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), bbs);

  const Bytes tx = FileBytes(dir + "TXCONFIG.CFG");
  // The help colour alone would have been accepted. Asked for together with a change to CONFIG.RA
  // it is refused too, so the write is all or nothing.
  ToolRun refused = Tool({"write", dir, "--sysop-name", "New Name", "--help-colour", "1"});
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_NE(refused.Err.find("--replace-ra"), npos) << refused.Err;
  EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), bbs);
  EXPECT_EQ(FileBytes(dir + "TXCONFIG.CFG"), tx);

  ToolRun asked = Tool({"write", dir, "--replace-ra", "--sysop-name", "New Name"});
  ASSERT_EQ(asked.Exit, 0) << asked.Err;
  const Bytes now = FileBytes(dir + "CONFIG.RA");
  ASSERT_EQ(now.size(), RaConfigRecord::kSize);
  // Replacing builds the file from the door's own fields, so the 0x42 set above is lost and reads
  // 0. This is why the tool wants --replace-ra first.
  EXPECT_EQ(now[5], 0);
  EXPECT_EQ(RaConfigRecord::Decode(now.data()).SysopName, "New Name");
  // The log file was not among the options, so its old value must be carried over into the new
  // file.
  EXPECT_EQ(RaConfigRecord::Decode(now.data()).LogFileName, board.LogPath());
}

TEST(SysopTools, CheckFindsEachProblemOnASmallBrokenBoard) {
  // Changes a copy and writes that, so the board's own Files.Chat keeps its good values.
  auto chatWith = [](TestBoard& b, const std::function<void(ChatConfig&)>& change) {
    ChatConfig f = b.Files.Chat;
    change(f);
    return WriteFileBytes(b.Dir() + "TXCONFIG.CFG", f.Encode());
  };
  // Break does one piece of damage and returns whether that worked. Line is the start of the
  // expected report, with %DIR% standing for the board's directory, which is known only once the
  // case's board exists.
  struct Case {
    const char* Name;
    std::function<bool(TestBoard&)> Break;
    std::string Line;
  } cases[] = {
      {"no TXCONFIG.CFG",
       [](TestBoard& b) { return ::unlink((b.Dir() + "TXCONFIG.CFG").c_str()) == 0; },
       "TXCONFIG.CFG " + std::string("%DIR%TXCONFIG.CFG is missing. fix: run 'tvxboard write")},
      {"short CONFIG.RA",
       [](TestBoard& b) { return ::truncate((b.Dir() + "CONFIG.RA").c_str(), 3000) == 0; },
       "CONFIG.RA %DIR%CONFIG.RA holds 3000 bytes, fewer than the 3186"},
      {"short CHANNEL.CHA",
       [](TestBoard& b) { return ::truncate((b.Dir() + "CHANNEL.CHA").c_str(), 46) == 0; },
       "CHANNEL.CHA %DIR%CHANNEL.CHA holds 46 bytes"},
      {"no chat directory",
       [&](TestBoard& b) {
         return chatWith(b, [&](ChatConfig& f) { f.ChatDirectory = b.Dir() + "gone/"; });
       },
       "chat directory %DIR%gone/ does not exist"},
      {"chat directory without separator",
       [&](TestBoard& b) {
         // Drops the final slash, so "chat/" becomes "chat". The directory itself still exists,
         // which leaves the separator as the only thing to report.
         return chatWith(b, [&](ChatConfig& f) { f.ChatDirectory.pop_back(); });
       },
       "chat_directory %DIR%chat does not end in its separator. fix: set chat_directory = "
       "%DIR%chat/"},
      {"no text files path",
       [](TestBoard& b) {
         // This changes the board's own copy in place, which does no harm because the board is
         // used for this one case only.
         b.Files.Ra.TextFilesPath = b.Dir() + "txt/";
         return WriteFileBytes(b.Dir() + "CONFIG.RA", b.Files.Ra.Encode());
       },
       "text files path %DIR%txt/ does not exist"},
      {"log in a missing directory",
       [](TestBoard& b) {
         b.Files.Ra.LogFileName = b.Dir() + "logs/RA.LOG";
         return WriteFileBytes(b.Dir() + "CONFIG.RA", b.Files.Ra.Encode());
       },
       "the log file '%DIR%logs/RA.LOG' cannot be appended to"},
      {"log a directory",
       [](TestBoard& b) { return ::mkdir((b.Dir() + "RA.LOG").c_str(), 0755) == 0; },
       "the log file '%DIR%RA.LOG' cannot be appended to (it is a directory)"},
      {"exchange type 1",
       [&](TestBoard& b) { return chatWith(b, [](ChatConfig& f) { f.ExchangeType = 1; }); },
       "exchange_type 1 is refused by the door"},
      {"colour 300",
       [&](TestBoard& b) { return chatWith(b, [](ChatConfig& f) { f.NoticeColour = 300; }); },
       "notice_colour 300 is above 255"},
      {"mailbox a link",
       [](TestBoard& b) {
         // The link's target exists, so what is reported must be the link itself and not a file
         // that cannot be found.
         return ::symlink("/etc/passwd", (b.ChatDir() + "NODE04.MSG").c_str()) == 0;
       },
       "%DIR%chat/NODE04.MSG is a symbolic link; the door refuses to use it"},
      {"CHAT.REC a FIFO", [](TestBoard& b) { return ::mkfifo(b.ChatRecPath().c_str(), 0644) == 0; },
       "%DIR%chat/CHAT.REC is not a regular file"},
      {"chat directory every user may write",
       [](TestBoard& b) { return ::chmod(b.ChatDir().c_str(), 0777) == 0; },
       "chat directory %DIR%chat/ may be written by every user, who could put files or links "
       "there in place of the board's. fix: chmod o-w %DIR%chat/"},
      {"RA directory every user may write",
       [](TestBoard& b) { return ::chmod(b.Dir().c_str(), 01777) == 0; },
       "RA directory %DIR% may be written by every user, who could put files or links there in "
       "place of the board's. fix: chmod o-w %DIR%"},
  };
  // A fresh board for each case keeps the problems apart, which the count of exactly one below
  // depends on.
  for (const Case& c : cases) {
    TestBoard board;
    // The untouched board has to pass first, so that a problem found later can only come from
    // Break.
    ToolRun clean = Tool({"check", board.Dir()});
    ASSERT_EQ(clean.Exit, 0) << c.Name << ": " << clean.Out;
    EXPECT_NE(clean.Out.find("no problems found"), npos) << clean.Out;
    ASSERT_TRUE(c.Break(board)) << c.Name;
    ToolRun found = Tool({"check", board.Dir()});
    EXPECT_EQ(found.Exit, 1) << c.Name;
    std::string line = c.Line;
    // 5 is the length of "%DIR%". The loop replaces every occurrence, as some reports name the
    // directory twice, once in the problem and once in the remedy.
    for (size_t at; (at = line.find("%DIR%")) != npos;) line.replace(at, 5, board.Dir());
    // One cause must give one report. A chat directory that is gone, for example, must not also
    // bring complaints about the files that would be in it.
    EXPECT_EQ(CountOf(found.Out, "problem: "), 1u) << c.Name << ":\n" << found.Out;
    EXPECT_NE(found.Out.find("problem: " + line), npos) << c.Name << ":\n" << found.Out;
    EXPECT_NE(found.Out.find(". fix: "), npos) << found.Out;
  }
}

TEST(SysopTools, StateAndMendOnLiveKilledAndProbeNodes) {
  TestBoard board;
  auto annStarted = StartCaller(board, 1, "ANN");
  auto bobStarted = StartCaller(board, 2, "BOB");
  if (HasFailure()) return;
  Node &ann = *annStarted, &bob = *bobStarted;
  ASSERT_NE(ann.Line.WaitFor("(2:BOB) Entering.."), npos);
  // SIGKILL cannot be caught, so the door has no chance to clear its chat record, its USERON.BBS
  // line or its run file. That is the state mend exists for.
  bob.Door.Signal(SIGKILL);
  // A death by signal is reported as 128 plus the signal's number, here 137.
  ASSERT_EQ(bob.Door.WaitExit(), 128 + SIGKILL);

  // Left behind in the dead node's mailbox; and a record written by hand, with no run lock.
  NodeMessage left;
  left.FromNode = 1;
  left.FromName = "ANN";
  left.Text = "for the dead";
  auto leftBytes = left.Encode();
  ASSERT_TRUE(WriteFileBytes(board.MailboxPath(2), Bytes(leftBytes.begin(), leftBytes.end())));
  // Node 5 claims to be in chat but has no run lock, so nothing proves that its door has died.
  // state must say "no lock", and mend must leave the node alone.
  ChatRecord probe;
  probe.ChatState = kInChat;
  probe.Channel = 3;
  ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 5, probe));
  UserOnRecord probeLine;
  probeLine.Name = "PROBE";
  probeLine.Line = 5;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 5, probeLine));

  ToolRun json = Tool({"state", board.Dir(), "--json", "--messages", "2"});
  ASSERT_EQ(json.Exit, 0) << json.Err;
  // The three nodes cover the three answers for a process: running, gone and no lock. The 119
  // mailbox bytes of node 2 are the one encoded message written above.
  for (const std::string& piece :
       {std::string("{\"node\":1,\"chat_state\":\"chat\",\"channel\":1,\"name\":\"ANN\","
                    "\"status\":\"Browsing\",\"baud\":2400,\"process\":\"running\""),
        std::string(
            "{\"node\":2,\"chat_state\":\"chat\",\"channel\":1,\"name\":\"BOB\","
            "\"status\":\"Browsing\",\"baud\":2400,\"process\":\"gone\",\"mailbox_bytes\":119"),
        std::string("{\"node\":5,\"chat_state\":\"chat\",\"channel\":3,\"name\":\"PROBE\""),
        std::string("\"process\":\"no lock\""),
        std::string("\"messages\":{\"node\":2,\"waiting\":[{\"from_node\":1,\"from_name\":\"ANN\","
                    "\"text\":\"for the dead\"}]}")})
    EXPECT_NE(json.Out.find(piece), npos) << piece << "\n" << json.Out;
  // Nodes 3 and 4 hold nothing and are not listed, although node 5's record lies behind theirs.
  EXPECT_EQ(CountOf(json.Out, "{\"node\":"), 4u) << json.Out;  // 1, 2, 5 and the messages' node

  ToolRun table = Tool({"state", board.Dir(), "--messages", "2"});
  ASSERT_EQ(table.Exit, 0) << table.Err;
  EXPECT_NE(table.Out.find("\n2    chat     1   BOB"), npos) << table.Out;
  EXPECT_NE(table.Out.find("gone     119"), npos) << table.Out;
  EXPECT_NE(table.Out.find("Node 2: 1 message waiting\n  (1:ANN) for the dead\n"), npos)
      << table.Out;

  // The records of the live node and of the hand-made one are kept here, to show after the mend
  // that neither changed by a byte.
  const Bytes annRecord = board.ChatRecordBytes(1), annLine = board.UserOnRecordBytes(1);
  const Bytes probeRecord = board.ChatRecordBytes(5), probeUser = board.UserOnRecordBytes(5);
  ToolRun mend = Tool({"mend", board.Dir()});
  ASSERT_EQ(mend.Exit, 0) << mend.Err;
  // The whole output is compared, so a word about node 1 or node 5 would fail the test as well.
  EXPECT_EQ(mend.Out, "node 2: cleared CHAT.REC record, USERON.BBS line, NODE02.MSG\n");
  EXPECT_EQ(board.ChatRecordBytes(2), Bytes(ChatRecord::kSize, 0));
  EXPECT_EQ(board.UserOnRecordBytes(2), Bytes(UserOnRecord::kSize, 0));
  EXPECT_FALSE(FileExists(board.MailboxPath(2)));
  EXPECT_FALSE(FileExists(board.ChatDir() + "NODE02.RUN")) << "cleared, it marks nothing more";
  EXPECT_EQ(board.ChatRecordBytes(1), annRecord);
  EXPECT_EQ(board.UserOnRecordBytes(1), annLine);
  EXPECT_EQ(board.ChatRecordBytes(5), probeRecord);
  EXPECT_EQ(board.UserOnRecordBytes(5), probeUser);
  // A second run finds nothing to do, so mend can be repeated without effect.
  EXPECT_EQ(Tool({"mend", board.Dir()}).Out, "nothing to mend\n");
  // Mended, node 2 holds nothing more and is no longer listed.
  ToolRun after = Tool({"state", board.Dir(), "--json"});
  ASSERT_EQ(after.Exit, 0) << after.Err;
  EXPECT_EQ(after.Out.find("{\"node\":2,"), npos) << after.Out;
  EXPECT_EQ(CountOf(after.Out, "{\"node\":"), 2u) << after.Out;  // 1 and 5

  // The live node chats on, and node 2 starts again.
  auto againStarted = StartCaller(board, 2, "CAL");
  if (HasFailure()) return;
  Node& again = *againStarted;
  // The mark is taken before the line is typed, so the wait can only be met by text that arrives
  // afterwards.
  size_t mark = again.Line.Mark();
  ann.Type("hello\r");
  EXPECT_NE(again.Line.WaitFor("(1:ANN) hello", mark), npos) << again.Line.Text();
  EXPECT_EQ(again.Quit(), 0);
  EXPECT_EQ(ann.Quit(), 0);
}

TEST(SysopTools, HelpAndUsage) {
  ToolRun help = Tool({"--help"});
  EXPECT_EQ(help.Exit, 0);
  for (const char* command : {"write", "print", "check", "state", "mend"})
    EXPECT_NE(help.Out.find(std::string("tvxboard ") + command + " DIR"), npos) << help.Out;
  // Help is given before the board is looked at, so a directory that does not exist is no error
  // here.
  EXPECT_EQ(Tool({"state", "/nonexistent", "--help"}).Exit, 0);
  ToolRun bad = Tool({"frobnicate", "x"});
  EXPECT_EQ(bad.Exit, 2);
  EXPECT_NE(bad.Err.find("unknown command 'frobnicate'"), npos) << bad.Err;
  ToolRun noBoard = Tool({"state", "/nonexistent/board"});
  EXPECT_EQ(noBoard.Exit, 1);
  // The message names the file the tool looked for, so a sysop who gave the wrong directory can
  // see it.
  EXPECT_NE(noBoard.Err.find("/nonexistent/board/TXCONFIG.CFG"), npos) << noBoard.Err;
}

// A slip gets its command's form and where to find the rest, not the whole help.
TEST(SysopTools, AUsageErrorShowsItsCommandsFormOnly) {
  // Form is the usage line expected for the slip: an unknown option, an argument too few or too
  // many, or an option without its value. With no arguments at all it is the form that lays out a
  // board.
  struct Case {
    std::vector<std::string> Args;
    const char* Form;
  } cases[] = {
      {{}, "usage: tvxboard DIR [--force]\n"},
      {{"state", "/tmp", "--bogus"}, "usage: tvxboard state DIR [--json] [--messages N]\n"},
      {{"state"}, "usage: tvxboard state DIR [--json] [--messages N]\n"},
      {{"caller", "/tmp", "3"}, "usage: tvxboard caller DIR NODE NAME [--door32] [--on-board]\n"},
      {{"print", "/tmp", "extra"}, "usage: tvxboard print DIR\n"},
      {{"write", "/tmp", "--normal-colour"}, "usage: tvxboard write DIR [--replace-ra]"},
  };
  for (const Case& c : cases) {
    ToolRun run = Tool(c.Args);
    EXPECT_EQ(run.Exit, 2) << c.Form;
    EXPECT_NE(run.Err.find(c.Form), npos) << run.Err;
    EXPECT_NE(run.Err.find("Try 'tvxboard --help' for more.\n"), npos) << run.Err;
    // One usage line only. The text looked for in the next check belongs to the full help, so
    // finding it would mean that everything had been printed.
    EXPECT_EQ(CountOf(run.Err, "usage:"), 1u) << run.Err;
    EXPECT_EQ(run.Err.find("mend    clears"), npos) << "the whole help: " << run.Err;
  }
}

// A path with a typo is not laid out whole: only its last directory is made, where its
// parent is.
TEST(SysopTools, OnlyTheLastDirectoryOfABoardsPathIsMade) {
  TestBoard board;
  // Three levels that do not exist. Making only the last one is impossible, so the tool has to
  // refuse.
  const std::string typo = board.Dir() + "no/such/board";
  struct Case {
    std::vector<std::string> Args;
    // The parent depends on what is to be made. For a board it is the directory above, no/such;
    // for a caller it is the board itself, no/such/board, because the node's directory goes inside
    // it.
    std::string Parent;  // named as missing
  } cases[] = {
      {{typo}, "no/such"},
      {{"write", typo}, "no/such"},
      {{"caller", typo, "3", "ANN"}, "no/such/board"},  // a caller's node goes in a board
  };
  for (const Case& c : cases) {
    ToolRun run = Tool(c.Args);
    EXPECT_EQ(run.Exit, 1) << c.Args[0];
    EXPECT_NE(run.Err.find("cannot create "), npos) << run.Err;
    EXPECT_NE(run.Err.find(board.Dir() + c.Parent + " is not a directory"), npos) << run.Err;
    // Not even the first level may be left behind by a refused run.
    EXPECT_FALSE(FileExists(board.Dir() + "no")) << c.Args[0];
  }
  // Here just one level is new, so the board is made, along with the chat directory inside it. The
  // caller's node3 directory then follows in the same way.
  ToolRun made = Tool({board.Dir() + "fresh"});
  ASSERT_EQ(made.Exit, 0) << made.Err;
  EXPECT_TRUE(FileExists(board.Dir() + "fresh/chat/"));
  ASSERT_EQ(Tool({"caller", board.Dir() + "fresh", "3", "ANN"}).Exit, 0);
  EXPECT_TRUE(FileExists(board.Dir() + "fresh/node3/EXITINFO.BBS"));
}

// A board already there is the sysop's: laid out anew only when asked, and a CONFIG.RA
// the BBS wrote not even then.
TEST(SysopTools, InitNeverOverwritesABoardNorTheBbssConfig) {
  TestBoard board;
  const std::string dir = board.Dir();
  // Colour 3 marks this board as one the sysop has changed. A new layout would put it back to 7,
  // which is how the forced runs are recognised below.
  ASSERT_EQ(Tool({"write", dir, "--normal-colour", "3"}).Exit, 0);
  const Bytes tx = FileBytes(dir + "TXCONFIG.CFG"), ra = FileBytes(dir + "CONFIG.RA");
  // A bare directory and the init command are two ways to ask for the same thing, and both must
  // refuse.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{dir}, std::vector<std::string>{"init", dir}}) {
    ToolRun run = Tool(args);
    EXPECT_EQ(run.Exit, 1) << run.Out;
    EXPECT_NE(run.Err.find("a board is already there (" + dir + "TXCONFIG.CFG, "), npos) << run.Err;
    EXPECT_NE(run.Err.find("nothing written"), npos) << run.Err;
    EXPECT_EQ(FileBytes(dir + "TXCONFIG.CFG"), tx);
    EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), ra);
  }
  Bytes bbs = ra;
  bbs[5] = 0x42;  // a field of the BBS's own
  ASSERT_TRUE(WriteFileBytes(dir + "CONFIG.RA", bbs));
  // --force is tried both before and after the directory, as its place must not matter.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--force", dir},
                                               std::vector<std::string>{"init", dir, "--force"}}) {
    ToolRun run = Tool(args);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Out.find("CONFIG.RA left as the BBS wrote it"), npos) << run.Out;
    // The door's file is laid out anew, with the colour back from 3 to 7, while the BBS's file
    // with its 0x42 stays as it is even under --force.
    EXPECT_EQ(ChatConfig::Decode(FileBytes(dir + "TXCONFIG.CFG").data()).NormalColour, 7);
    EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), bbs);
  }
  // The door's own CONFIG.RA is laid out anew with the rest.
  ASSERT_TRUE(WriteFileBytes(dir + "CONFIG.RA", ra));
  ASSERT_EQ(Tool({dir, "--force"}).Exit, 0);
  // Without the BBS's byte the file holds nothing but the door's own fields, so --force may
  // replace it, and the default sysop name appears.
  EXPECT_EQ(RaConfigRecord::Decode(FileBytes(dir + "CONFIG.RA").data()).SysopName, "Demo Sysop");
  ToolRun fresh = Tool({dir + "second"});
  ASSERT_EQ(fresh.Exit, 0) << fresh.Err;
  EXPECT_TRUE(FileExists(dir + "second/CHANNEL.CHA"));
}

TEST(SysopTools, WriteNamesEveryBadLineAndRefusesWhatCheckWouldFlag) {
  TestBoard board;
  const std::string dir = board.Dir();
  // Standard input is read only when asked, whatever is on it.
  ToolRun unasked = Tool({"write", dir, "--normal-colour", "4"}, "normal_colour = 9\njunk\n");
  ASSERT_EQ(unasked.Exit, 0) << unasked.Err;
  // 4 from the option, not the 9 waiting on standard input. The junk line there did not fail the
  // run either, so the input was not read at all.
  EXPECT_EQ(ChatConfig::Decode(FileBytes(dir + "TXCONFIG.CFG").data()).NormalColour, 4);

  const Bytes tx = FileBytes(dir + "TXCONFIG.CFG"), ra = FileBytes(dir + "CONFIG.RA");
  // Messages lists every fault that one run must report. The first case has three bad lines around
  // a good one, and a bad option on top; stopping at the first fault would hide the other three.
  struct Case {
    std::vector<std::string> Args;
    std::string Input;
    std::vector<std::string> Messages;
  } cases[] = {
      {{"write", dir, "--from", "-", "--colour", "2"},
       "bogus = 1\nsysop_name = Jo\nhelp_colour = 300\n[x]\n",
       {"standard input, line 1: unknown key 'bogus'",
        "standard input, line 3: help_colour: '300' is out of range",
        "standard input, line 4: '[x]' is not 'key = value'", "--colour: unknown key 'colour'"}},
      {{"write", dir, "--chat-directory", "chat/"}, "", {"chat_directory 'chat/' is relative"}},
      {{"write", dir, "--text-files-path", dir + "txt/"},
       "",
       {"text files path " + dir + "txt/ does not exist"}},
      {{"write", dir, "--log-file", dir + "logs/RA.LOG"},
       "",
       {"the log file '" + dir + "logs/RA.LOG' cannot be appended to"}},
  };
  for (const Case& c : cases) {
    ToolRun run = Tool(c.Args, c.Input);
    EXPECT_EQ(run.Exit, 1) << c.Messages[0];
    for (const std::string& message : c.Messages)
      EXPECT_NE(run.Err.find(message), npos) << message << "\n" << run.Err;
    // One line for each fault and one more: five for the first case with its four faults. A higher
    // count would mean that the good line or a knock-on error had been reported too.
    EXPECT_EQ(CountOf(run.Err, "tvxboard: "), c.Messages.size() + 1) << run.Err;
    EXPECT_NE(run.Err.find("nothing written"), npos) << run.Err;
    EXPECT_EQ(FileBytes(dir + "TXCONFIG.CFG"), tx) << c.Messages[0];
    EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), ra) << c.Messages[0];
    // Trying whether the log can be written must not create the directory it would need.
    EXPECT_FALSE(FileExists(dir + "logs"));
  }
  // In a CONFIG.RA the BBS keeps, and write leaves alone, it is said plainly.
  RaConfigRecord bbsFields = board.Files.Ra;
  bbsFields.TextFilesPath = dir + "txt/";
  Bytes bbs = bbsFields.Encode();
  bbs[5] = 0x42;
  ASSERT_TRUE(WriteFileBytes(dir + "CONFIG.RA", bbs));
  // The same bad path was refused above when it was part of the settings given. Here it sits in a
  // file that this write does not touch, so the write goes through and only warns.
  ToolRun kept = Tool({"write", dir, "--normal-colour", "5"});
  ASSERT_EQ(kept.Exit, 0) << kept.Err;
  EXPECT_NE(kept.Err.find("warning: in the BBS's CONFIG.RA: text files path " + dir +
                          "txt/ does not exist"),
            npos)
      << kept.Err;
  EXPECT_EQ(FileBytes(dir + "CONFIG.RA"), bbs);
}

TEST(SysopTools, CheckSaysCommonMemoryNeedsItsNameInTheDoorsEnvironment) {
  TestBoard board;
  ASSERT_EQ(Tool({"write", board.Dir(), "--exchange-type", "3"}).Exit, 0);
  ToolRun run = Tool({"check", board.Dir()});
  // A note is not a problem: the exit code stays 0 and the closing line still says that none were
  // found.
  EXPECT_EQ(run.Exit, 0) << run.Out;
  EXPECT_NE(run.Out.find("no problems found"), npos) << run.Out;
  EXPECT_NE(run.Out.find("note: exchange_type 3 (common memory) needs TOLVEX_COMMON in every "
                         "node's environment"),
            npos)
      << run.Out;
}

// A demo caller's drop files, read back by the door's own decoders.
TEST(SysopTools, CallerWritesTheDropFilesABoardLeaves) {
  TestBoard board;
  const std::string dir = board.Dir();
  ToolRun run = Tool({"caller", dir, "2", "Ann Lee", "--on-board"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  Bytes bytes = FileBytes(dir + "node2/EXITINFO.BBS");
  ASSERT_EQ(bytes.size(), ExitInfoRecord::kSize);
  ExitInfoRecord exitInfo;
  // The size was asserted first, so this copy cannot run past the end of the record's array.
  std::copy(bytes.begin(), bytes.end(), exitInfo.Bytes.begin());
  EXPECT_EQ(exitInfo.UserName(), "Ann Lee");
  EXPECT_EQ(exitInfo.Baud(), 2400);
  const std::string dorInfo = ReadTextFile(dir + "node2/DORINFO1.DEF");
  EXPECT_EQ(FossilPortFromDorInfo(DorInfoPortLine(dorInfo)), 0) << dorInfo;
  std::vector<UserOnRecord> lines = ReadUserOn(dir + "USERON.BBS");
  // Node 2's line is the second record, so a first one with an empty name has to be written in
  // front of it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Name, "");
  EXPECT_EQ(lines[1].Name, "Ann Lee");
  EXPECT_EQ(lines[1].Line, 2);

  ASSERT_EQ(Tool({"caller", dir, "3", "Bob", "--door32"}).Exit, 0);
  const std::string door32 = ReadTextFile(dir + "node3/DOOR32.SYS");
  // Compared with the text the shared encoder makes, and then parsed again, so both writing and
  // reading are covered.
  EXPECT_EQ(door32, DemoDoor32("Bob", 3).Encode());
  const Door32Info d = ParseDoor32(door32);
  EXPECT_EQ(d.CommType, 0);
  EXPECT_EQ(d.CallerName(), "Bob");
  EXPECT_EQ(d.Node, 3);
  // With --door32 the caller gets that drop file in place of EXITINFO.BBS, not beside it.
  EXPECT_FALSE(FileExists(dir + "node3/EXITINFO.BBS"));
  EXPECT_EQ(ReadUserOn(dir + "USERON.BBS").size(), 2u) << "only --on-board writes a line";

  // Node numbers start at 1, so 0 is a usage error, just like a name left out or an option that
  // does not exist.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"caller", dir, "0", "Ann"},
                                              {"caller", dir, "2"},
                                              {"caller", dir, "2", "Ann", "--loud"}})
    EXPECT_EQ(Tool(bad).Exit, 2) << bad[2];
}

// A drop file planted as another user's link to somebody else's file: the caller's drop
// file is refused there, and the file it names is neither written nor emptied.
TEST(SysopTools, CallerNeverEmptiesAFileThroughAnotherUsersLink) {
  // Only root may give a link to another user, so the test is skipped for anyone else.
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  TestBoard board;
  const std::string dir = board.Dir();
  ASSERT_TRUE(MakeDirectories(dir + "node4"));
  const std::string victim = dir + "victim", planted = dir + "node4/DOOR32.SYS";
  ASSERT_TRUE(WriteTextFile(victim, "precious\n"));
  ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it and change the file it
  // points to.
  ASSERT_EQ(::lchown(planted.c_str(), 4242, 4242), 0);
  ToolRun run = Tool({"caller", dir, "4", "Cy", "--door32"});
  EXPECT_NE(run.Exit, 0) << run.Out << run.Err;
  // The exit code alone would not be enough: a program could empty the file while opening it and
  // report an error only afterwards.
  EXPECT_EQ(ReadTextFile(victim), "precious\n");
}

// What the link's run needs of the machine is checked by --check and before the run,
// each fault named with its key, and the run ends with a code tvxlink(1) lists.
TEST(SysopTools, LinkCheckNamesTheDirectoriesAndLogTheRunNeeds) {
  TestBoard board;
  const std::string settings = board.Dir() + "link.cfg";
  // Writes a link configuration in which only the two directories and the log file vary. The
  // stream is a temporary, closed at the end of the statement, so the file is complete before the
  // program reads it.
  auto write = [&](const std::string& ra, const std::string& chat, const std::string& log) {
    std::ofstream(settings) << "ra_directory = " << ra << "\nchat_directory = " << chat
                            << "\nserver = 127.0.0.1:1\nnick = board\nlog_file = " << log
                            << "\nirc_channel = #retro\nnode = 9\n";
  };
  write(board.Dir(), board.ChatDir(), board.Dir() + "LINK.LOG");
  ToolRun good = RunProgram(TVXLINK_BIN, {"--check", settings});
  EXPECT_EQ(good.Exit, 0) << good.Err;
  EXPECT_NE(good.Out.find(": good, 1 linked channel(s)"), npos) << good.Out;
  EXPECT_FALSE(FileExists(board.Dir() + "LINK.LOG")) << "a check makes nothing";

  // An ordinary file where the chat directory should be: the path exists, so this is a different
  // fault from the two paths that lead nowhere.
  ASSERT_TRUE(WriteFileBytes(board.Dir() + "plain", Bytes{'x'}));
  write(board.Dir() + "nonexistent", board.Dir() + "plain", board.Dir() + "no/such/LINK.LOG");
  // The same faults must stop a real run as well as a check, and with the same messages.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", settings}, std::vector<std::string>{settings}}) {
    ToolRun bad = RunProgram(TVXLINK_BIN, args);
    EXPECT_EQ(bad.Exit, 1) << args[0] << bad.Err;
    EXPECT_EQ(bad.Out.find("good"), npos) << bad.Out;
    // All three faults are expected from a single run. The paths were given without a final slash
    // but are named with one, and for the log file it is the directory that is named.
    for (const std::string& says :
         {"ra_directory: " + board.Dir() + "nonexistent/: No such file or directory",
          "chat_directory: " + board.Dir() + "plain/: ",
          "log_file: " + board.Dir() + "no/such/: No such file or directory"})
      EXPECT_NE(bad.Err.find(says), npos) << says << "\n" << bad.Err;
  }
}

}  // namespace
}  // namespace tvx::e2e
