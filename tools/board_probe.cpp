/*
 * Looks at a board's files and directories and writes down what it finds as BoardFacts, without
 * judging it. GatherBoardFacts reads and decodes the two configuration files, then follows the
 * directories and the log they name; SettingsFacts does this last part for settings still in
 * memory. A failed system call becomes a fact, such as a false flag or a reason in words, and what
 * was not looked up keeps its default.
 */
#include "tools/board_probe.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "platform/shared_file.h"
#include "records/board_file_names.h"
#include "records/pascal_text.h"

namespace tvx {

namespace {

FileFacts FactsOf(const std::string& path) {
  FileFacts f;
  f.Path = path;
  struct stat st {};
  // lstat sees the link itself, so a link whose target is gone still exists. The stat below then
  // fails and leaves it not regular.
  if (::lstat(path.c_str(), &st) != 0) return f;
  f.Exists = true;
  f.Link = S_ISLNK(st.st_mode);
  // The board's files may be links the sysop made: what they point to counts.
  struct stat target {};
  f.Regular = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  f.Size = f.Regular ? static_cast<int64_t>(target.st_size) : 0;
  return f;
}

DirectoryFacts DirectoryOf(const std::string& path) {
  DirectoryFacts d;
  d.Path = path;
  // The system is asked about the path as DosPath gives it, while d.Path keeps the original for
  // the messages.
  const std::string probe = path.empty() ? "." : DosPath(path);
  struct stat st {};
  if (::stat(probe.c_str(), &st) != 0) return d;
  d.Exists = true;
  d.Directory = S_ISDIR(st.st_mode);
  // Making files in a directory takes search permission besides write. The answer holds for the
  // user who runs this program.
  d.Writable = ::access(probe.c_str(), W_OK | X_OK) == 0;
  d.OthersWrite = (st.st_mode & S_IWOTH) != 0;
  return d;
}

// Reads the first n bytes; false when the file is shorter or will not open.
bool ReadHead(const std::string& path, size_t n, Bytes& out) {
  Bytes all;
  // On failure out is left alone. GatherBoardFacts counts on that: its zeroed buffers keep their
  // full size for decoding.
  if (!ReadFileBytes(path, all) || all.size() < n) return false;
  out.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

// Records failures only; a log that passes leaves LogAppendable at its default, true. Nothing is
// opened or created.
void CheckLog(const std::string& path, BoardFacts& f) {
  if (path.empty()) {
    f.LogAppendable = false;
    f.LogFailure = "no log file is set";
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A directory must be caught before the access test, which a writable one would pass.
    if (S_ISDIR(st.st_mode)) {
      f.LogAppendable = false;
      f.LogFailure = "it is a directory";
    } else if (::access(path.c_str(), W_OK) != 0) {
      f.LogAppendable = false;
      f.LogFailure = std::strerror(errno);
    }
    return;
  }
  // The door creates it: its directory must let it.
  size_t slash = path.rfind('/');
  // The slash is kept so that /door.log looks in / and not in an empty path.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    f.LogAppendable = false;
    f.LogFailure = dir + ": " + std::strerror(errno);
  }
}

// Two opens of one file must exclude each other, as two nodes' opens do.
bool LocksWorkIn(const std::string& dir) {
  // The scratch file must lie in the directory under test, because locking depends on the file
  // system. A dir that is not empty must end in its separator, here and in FindDoorFiles.
  std::string pattern = (dir.empty() ? std::string("./") : dir) + ".tvxboard-lock-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int first = ::mkstemp(name.data());
  if (first < 0) return true;  // not writable: reported on its own
  ::unlink(name.data());
  bool works = false;
  std::string path = "/proc/self/fd/" + std::to_string(first);
  // The name is already gone, so /proc leads back to the same file. It must be opened anew and not
  // duplicated: flock belongs to the open, and a duplicate would share the first lock instead of
  // being refused.
  int second = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (second >= 0) {
    // The first lock must be granted and the second refused because it is held. A refusal for
    // another reason, such as locks not being supported, does not count as working.
    works = ::flock(first, LOCK_EX | LOCK_NB) == 0 && ::flock(second, LOCK_EX | LOCK_NB) != 0 &&
            errno == EWOULDBLOCK;
    ::close(second);
  }
  ::close(first);
  return works;
}

void FindDoorFiles(const std::string& dir, BoardFacts& f) {
  static const std::regex kDoorFile(R"(CHAT\.REC|NODE\d\d\.(MSG|INT|MS\$|IN\$|RUN))",
                                    std::regex::icase);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    // The whole name must match, in either case: chat.rec and NODE07.MSG do, NODE7.MSG and
    // CHAT.REC.bak do not.
    if (!std::regex_match(e->d_name, kDoorFile)) continue;
    FileFacts facts = FactsOf(dir + e->d_name);
    // Here a link is refused whatever it points to.
    if (facts.Link) facts.Regular = false;
    f.DoorFiles.push_back(facts);
  }
  ::closedir(d);
}

}  // namespace

std::string TxConfigPath(const std::string& raDirectory) {
  return ChatConfigFile(raDirectory);
}
std::string RaConfigPath(const std::string& raDirectory) {
  return RaConfigFile(raDirectory);
}
std::string ChannelPath(const std::string& raDirectory) {
  return ChannelFile(raDirectory);
}

// The facts about the record files stay at their defaults, so they would read as missing. The
// result is meant for FindSettingsProblems, not FindBoardProblems.
BoardFacts SettingsFacts(const BoardSettings& settings) {
  BoardFacts f;
  f.Settings = settings;
  f.StoredChatDirectory = settings.Chat.ChatDirectory;
  f.StoredTextFilesPath = settings.Ra.TextFilesPath;
  f.ChatDirectory = DirectoryOf(settings.Chat.ChatDirectory);
  f.TextFiles = DirectoryOf(settings.Ra.TextFilesPath);
  CheckLog(settings.Ra.LogFileName, f);
  return f;
}

BoardFacts GatherBoardFacts(const std::string& raDirectory) {
  BoardFacts f;
  f.RaDirectory = raDirectory;
  f.BoardDirectory = DirectoryOf(raDirectory);
  f.TxConfig = FactsOf(TxConfigPath(raDirectory));
  f.RaConfig = FactsOf(RaConfigPath(raDirectory));
  f.Channel = FactsOf(ChannelPath(raDirectory));
  Bytes tx(ChatConfig::kSize, 0), ra(RaConfigRecord::kSize, 0);
  // Regular is asked before the file is opened, since reading a pipe of that name could wait
  // forever.
  bool txWhole = f.TxConfig.Regular && ReadHead(f.TxConfig.Path, ChatConfig::kSize, tx);
  bool raWhole = f.RaConfig.Regular && ReadHead(f.RaConfig.Path, RaConfigRecord::kSize, ra);
  f.Settings = SettingsFromRecords(tx.data(), ra.data());
  f.StoredChatDirectory = GetPascalText(&tx[ChatConfig::kChatDirectoryAt], 80);
  // The room for this text runs to the end of the record, less one for its length byte.
  f.StoredTextFilesPath =
      GetPascalText(&ra[RaConfigRecord::kTextFilesPathAt],
                    RaConfigRecord::kSize - RaConfigRecord::kTextFilesPathAt - 1);
  // Without this test an unreadable file would give an empty path, and the working directory would
  // be probed as if it had been chosen.
  if (txWhole) {
    const std::string chat = f.Settings.Chat.ChatDirectory;
    f.ChatDirectory = DirectoryOf(chat);
    if (f.ChatDirectory.Directory) {
      FindDoorFiles(chat, f);
      if (f.ChatDirectory.Writable) f.LocksWork = LocksWorkIn(chat);
    }
  }
  if (raWhole) {
    f.TextFiles = DirectoryOf(f.Settings.Ra.TextFilesPath);
    CheckLog(f.Settings.Ra.LogFileName, f);
  }
  return f;
}

}  // namespace tvx
