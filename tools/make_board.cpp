// tvxboard: the sysop's tool for a board's configuration and chat state. The bare
// form `tvxboard DIR` lays out a small demo board, as the demos and tests use it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "doorio/foreign_text.h"
#include "exchange/channel_history.h"
#include "exchange/channel_topics.h"
#include "exchange/node_tables.h"
#include "platform/program_version.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"
#include "tools/board_checks.h"
#include "tools/board_probe.h"
#include "tools/board_settings.h"
#include "tools/board_state.h"
#include "tools/board_writer.h"

namespace {

using namespace tvx;

// Turns one command line into one action on a board directory. main picks the command, and its
// handler returns the exit code: 0 when the work is done, 1 when it failed or check found
// problems, 2 for a mistake in the arguments. write goes in stages: the present records are the
// base, the request is laid over them, the faults are collected, and only then are files changed,
// under a lock. state, mend, topic and history need only TXCONFIG.CFG, since it names the chat
// directory they work in. This text is data too: UsageError cuts a command's form out of its
// leading lines, so their layout matters.
const char kUsage[] =
    "usage: tvxboard DIR [--force]       lay out a small demo board in DIR\n"
    "       tvxboard init DIR [--force]  the same\n"
    "       tvxboard write DIR [--replace-ra] [--from FILE|-] [--KEY VALUE]...\n"
    "       tvxboard print DIR\n"
    "       tvxboard check DIR\n"
    "       tvxboard state DIR [--json] [--messages N]\n"
    "       tvxboard mend DIR\n"
    "       tvxboard caller DIR NODE NAME [--door32] [--on-board]\n"
    "       tvxboard topic DIR [CHANNEL [TEXT...]]\n"
    "       tvxboard history DIR clear [CHANNEL]\n"
    "       tvxboard --help | --version\n"
    "DIR is the board's RA directory, where TXCONFIG.CFG, CONFIG.RA and CHANNEL.CHA lie.\n"
    "Also installed as tvxsetup, the setup program the door's messages name.\n"
    "\n"
    "init    writes the three files of a new board; a board already there is left as it\n"
    "        is unless --force, and a CONFIG.RA the BBS wrote is never touched.\n"
    "write   writes TXCONFIG.CFG, CONFIG.RA and CHANNEL.CHA from settings: the board's\n"
    "        present ones, then `key = value` lines from FILE (- for standard input), then\n"
    "        --KEY VALUE options. Every bad line is named and nothing is written; so is\n"
    "        a relative chat directory, a missing text files path or a log the door could\n"
    "        not append to. A CONFIG.RA holding more than the door's fields (the BBS's\n"
    "        own) is left alone unless --replace-ra.\n"
    "print   prints the board's settings in the form write reads.\n"
    "check   reports, one line each with its fix, what would make the door fail;\n"
    "        exit 0 when nothing is wrong.\n"
    "state   shows each node's chat record, board line, process and mailbox sizes;\n"
    "        --json for scripts, --messages N decodes node N's waiting messages.\n"
    "mend    clears the chat records, board lines and mailboxes of nodes that died,\n"
    "        under the door's locks; live nodes are never touched.\n"
    "caller  writes the drop files a board leaves for a demo caller NAME on node NODE in\n"
    "        DIR/nodeNODE/: EXITINFO.BBS and DORINFO1.DEF, or with --door32 a DOOR32.SYS\n"
    "        of a local logon; --on-board also puts the caller on the node's line of\n"
    "        USERON.BBS, as the BBS does before it starts a door.\n"
    "topic   sets channel CHANNEL's topic to TEXT, or clears it without TEXT; without\n"
    "        CHANNEL lists the channels' topics.\n"
    "history clear removes the last lines kept for callers entering a channel\n"
    "        (CHANnn.HST in the chat directory): of CHANNEL 1-99, or of every channel.\n";

// A slip gets the form of its own command and a pointer to the rest, not the whole help.
// `command` "" is the bare form (tvxboard DIR).
int UsageError(const std::string& why, const std::string& command) {
  // The trailing space ends the match on a whole word. The bare form is looked up as "tvxboard DIR
  // ", since its line has DIR where the others have a command.
  const std::string usage(kUsage), wanted = "tvxboard " + (command.empty() ? "DIR" : command) + " ";
  std::string form;
  // A newline at the start of a line is the empty line that closes the list of forms, so the
  // descriptions below it are not searched. That empty line must stay in kUsage.
  for (size_t at = 0; at < usage.size() && usage[at] != '\n';) {
    const size_t end = usage.find('\n', at);
    std::string line = usage.substr(at, end - at);
    at = end + 1;
    const size_t name = line.find("tvxboard ");
    if (name == std::string::npos || line.compare(name, wanted.size(), wanted) != 0) continue;
    // A form and its description are parted by at least two spaces, so a form may hold only single
    // ones. The search starts at the name, past the line's indent. For init it leaves "tvxboard
    // init DIR [--force]"; a line with no such gap is kept whole.
    const size_t gap = line.find("  ", name);  // the bare form's line says what it does
    form += "usage: " + line.substr(name, gap == std::string::npos ? gap : gap - name) + "\n";
  }
  std::fprintf(stderr, "tvxboard: %s\n%sTry 'tvxboard --help' for more.\n", why.c_str(),
               form.c_str());
  // 2 tells a script that the command line was wrong, as against 1 from Fail for work that could
  // not be done.
  return 2;
}

// Returns the exit code so that a handler can report and leave in one statement, `return
// Fail(...)`.
int Fail(const std::string& why) {
  std::fprintf(stderr, "tvxboard: %s\n", why.c_str());
  return 1;
}

// The door may run elsewhere, so the board's paths are absolute and end in "/".
std::string BoardDirectory(std::string dir) {
  char real[PATH_MAX];
  // realpath resolves only what exists; for anything else the path stays as given, possibly
  // relative. That is why LayOutDemo and WriteBoard make the directory before they call this.
  if (realpath(dir.c_str(), real) != nullptr) dir = real;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Only the last directory of a path is made, and only where its parent is: a typo higher
// up is named, not laid out (as root it would be made anywhere).
bool MakeLastDirectory(const std::string& path, std::string& why) {
  // Trailing slashes must go before the parent is cut off: "/b/demo/" would otherwise give
  // "/b/demo" as its own parent. The size test in the loop keeps "/" itself from becoming empty.
  std::string dir = DosPath(path);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = "cannot create " + dir + ": something else is there";
    return false;
  }
  // The parent is "." for "demo", "/" for "/demo" and "/b" for "/b/demo".
  const size_t slash = dir.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? "/"
                                                        : dir.substr(0, slash);
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "cannot create " + dir + ": " + parent +
          " is not a directory (only the last directory of a path is made)";
    return false;
  }
  // EEXIST counts as success because another process may have made the directory since the stat
  // above.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    why = "cannot create " + dir + ": " + SystemErrorText(errno);
    return false;
  }
  return true;
}

// A CONFIG.RA with anything besides the door's fields is the BBS's own.
bool OnlyDoorFields(const Bytes& record);

// Refuses a board that is already there unless forced, and even then keeps a CONFIG.RA that is not
// purely the door's. DIR itself may be made before a refusal, since its absolute path can be had
// only once it exists.
int LayOutDemo(const std::string& given, bool force) {
  std::string why;
  if (!MakeLastDirectory(given, why)) return Fail(why);
  const std::string dir = BoardDirectory(given);
  BoardFiles board = BoardIn(dir);
  board.Ra.SysopName = "Demo Sysop";
  board.Ra.LogStyle = 0;
  // Checked before anything is encoded: a chat directory of 81 characters or a log path of 80 is
  // refused rather than put in a record.
  if (board.Chat.ChatDirectory.size() > 80 || board.Ra.LogFileName.size() > 79)
    return Fail(dir + " is too long a path for the board's records");
  const std::string txPath = TxConfigPath(dir), raPath = RaConfigPath(dir),
                    channelPath = ChannelPath(dir);
  // Collects every file found, so that the refusal names them all and not just the first.
  std::string there;
  for (const std::string& path : {txPath, raPath, channelPath})
    if (FileExists(path)) there += (there.empty() ? "" : ", ") + path;
  if (!there.empty() && !force)
    return Fail("a board is already there (" + there +
                "); nothing written. 'tvxboard write' changes its settings; --force lays it out "
                "anew");
  // Not even --force overwrites what the BBS wrote.
  Bytes ra;
  // Doubt counts as the BBS's: a file that cannot be read or has another size than the record is
  // kept as well. A missing CONFIG.RA gives false and is therefore written.
  const bool bbsConfig =
      FileExists(raPath) &&
      (!ReadFileBytes(raPath, ra) || ra.size() != RaConfigRecord::kSize || !OnlyDoorFields(ra));
  if (!MakeLastDirectory(board.Chat.ChatDirectory, why)) return Fail(why);
  // The files are written in this order and the first failure ends the chain, so the ones after it
  // are not attempted.
  if (!WriteFileBytes(txPath, board.Chat.Encode()) ||
      (!bbsConfig && !WriteFileBytes(raPath, board.Ra.Encode())) ||
      !WriteFileBytes(channelPath, ChannelFileBytes()))
    return Fail("cannot write the board's files in " + dir);
  std::printf("Demo board laid out in %s%s\n", dir.c_str(),
              bbsConfig ? " (CONFIG.RA left as the BBS wrote it)" : "");
  return 0;
}

// The record at the head of a file; false with a reason when it is missing or short.
bool ReadRecord(const std::string& path, size_t size, Bytes& out, std::string& why) {
  // A file longer than the record is accepted and only its first `size` bytes are handed on, so
  // callers may decode `out` without checking its length again. On failure `out` is left as it
  // was.
  Bytes all;
  if (!ReadFileBytes(path, all)) {
    why = path + ": " + SystemErrorText(errno);
    return false;
  }
  if (all.size() < size) {
    why = path + " holds " + std::to_string(all.size()) + " bytes, fewer than its record of " +
          std::to_string(size);
    return false;
  }
  out.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
  return true;
}

// Under the door's deny-all lock, so no node reads it half written.
bool WriteLocked(const std::string& path, const Bytes& bytes, std::string& why) {
  SharedFile file;
  // The lock is taken before the file is emptied, so the moment when it holds nothing falls inside
  // the lock. Truncating also removes the tail of a longer old file, which writing at offset 0
  // alone would leave behind.
  if (file.OpenOrCreate(path, FileAccess::Write, FileShare::DenyAll) != kDosOk ||
      !file.Truncate(0) || !file.WriteAt(0, bytes.data(), bytes.size())) {
    why = file.FailureText();
    return false;
  }
  return true;
}

// Finds the door's bytes by encoding a record whose fields are all filled with non-zero values: a
// byte still zero in that mask lies outside them. A field added to RaConfigRecord must be filled
// here too, or a board using it would be taken for the BBS's own.
bool OnlyDoorFields(const Bytes& record) {
  RaConfigRecord full;
  // The strings fill their fields to the full width; a shorter one would leave zeros in the mask
  // and make the end of a long path look foreign.
  full.TextFilesPath = std::string(79, 'x');
  full.SysopName = std::string(35, 'x');
  full.LogFileName = std::string(79, 'x');
  full.HideSysop = 0xFF;
  full.LogStyle = 0xFF;
  const Bytes mask = full.Encode();
  // With mask 0 and record 5 the byte is foreign and the answer is false; with mask 'x' any record
  // byte passes. A record of zeros holds nothing foreign and gives true.
  for (size_t i = 0; i < record.size() && i < mask.size(); ++i)
    if (mask[i] == 0 && record[i] != 0) return false;
  return true;
}

// Reads until fread returns 0. The stream stays the caller's to close, which lets standard input
// and an opened file share this.
std::string ReadAllOf(std::FILE* from) {
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, from)) > 0) text.append(chunk, n);
  return text;
}

// What `write` was asked: settings as options, a file (or "-") of them, and whether a
// CONFIG.RA the BBS wrote may be replaced.
struct WriteRequest {
  // Lets write replace a CONFIG.RA that holds more than the door's fields or is too short to be
  // read as a record.
  bool ReplaceRa = false;
  // Empty means that no file was asked for, and standard input is then not read at all.
  std::string From;
  // Key and value pairs in the order given, duplicates kept; ApplyWriteRequest applies them one
  // after another once the file has been read.
  std::vector<std::pair<std::string, std::string>> Options;
};

// Empty when the words make a request; else what is wrong with them.
std::string ParseWriteRequest(const std::vector<std::string>& args, WriteRequest& request) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--replace-ra") {
      request.ReplaceRa = true;
      continue;
    }
    // A value is consumed together with its option, so a word that arrives here without "--"
    // belongs to nothing.
    if (arg.rfind("--", 0) != 0) return "unexpected argument '" + arg + "'";
    std::string key = arg.substr(2), value;
    // The first "=" splits, so a value may hold more of them: "--key=a=b" gives key "key" and
    // value "a=b".
    size_t equals = key.find('=');
    if (equals != std::string::npos) {
      value = key.substr(equals + 1);
      key = key.substr(0, equals);
    } else if (i + 1 < args.size()) {
      // The next word is taken as the value whatever it looks like, even when it starts with "--";
      // advancing i keeps it from being read again as an option.
      value = args[++i];
    } else {
      return arg + " needs a value";
    }
    // Lets a key be typed with dashes, "--some-key" for some_key. This runs after the split, so
    // dashes in the value are untouched.
    for (char& c : key)
      if (c == '-') c = '_';
    // "from" is the one key that is not a setting. Given twice, the last one counts.
    if (key == "from")
      request.From = value;
    else
      request.Options.emplace_back(key, value);
  }
  return std::string();
}

// The board's records as they are now: the base, so a write changes only what it names.
struct PresentBoard {
  // The raw records. When just one of the two could be read, the other is filled with zeros to its
  // full size; when neither could, both are empty.
  Bytes Tx, Ra;
  // HaveTx and HaveRa mean that a whole record was read, RaThere only that the file exists.
  // RaThere without HaveRa is the file WriteBoard refuses to replace unasked.
  bool HaveTx = false, HaveRa = false, RaThere = false;
};

// Fills `settings` in two layers: the defaults for this directory, then whatever the board's files
// hold. A TXCONFIG.CFG that is too short counts as absent and the defaults stand in its place.
PresentBoard ReadPresentBoard(const std::string& dir, BoardSettings& settings) {
  PresentBoard b;
  std::string why;
  settings.Chat = BoardIn(dir).Chat;
  settings.Ra = BoardIn(dir).Ra;
  const std::string txPath = TxConfigPath(dir), raPath = RaConfigPath(dir);
  b.HaveTx = FileExists(txPath) && ReadRecord(txPath, ChatConfig::kSize, b.Tx, why);
  b.RaThere = FileExists(raPath);
  b.HaveRa = b.RaThere && ReadRecord(raPath, RaConfigRecord::kSize, b.Ra, why);
  // SettingsFromRecords decodes both records at once, so a missing one is passed as zeros. Its
  // half of the result is then dropped, or those zeros would overwrite the defaults set above.
  if (b.HaveTx || b.HaveRa) {
    if (!b.HaveTx) b.Tx.assign(ChatConfig::kSize, 0);
    if (!b.HaveRa) b.Ra.assign(RaConfigRecord::kSize, 0);
    BoardSettings present = SettingsFromRecords(b.Tx.data(), b.Ra.data());
    if (b.HaveTx) settings.Chat = present.Chat;
    if (b.HaveRa) settings.Ra = present.Ra;
  }
  return b;
}

// The request's settings over the present ones; each fault a line of `errors`. False
// (nothing else done) when the file named cannot be opened.
bool ApplyWriteRequest(WriteRequest request, BoardSettings& settings, std::string& errors,
                       int& failed) {
  // Each fault becomes a finished line, so that one run can name them all.
  auto bad = [&errors](const std::string& problem) { errors += "tvxboard: " + problem + "\n"; };
  std::string why;
  // Standard input only when asked: a board's start script may run this on a terminal
  // or with anything at all on its input.
  if (!request.From.empty()) {
    std::string text;
    if (request.From == "-") {
      text = ReadAllOf(stdin);
      // `request` was passed by value, so renaming the source for the messages does not reach the
      // caller.
      request.From = "standard input";
    } else {
      std::FILE* f = std::fopen(request.From.c_str(), "rb");
      if (f == nullptr) {
        // Fail has already printed the reason; `failed` carries its exit code up through
        // WriteBoard.
        failed = Fail(request.From + ": " + SystemErrorText(errno));
        return false;
      }
      text = ReadAllOf(f);
      std::fclose(f);
    }
    if (!ParseSettingsText(text, settings, why)) {
      // `why` may hold several faults, one to a line, and each gets the source's name in front.
      // The min covers a last line with no newline: for "a\nb" the pieces end at 1 and 3, and `at`
      // becomes 4, past the end.
      for (size_t at = 0; at < why.size();) {
        size_t end = std::min(why.find('\n', at), why.size());
        bad(request.From + ", " + why.substr(at, end - at));
        at = end + 1;
      }
    }
  }
  // The options come after the file, so they are laid over what it set. A bad one is noted and the
  // rest are still tried.
  for (const auto& [key, value] : request.Options)
    if (!ApplySetting(key, value, settings, why)) bad("--" + key + ": " + why);
  // True means only that the source could be read; the caller must still look at `errors`.
  return true;
}

// Expects settings already checked by WriteBoard. The chat directory is made first, so a
// TXCONFIG.CFG naming it is not written when it cannot be made.
int WriteBoardFiles(const std::string& dir, const BoardSettings& settings, bool writeRa) {
  std::string why;
  const std::string chatDir = DosPath(settings.Chat.ChatDirectory);
  if (!chatDir.empty() && chatDir[0] == '/' && !MakeLastDirectory(chatDir, why))
    return Fail("the chat directory: " + why);
  if (!WriteLocked(TxConfigPath(dir), settings.Chat.Encode(), why)) return Fail(why);
  if (writeRa && !WriteLocked(RaConfigPath(dir), settings.Ra.Encode(), why)) return Fail(why);
  const std::string channelPath = ChannelPath(dir);
  Bytes channels;
  // Channel data already there is kept when it is at least as long as the default file; only a
  // missing, unreadable or shorter CHANNEL.CHA is replaced.
  if (!ReadFileBytes(channelPath, channels) || channels.size() < ChannelFileBytes().size()) {
    if (!WriteLocked(channelPath, ChannelFileBytes(), why)) return Fail(why);
  }
  std::printf("Board written in %s%s\n", dir.c_str(),
              writeRa ? "" : " (CONFIG.RA left as the BBS wrote it)");
  return 0;
}

// Each check that can refuse comes before WriteBoardFiles, so a refusal leaves the three files as
// they were, though DIR itself may have been made.
int WriteBoard(const std::string& given, const std::vector<std::string>& args) {
  WriteRequest request;
  const std::string wrong = ParseWriteRequest(args, request);
  if (!wrong.empty()) return UsageError(wrong, "write");
  std::string made;
  if (!MakeLastDirectory(given, made)) return Fail(made);
  const std::string dir = BoardDirectory(given);
  const std::string raPath = RaConfigPath(dir);

  BoardSettings settings;
  const PresentBoard present = ReadPresentBoard(dir, settings);
  // A CONFIG.RA that is there but could not be read as a record may still belong to the BBS, so
  // replacing it must be asked for.
  if (present.RaThere && !present.HaveRa && !request.ReplaceRa)
    return Fail("CONFIG.RA " + raPath + " is not a CONFIG.RA of " +
                std::to_string(RaConfigRecord::kSize) +
                " bytes; nothing written (give --replace-ra to write a new one)");

  std::string errors;
  int failed = 0;
  if (!ApplyWriteRequest(request, settings, errors, failed)) return failed;
  if (!errors.empty()) {
    std::fputs(errors.c_str(), stderr);
    return Fail("nothing written");
  }

  // The BBS's own CONFIG.RA stays unless the sysop asks; settings it does not hold refuse.
  bool writeRa = !present.HaveRa || request.ReplaceRa || OnlyDoorFields(present.Ra);
  // Reached only when a whole CONFIG.RA was read, so present.Ra is a full record and present.Tx is
  // either read or zero-filled; both can be decoded.
  if (!writeRa) {
    BoardSettings held = SettingsFromRecords(present.Tx.data(), present.Ra.data());
    // Both texts are built from the same chat settings, so they can differ only in the CONFIG.RA
    // part. A difference means the request asks for something that the kept file would not hold.
    if (PrintSettingsText(BoardSettings{settings.Chat, held.Ra}) != PrintSettingsText(settings))
      return Fail("CONFIG.RA " + raPath +
                  " is the BBS's own and holds other settings; nothing written (give "
                  "--replace-ra to overwrite it)");
  }

  // What check would flag in what is written is not written; in a CONFIG.RA the BBS
  // keeps it is only said.
  for (const BoardProblem& p : FindSettingsProblems(SettingsFacts(settings), writeRa))
    errors += "tvxboard: " + p.What + ". fix: " + p.Fix + "\n";
  if (!errors.empty()) {
    std::fputs(errors.c_str(), stderr);
    return Fail("nothing written");
  }
  if (!writeRa)
    for (const BoardProblem& p : FindSettingsProblems(SettingsFacts(settings), true))
      std::fprintf(stderr, "tvxboard: warning: in the BBS's CONFIG.RA: %s. fix: %s\n",
                   p.What.c_str(), p.Fix.c_str());
  // From here on files change.
  return WriteBoardFiles(dir, settings, writeRa);
}

// Unlike ReadPresentBoard this uses no defaults: both records must be there in full, and
// `settings` is assigned only when they are.
bool LoadSettings(const std::string& dir, BoardSettings& settings, std::string& why) {
  Bytes tx, ra;
  if (!ReadRecord(TxConfigPath(dir), ChatConfig::kSize, tx, why) ||
      !ReadRecord(RaConfigPath(dir), RaConfigRecord::kSize, ra, why))
    return false;
  settings = SettingsFromRecords(tx.data(), ra.data());
  return true;
}

int PrintBoard(const std::string& dir) {
  BoardSettings settings;
  std::string why;
  if (!LoadSettings(dir, settings, why)) return Fail(why);
  std::printf("# TOLVEX board settings of %s\n%s", dir.c_str(),
              PrintSettingsText(settings).c_str());
  return 0;
}

int CheckBoard(const std::string& dir) {
  const BoardFacts facts = GatherBoardFacts(dir);
  const std::vector<BoardProblem> problems = FindBoardProblems(facts);
  if (problems.empty())
    std::printf("%s: no problems found\n", dir.c_str());
  else
    std::fputs(ProblemLines(problems).c_str(), stdout);
  // Notes are printed whether or not there are problems, and they do not affect the exit code.
  for (const std::string& note : BoardNotes(facts.Settings))
    std::printf("note: %s\n", note.c_str());
  return problems.empty() ? 0 : 1;
}

// Only the chat directory is wanted, so a zeroed record takes the place of CONFIG.RA; the commands
// that use this work even when that file is missing. `paths` is filled in only on success.
bool PathsOf(const std::string& dir, BoardPaths& paths, std::string& why) {
  Bytes tx;
  if (!ReadRecord(TxConfigPath(dir), ChatConfig::kSize, tx, why)) return false;
  Bytes ra(RaConfigRecord::kSize, 0);
  paths.RaDirectory = dir;
  paths.ChatDirectory = DosPath(SettingsFromRecords(tx.data(), ra.data()).Chat.ChatDirectory);
  return true;
}

int ShowState(const std::string& dir, const std::vector<std::string>& args) {
  bool json = false;
  int messagesNode = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--messages" && i + 1 < args.size()) {
      char* end = nullptr;
      // The end pointer refuses trailing characters, as in "5x". An empty word ends at its
      // terminator too, but gives 0 and fails the range test. As the last word, --messages has no
      // value and falls to the branch below.
      long n = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || n < 1 || n > kMaxNodes)
        return UsageError("--messages: '" + args[i] + "' is not a node from 1 to 99", "state");
      messagesNode = static_cast<int>(n);
    } else {
      return UsageError("unexpected argument '" + args[i] + "'", "state");
    }
  }
  BoardPaths paths;
  std::string why;
  if (!PathsOf(dir, paths, why)) return Fail(why);
  const std::vector<NodeState> nodes = ReadBoardState(paths);
  std::vector<NodeMessage> messages;
  // The mailbox is read only when a node was asked for; messagesNode 0 means none.
  if (messagesNode > 0) messages = ReadMailbox(paths.Mailbox(messagesNode));
  if (json) {
    std::fputs(RenderStateJson(nodes, messagesNode, messages).c_str(), stdout);
  } else {
    std::fputs(RenderStateTable(nodes).c_str(), stdout);
    if (messagesNode > 0) std::fputs(RenderMessages(messagesNode, messages).c_str(), stdout);
  }
  return 0;
}

int Mend(const std::string& dir) {
  BoardPaths paths;
  std::string why;
  if (!PathsOf(dir, paths, why)) return Fail(why);
  // MendDeadNodes does the work and returns a line for each thing to report. An empty list is a
  // success as well.
  const std::vector<std::string> done = MendDeadNodes(paths);
  for (const std::string& line : done) std::printf("%s\n", line.c_str());
  if (done.empty()) std::printf("nothing to mend\n");
  return 0;
}

// Three uses by the number of words: none lists the topics, a channel alone clears its topic, and
// a channel with text sets it.
int SetTopic(const std::string& dir, const std::vector<std::string>& args) {
  BoardPaths paths;
  std::string why;
  if (!PathsOf(dir, paths, why)) return Fail(why);
  if (args.empty()) {
    const ChannelTopics topics = ReadChannelTopics(paths.ChatDirectory);
    for (int n = 1; n <= kChannelCount; ++n) {
      // Channels count from 1 and the table from 0, so channel 1 is entry 0.
      const ChannelTopic& t = topics[static_cast<size_t>(n - 1)];
      if (!t.Text.empty())
        std::printf("%2d %s (%s)\n", n, DefuseLogText(t.Text).c_str(),
                    DefuseLogText(t.SetBy).c_str());
    }
    return 0;
  }
  int32_t channel = 0;
  if (!IntegerOfText(args[0], channel) || channel < 1 || channel > kChannelCount)
    return UsageError("topic: '" + args[0] + "' is not a channel from 1 to 99", "topic");
  ChannelTopic topic;
  // Text typed without quotes arrives as separate words and is joined with single spaces: "5 Hello
  // all" sets "Hello all" on channel 5.
  for (size_t i = 1; i < args.size(); ++i) topic.Text += (i > 1 ? " " : "") + args[i];
  if (topic.Text.size() > ChannelTopic::kTextMax)
    return Fail("a topic is at most " + std::to_string(ChannelTopic::kTextMax) + " characters");
  // Clearing is writing an empty topic, and an empty one gets no name in SetBy.
  if (!topic.Text.empty()) topic.SetBy = "Sysop";
  why = WriteChannelTopic(paths.ChatDirectory, static_cast<int>(channel), topic);
  if (!why.empty()) return Fail("cannot write the topic: " + why);
  // Both formats take exactly one integer; a change to either must keep that.
  std::printf(topic.Text.empty() ? "channel %d: topic cleared\n" : "channel %d: topic set\n",
              static_cast<int>(channel));
  return 0;
}

int ClearChannelHistory(const std::string& given, const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "clear") return UsageError("history needs 'clear'", "history");
  if (args.size() > 2) return UsageError("too many arguments", "history");
  // 0 stands for every channel, which is unambiguous because a given channel must be at least 1.
  int32_t only = 0;
  if (args.size() == 2 && (!IntegerOfText(args[1], only) || only < 1 || only > kMaxNodes))
    return UsageError("history clear: '" + args[1] + "' is not a channel from 1 to 99", "history");
  BoardPaths paths;
  std::string why;
  if (!PathsOf(BoardDirectory(given), paths, why)) return Fail(why);
  int failed = 0;
  // Without a channel this runs from 1 to kMaxNodes; with 7 it runs from 7 to 7, a single pass.
  for (int channel = only == 0 ? 1 : only; channel <= (only == 0 ? kMaxNodes : only); ++channel) {
    const std::string path = HistoryPathIn(paths.ChatDirectory, static_cast<uint16_t>(channel));
    const std::string trouble = ClearHistory(path);
    // A failure on one channel does not stop the others. Each is reported, and the exit code is 1
    // if any failed.
    if (trouble.empty()) continue;
    std::fprintf(stderr, "tvxboard: %s\n", trouble.c_str());
    ++failed;
  }
  if (failed != 0) return 1;
  std::printf("history cleared: %s\n",
              only == 0 ? "every channel" : ("channel " + NumText(only)).c_str());
  return 0;
}

int AddCaller(const std::string& given, const std::vector<std::string>& args) {
  bool door32 = false, onBoard = false;
  std::vector<std::string> words;
  // Options may stand anywhere among the words. An unknown one is refused, so a misspelt option is
  // not taken for part of the name.
  for (const std::string& arg : args) {
    if (arg == "--door32")
      door32 = true;
    else if (arg == "--on-board")
      onBoard = true;
    else if (arg.rfind("--", 0) == 0)
      return UsageError("unknown option '" + arg + "'", "caller");
    else
      words.push_back(arg);
  }
  int32_t node = 0;
  // Exactly two words are accepted, so a name with a space must be quoted. IntegerOfText runs
  // before the range tests because it sets `node`.
  if (words.size() != 2 || !IntegerOfText(words[0], node) || node < 1 || node > 99)
    return UsageError("caller needs a node from 1 to 99 and the caller's name", "caller");
  const std::string& name = words[1];
  if (name.empty() || name.size() > 35) return Fail("the caller's name is 1 to 35 characters");
  const std::string dir = BoardDirectory(given);
  const std::string nodeDir = DemoNodeDirectory(dir, node);
  std::string why;
  // Only the node's own directory is made; the board's directory must already be there.
  if (!MakeLastDirectory(nodeDir, why)) return Fail(why);
  ExitInfoFields exitInfo;
  exitInfo.UserName = name;
  const bool written = door32
                           ? MakeDirectories(nodeDir) &&
                                 WriteTextFile(Door32File(nodeDir), DemoDoor32(name, node).Encode())
                           : WriteDropFiles(nodeDir, exitInfo);
  if (!written) return Fail("cannot write the drop files in " + nodeDir);
  // The USERON.BBS line comes after the drop files, so when this step fails they are already
  // written.
  if (onBoard) {
    UserOnRecord line;
    line.Name = name;
    // The cast loses nothing, as node was held to 1 to 99 above.
    line.Line = static_cast<uint8_t>(node);
    // Taken from the same fields as the drop files, so that both name one speed.
    line.Baud = exitInfo.Baud;
    if (!WriteUserOnRecord(UserOnFile(dir), node, line))
      return Fail("cannot write " + UserOnFile(dir));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // These are looked for in every position before anything else, so `tvxboard topic DIR 3 --help`
  // prints the help and sets no topic.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs(ProgramVersionLine("tvxboard").c_str(), stdout);
      return 0;
    }
  }
  if (args.empty()) return UsageError("no board directory given", "");
  // Every command handled below must be listed here, or its name would be taken for a directory to
  // lay a demo board in. A name listed without a branch of its own below would end up in Mend.
  static const char* const kCommands[] = {"init", "write",  "print", "check",  "state",
                                          "mend", "caller", "topic", "history"};
  bool known = false;
  for (const char* c : kCommands) known = known || args[0] == c;
  if (!known) {
    // The bare form: DIR [--force], in either order.
    bool force = false;
    std::vector<std::string> dirs;
    for (const std::string& arg : args) {
      if (arg == "--force")
        force = true;
      else if (arg.rfind('-', 0) == 0)
        return UsageError("unknown option '" + arg + "'", "");
      else
        dirs.push_back(arg);
    }
    // A single unknown word is a directory; with more of them the first is reported as an unknown
    // command. A directory named like a command can be given as "./print" or through init.
    if (dirs.size() != 1)
      return UsageError(
          dirs.empty() ? "no board directory given" : "unknown command '" + args[0] + "'", "");
    return LayOutDemo(dirs[0], force);
  }
  const std::string command = args[0];
  if (args.size() < 2) return UsageError(command + " needs the board's directory", command);
  const std::string given = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "init") {
    if (rest.empty() || (rest.size() == 1 && rest[0] == "--force"))
      return LayOutDemo(given, !rest.empty());
    return UsageError("too many arguments", command);
  }
  // write takes the path as typed because the directory may still have to be made before it can be
  // resolved; caller and history resolve it themselves.
  if (command == "write") return WriteBoard(given, rest);
  if (command == "caller") return AddCaller(given, rest);
  if (command == "history") return ClearChannelHistory(given, rest);
  if (command == "topic") return SetTopic(BoardDirectory(given), rest);
  // Of the commands still left, only state takes further words.
  if (!rest.empty() && command != "state") return UsageError("too many arguments", command);
  const std::string dir = BoardDirectory(given);
  if (command == "print") return PrintBoard(dir);
  if (command == "check") return CheckBoard(dir);
  if (command == "state") return ShowState(dir, rest);
  // mend is the only command that can still be here.
  return Mend(dir);
}
