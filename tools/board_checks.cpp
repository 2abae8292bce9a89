/*
 * Turns facts gathered beforehand into a list of problems, each with its fix, and touches no disk
 * itself. FindBoardProblems judges the three record files first, and goes on to the values of a
 * configuration only when its file was whole. FindSettingsProblems applies some of the same checks
 * to settings about to be written. Problems are appended in the order of the checks, and an empty
 * list means that none was found.
 */
#include "tools/board_checks.h"

#include "exchange/exchange_type.h"
#include "records/channel_record.h"

namespace tvx {

namespace {

// Room for 99 records, one for each board channel. The cast makes the product 64 bits wide, like
// the file size it is compared with.
constexpr int64_t kChannelFileSize = 99 * static_cast<int64_t>(ChannelRecord::kSize);

std::string WriteCommand(const BoardFacts& f) {
  return "run 'tvxboard write " + f.RaDirectory + "'";
}

// A record file: there, regular, whole. True when it may be read.
bool CheckRecordFile(const FileFacts& file, int64_t size, const char* name, const std::string& fix,
                     std::vector<BoardProblem>& out) {
  // The tests stop at the first failure, so a file gives at most one problem. A link that leads
  // nowhere passes this one and fails the next, because the probe sees the link but no regular
  // file behind it.
  if (!file.Exists) {
    out.push_back({std::string(name) + " " + file.Path + " is missing", fix});
    return false;
  }
  if (!file.Regular) {
    out.push_back({std::string(name) + " " + file.Path + " is not a regular file",
                   "replace it with the file itself"});
    return false;
  }
  // Only too few bytes are a fault; a longer file passes.
  if (file.Size < size) {
    out.push_back({std::string(name) + " " + file.Path + " holds " + std::to_string(file.Size) +
                       " bytes, fewer than the " + std::to_string(size) + " the door reads",
                   fix});
    return false;
  }
  return true;
}

bool HasSeparator(const std::string& dir) {
  // An empty path is the current directory, and a slash added to it would name the root instead.
  return dir.empty() || dir.back() == '/' || dir.back() == '\\';
}

void CheckDirectory(const DirectoryFacts& dir, const char* what, const char* key, bool needsWrite,
                    std::vector<BoardProblem>& out) {
  const std::string name = std::string(what) + " " + (dir.Path.empty() ? "(current)" : dir.Path);
  // A path that leads to something other than a directory gets this message too.
  if (!dir.Exists || !dir.Directory) {
    out.push_back({name + " does not exist",
                   "create it (mkdir -p), or set " + std::string(key) + " to one that does"});
  } else if (needsWrite && !dir.Writable) {
    out.push_back({name + " is not writable", "let the user the door runs as write there"});
  }
}

// Another user could put a file or a link of theirs in place of the board's or the door's.
void CheckOthersWrite(const DirectoryFacts& dir, const char* what, std::vector<BoardProblem>& out) {
  if (dir.Exists && dir.Directory && dir.OthersWrite)
    out.push_back({std::string(what) + " " + dir.Path +
                       " may be written by every user, who could put files or links there in "
                       "place of the board's",
                   "chmod o-w " + dir.Path});
}

// On Linux each node runs in a directory of its own.
void CheckChatDirectoryAbsolute(const ChatConfig& c, std::vector<BoardProblem>& out) {
  // An empty path is refused as well, since it also means the working directory. So is a DOS path
  // such as C:\CHAT\, whose first character is not a slash.
  if (c.ChatDirectory.empty() || c.ChatDirectory[0] != '/')
    out.push_back({"chat_directory '" + c.ChatDirectory +
                       "' is relative: each node would take it from its own working directory",
                   "set chat_directory to an absolute path"});
}

// An empty text files path counts as unset and is passed over. LogAppendable starts out true, so a
// log that was never probed gives no problem here.
void CheckTextFilesAndLog(const BoardFacts& f, std::vector<BoardProblem>& out) {
  // The door only reads display files there.
  if (!f.Settings.Ra.TextFilesPath.empty())
    CheckDirectory(f.TextFiles, "text files path", "text_files_path", false, out);
  if (!f.LogAppendable)
    out.push_back({"the log file '" + f.Settings.Ra.LogFileName + "' cannot be appended to" +
                       (f.LogFailure.empty() ? "" : " (" + f.LogFailure + ")"),
                   "set log_file to a file the door's user may append to"});
}

}  // namespace

// Needs only the facts that SettingsFacts fills in. The record files are not looked at, so a board
// that has none yet can pass.
std::vector<BoardProblem> FindSettingsProblems(const BoardFacts& f, bool raConfigToo) {
  std::vector<BoardProblem> out;
  CheckChatDirectoryAbsolute(f.Settings.Chat, out);
  if (raConfigToo) CheckTextFilesAndLog(f, out);
  return out;
}

std::vector<std::string> BoardNotes(const BoardSettings& settings) {
  std::vector<std::string> notes;
  // This is a note and not a problem because the settings cannot tell what each node's environment
  // holds.
  if (settings.Chat.ExchangeType == kExchangeCommonMemory)
    notes.push_back(
        "exchange_type 3 (common memory) needs TOLVEX_COMMON in every node's environment, "
        "the same name for all (for example TOLVEX_COMMON=/tolvex); without it the door stops "
        "with \"DesqView Not loaded\"");
  return notes;
}

std::vector<BoardProblem> FindBoardProblems(const BoardFacts& f) {
  std::vector<BoardProblem> out;
  const std::string fix = WriteCommand(f);
  bool chatConfig = CheckRecordFile(f.TxConfig, ChatConfig::kSize, "TXCONFIG.CFG", fix, out);
  bool raConfig = CheckRecordFile(f.RaConfig, RaConfigRecord::kSize, "CONFIG.RA",
                                  fix + " (with --replace-ra when the BBS's own is broken)", out);
  CheckRecordFile(f.Channel, kChannelFileSize, "CHANNEL.CHA", fix, out);
  CheckOthersWrite(f.BoardDirectory, "RA directory", out);

  // When the file was not whole, its settings were decoded from a zeroed buffer, and judging them
  // would add problems that the board does not have.
  if (chatConfig) {
    const ChatConfig& c = f.Settings.Chat;
    // The path is tested as stored, because the decoded one has been through the door's fix-up,
    // which could hide the lack.
    if (!HasSeparator(f.StoredChatDirectory))
      out.push_back({"chat_directory " + f.StoredChatDirectory + " does not end in its separator",
                     "set chat_directory = " + f.StoredChatDirectory + "/"});
    CheckChatDirectoryAbsolute(c, out);
    CheckDirectory(f.ChatDirectory, "chat directory", "chat_directory", true, out);
    CheckOthersWrite(f.ChatDirectory, "chat directory", out);
    // The record keeps colours in 16 bits, so 256 to 65535 can be stored although a text attribute
    // is one byte.
    const std::pair<const char*, uint16_t> colours[] = {{"normal_colour", c.NormalColour},
                                                        {"incoming_colour", c.IncomingColour},
                                                        {"notice_colour", c.NoticeColour},
                                                        {"who_list_colour", c.WhoListColour},
                                                        {"help_colour", c.HelpColour}};
    for (const auto& [key, value] : colours)
      if (value > 255)
        out.push_back({std::string(key) + " " + std::to_string(value) + " is above 255",
                       "set " + std::string(key) + " to a text attribute from 0 to 255"});
    if (!ExchangeTypeKnown(c.ExchangeType))
      out.push_back({"exchange_type " + std::to_string(c.ExchangeType) +
                         " is refused by the door (DDE Type not supported)",
                     "set exchange_type = 0 (mailbox files)"});
    // LocksWork stays true when the lock test was not run, so a missing or unwritable directory is
    // reported once, by CheckDirectory.
    if (!f.LocksWork)
      out.push_back({"file locks do not work in the chat directory " + f.ChatDirectory.Path,
                     "put the chat directory on a local file system (or one with working flock)"});
    for (const FileFacts& file : f.DoorFiles) {
      // The link is asked about first. FindDoorFiles also clears Regular for links, so in the
      // other order they would get the wrong message and fix.
      if (file.Link)
        out.push_back({file.Path + " is a symbolic link; the door refuses to use it",
                       "remove the link (rm " + file.Path + ")"});
      else if (!file.Regular)
        out.push_back(
            {file.Path + " is not a regular file; the door refuses to use it", "remove it"});
    }
  }
  // The text files path and the log are named in CONFIG.RA, so they are judged only when that file
  // was whole.
  if (raConfig) {
    if (!HasSeparator(f.StoredTextFilesPath))
      out.push_back({"text_files_path " + f.StoredTextFilesPath + " does not end in its separator",
                     "set text_files_path = " + f.StoredTextFilesPath + "/"});
    CheckTextFilesAndLog(f, out);
  }
  return out;
}

std::string ProblemLines(const std::vector<BoardProblem>& problems) {
  std::string out;
  for (const BoardProblem& p : problems) out += "problem: " + p.What + ". fix: " + p.Fix + "\n";
  return out;
}

}  // namespace tvx
