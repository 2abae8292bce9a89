#include "platform/shared_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/signals.h"
#include "tests/support/kernel_waits.h"
#include "tests/unit/platform/forked_child.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

class SharedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvx-shared-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

// Only against a hang: a loaded machine never takes this long.
constexpr int kFinishesMs = 30000;

// The child sleeps in the kernel on the lock the test holds, and so has not finished.
::testing::AssertionResult Waiting(Child& child) {
  if (!WaitUntilWaitingForALock(child.Pid(), kFinishesMs))
    return ::testing::AssertionFailure() << "the child never waited for the lock";
  if (child.ResultWithin(0) != -1) return ::testing::AssertionFailure() << "it finished";
  return ::testing::AssertionSuccess();
}

struct LockCase {
  FileShare held;
  FileShare wanted;
  bool blocks;
};

TEST_F(SharedFileTest, SharingModesBlockAnotherProcessUntilReleased) {
  const LockCase cases[] = {
      {FileShare::DenyAll, FileShare::DenyAll, true},
      {FileShare::DenyAll, FileShare::DenyWrite, true},
      {FileShare::DenyWrite, FileShare::DenyAll, true},
      {FileShare::DenyWrite, FileShare::DenyWrite, false},
      {FileShare::Compat, FileShare::DenyAll, false},
      {FileShare::DenyAll, FileShare::Compat, false},
  };
  const std::string path = Path("CHAT.REC");
  Write(path, "x");
  for (const LockCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.held) * 10 + static_cast<int>(c.wanted));
    SharedFile holder;
    ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, c.held), kDosOk);
    Child child([&] {
      SharedFile f;
      return f.Open(path, FileAccess::Read, c.wanted);
    });
    if (c.blocks) {
      EXPECT_TRUE(Waiting(child)) << "opened while the file was held";
      holder.Close();
    }
    EXPECT_EQ(child.ResultWithin(kFinishesMs), kDosOk);
  }
}

TEST_F(SharedFileTest, SecondDescriptorInAnotherThreadWaitsToo) {
  const std::string path = Path("NODE02.MSG");
  SharedFile holder;
  ASSERT_EQ(holder.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    SharedFile f;
    if (f.Open(path, FileAccess::ReadWrite, FileShare::DenyAll) == kDosOk) f.Append("B", 1);
    done = true;
  });
  ASSERT_TRUE(WaitUntilWaitingForALock(getpid(), kFinishesMs));
  EXPECT_FALSE(done);
  ASSERT_TRUE(holder.Append("A", 1));
  holder.Close();
  waiter.join();
  EXPECT_EQ(Read(path), "AB");
}

// The mailbox races: while a sender waits for it, the owner deletes the file it holds,
// or moves it away to read it later. The sender must end up in a new file at the path,
// not in the dead or moved inode, and a moved file keeps only what it held.
TEST_F(SharedFileTest, WaiterStartsANewFileWhenHolderUnlinksOrRenames) {
  const std::string path = Path("NODE05.MSG");
  const std::string moved = Path("NODE05.MS$");
  for (bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "unlinked");
    SharedFile owner;
    ASSERT_EQ(owner.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
    ASSERT_TRUE(owner.Append("old", 3));
    Child sender([&] {
      SharedFile f;
      int rc = f.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll);
      return rc != kDosOk ? rc : f.Append("new", 3) ? 0 : 99;
    });
    ASSERT_TRUE(Waiting(sender));
    if (rename) {
      ASSERT_TRUE(owner.RenameWhileHeld(moved));
    } else {
      ASSERT_TRUE(owner.Truncate(0));
      ASSERT_TRUE(owner.UnlinkWhileHeld());
    }
    owner.Close();
    ASSERT_EQ(sender.ResultWithin(kFinishesMs), kDosOk);
    EXPECT_EQ(Read(path), "new");
    if (rename) {
      EXPECT_EQ(Read(moved), "old");
    }
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// The owner's own mailbox: whether its lock comes at once or after a sender's append,
// the size it is given is the size under its lock, or the sender's record is lost.
TEST_F(SharedFileTest, AnOwnersOpenKnowsTheSizeAsOfItsLock) {
  const std::string path = Path("NODE06.MSG");
  {
    SharedFile sender;
    ASSERT_EQ(sender.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
    ASSERT_TRUE(sender.Append("first", 5));
  }
  SharedFile atOnce;
  ASSERT_EQ(atOnce.Open(path, FileAccess::Read, FileShare::DenyAll, FileOwner::ThisNode), kDosOk);
  EXPECT_EQ(atOnce.Size(), 5);
  atOnce.Close();

  SharedFile sender;
  ASSERT_EQ(sender.Open(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  std::atomic<int64_t> seen{-2};
  std::thread owner([&] {
    SharedFile f;
    if (f.Open(path, FileAccess::Read, FileShare::DenyAll, FileOwner::ThisNode) == kDosOk)
      seen = f.Size();
  });
  ASSERT_TRUE(WaitUntilWaitingForALock(getpid(), kFinishesMs));
  ASSERT_TRUE(sender.Append("second", 6));
  sender.Close();
  owner.join();
  EXPECT_EQ(seen, 11);
}

TEST_F(SharedFileTest, FailedRenameNamesTheFileAndTheReason) {
  const std::string moved = Path("NODE05.MS$");
  Write(moved, "old");
  SharedFile owner;
  ASSERT_EQ(owner.Open(moved, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  EXPECT_FALSE(owner.RenameWhileHeld(Path("missing/NODE05.MS$")));
  EXPECT_NE(owner.FailureText().find("No such file or directory"), std::string::npos)
      << owner.FailureText();
}

TEST_F(SharedFileTest, WaitingOpenOfDeletedFileFindsItMissing) {
  const std::string path = Path("NODE05.INT");
  Write(path, "x");
  SharedFile owner;
  ASSERT_EQ(owner.Open(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  Child reader([&] {
    SharedFile f;
    return f.Open(path, FileAccess::ReadWrite, FileShare::DenyAll);
  });
  ASSERT_TRUE(Waiting(reader));
  ASSERT_TRUE(owner.UnlinkWhileHeld());
  owner.Close();
  EXPECT_EQ(reader.ResultWithin(kFinishesMs), kDosFileNotFound);
  EXPECT_FALSE(FileExists(path));
}

// A waiting creator must not empty the file while its holder is still writing.
TEST_F(SharedFileTest, CreateEmptiesOnlyOnceItHoldsTheLock) {
  const std::string path = Path("TVXERR.LOG");
  SharedFile holder;
  ASSERT_EQ(holder.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  ASSERT_TRUE(holder.Append("first", 5));
  Child creator([&] {
    SharedFile f;
    int rc = f.Create(path, FileAccess::Write, FileShare::DenyAll);
    return rc != kDosOk ? rc : f.Size() == 0 && f.Append("X", 1) ? 0 : 99;
  });
  ASSERT_TRUE(Waiting(creator));
  EXPECT_EQ(holder.Size(), 5);
  ASSERT_TRUE(holder.Append("second", 6));
  EXPECT_EQ(Read(path), "firstsecond");
  holder.Close();
  ASSERT_EQ(creator.ResultWithin(kFinishesMs), kDosOk);
  EXPECT_EQ(Read(path), "X");
}

TEST_F(SharedFileTest, DosErrorNumbers) {
  fs::create_directory(Path("sub"));
  SharedFile f;
  EXPECT_EQ(f.Open(Path("MISSING.BBS"), FileAccess::Read, FileShare::DenyWrite), kDosFileNotFound);
  EXPECT_EQ(f.Open(Path("nodir/CHAT.REC"), FileAccess::Read, FileShare::DenyWrite),
            kDosPathNotFound);
  EXPECT_EQ(f.OpenOrCreate(Path("nodir/CHAT.REC"), FileAccess::Write, FileShare::DenyAll),
            kDosPathNotFound);
  EXPECT_EQ(f.Open(Path("sub"), FileAccess::ReadWrite, FileShare::DenyAll), kDosAccessDenied);
  EXPECT_EQ(f.Create(Path("sub"), FileAccess::Write, FileShare::DenyAll), kDosAccessDenied);
  EXPECT_EQ(f.FailureText(), Path("sub") + ": Is a directory");
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Size(), -1);

  EXPECT_EQ(DeleteFile(Path("MISSING.BBS")), kDosFileNotFound);
  EXPECT_EQ(DeleteFile(Path("nodir/X")), kDosPathNotFound);
  EXPECT_EQ(DeleteFile(Path("sub")), kDosAccessDenied);
  Write(Path("GONE"), "x");
  EXPECT_EQ(DeleteFile(Path("GONE")), kDosOk);
  EXPECT_FALSE(FileExists(Path("GONE")));
}

TEST_F(SharedFileTest, ReadsAndWritesAtOffsets) {
  SharedFile f;
  ASSERT_EQ(f.Create(Path("DATA"), FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  ASSERT_TRUE(f.WriteAt(4, "tail", 4));  // leaves a zero gap, as a seek past the end does
  ASSERT_TRUE(f.Append("!", 1));
  EXPECT_EQ(f.Size(), 9);
  std::string all;
  ASSERT_TRUE(f.ReadAll(all));
  EXPECT_EQ(all, std::string("\0\0\0\0tail!", 9));

  char buf[8] = {'q', 'q', 'q', 'q', 'q', 'q', 'q', 'q'};
  EXPECT_FALSE(f.ReadAt(6, buf, 8));
  EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
  EXPECT_EQ(f.ReadSomeAt(6, buf, 8), 3u);
  EXPECT_EQ(std::string(buf, 3), "il!");
  ASSERT_TRUE(f.ReadAt(4, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "tail");

  ASSERT_TRUE(f.Truncate(2));
  EXPECT_EQ(f.Size(), 2);
  f.Close();
  EXPECT_FALSE(f.WriteAt(0, "x", 1));
  EXPECT_FALSE(f.ReadAll(all));
}

TEST_F(SharedFileTest, CreateEmptiesAndOpenOrCreateKeeps) {
  Write(Path("A"), "keep");
  Write(Path("B"), "drop");
  SharedFile a, b, c;
  ASSERT_EQ(a.OpenOrCreate(Path("A"), FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  EXPECT_EQ(a.Size(), 4);
  ASSERT_EQ(b.Create(Path("B"), FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  EXPECT_EQ(b.Size(), 0);
  ASSERT_EQ(c.OpenOrCreate(Path("C"), FileAccess::Read, FileShare::DenyWrite), kDosOk);
  EXPECT_TRUE(FileExists(Path("C")));
}

// A search kept from one look to the next is read again whenever a name can have come or
// gone; here the directory's time is put back after each change (to a second of its own),
// so that every look finds it settled.
TEST_F(SharedFileTest, AKeptSearchSeesEveryNameThatComesOrGoes) {
  fs::create_directory(Path("ra"));
  Write(Path("ra/USERON.BBS"), "");
  BbsFileSearch last;
  // Short, for the test: a change this old is told apart by its stamp here.
  last.SettledNs = 50'000'000;
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); };
  struct Step {
    const char* Name;
    std::function<void()> Change;
    const char* Found;
  } steps[] = {
      {"nothing there", [] {}, "NODE05.RA"},
      {"nothing changed", [] {}, "NODE05.RA"},
      {"a lower-case one came", [&] { Write(Path("ra/node05.ra"), ""); }, "node05.ra"},
      {"it went", [&] { fs::remove(Path("ra/node05.ra")); }, "NODE05.RA"},
      {"another spelling came", [&] { Write(Path("ra/Node05.Ra"), ""); }, "Node05.Ra"},
      {"renamed to a lower one", [&] { fs::rename(Path("ra/Node05.Ra"), Path("ra/NODE05.ra")); },
       "NODE05.ra"},
      {"the directory replaced",
       [&] {
         fs::rename(Path("ra"), Path("old"));
         fs::create_directory(Path("ra"));
         Write(Path("ra/node05.RA"), "");
       },
       "node05.RA"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    // Twice for each look: the first finds the directory settled, the second relies on it.
    settle();
    EXPECT_EQ(FindBbsFile(Path("ra/NODE05.RA"), last), Path("ra/") + step.Found);
    EXPECT_EQ(FindBbsFile(Path("ra/NODE05.RA"), last), Path("ra/") + step.Found);
  }
  // Just changed, its own stamps:
  Write(Path("ra/nOdE05.rA"), "");
  fs::remove(Path("ra/node05.RA"));
  EXPECT_EQ(FindBbsFile(Path("ra/NODE05.RA"), last), Path("ra/nOdE05.rA"));
}

TEST_F(SharedFileTest, FindBbsFileMatchesCaseOfLastComponent) {
  Write(Path("useron.bbs"), "");
  Write(Path("CONFIG.RA"), "");
  fs::create_directory(Path("Sub"));
  EXPECT_EQ(FindBbsFile(Path("CONFIG.RA")), Path("CONFIG.RA"));
  EXPECT_EQ(FindBbsFile(Path("USERON.BBS")), Path("useron.bbs"));
  EXPECT_EQ(FindBbsFile(Path("ExitInfo.BBS")), Path("ExitInfo.BBS"));
  EXPECT_EQ(FindBbsFile(Path("nodir/USERON.BBS")), Path("nodir/USERON.BBS"));
  // Only the last component is matched loosely.
  Write(Path("Sub/dorinfo1.def"), "");
  EXPECT_EQ(FindBbsFile(Path("Sub/DORINFO1.DEF")), Path("Sub/dorinfo1.def"));
  EXPECT_EQ(FindBbsFile(Path("SUB/DORINFO1.DEF")), Path("SUB/DORINFO1.DEF"));

  // A bare name is looked for in the current directory.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(FindBbsFile("USERON.BBS"), "useron.bbs");
  fs::current_path(before);
}

TEST_F(SharedFileTest, SmallHelpers) {
  EXPECT_EQ(DosPath("C:\\RA\\NODE1\\"), "C:/RA/NODE1/");
  EXPECT_EQ(DosPath("/srv/bbs/"), "/srv/bbs/");
  EXPECT_TRUE(FileExists(dir_));  // a directory counts
  EXPECT_FALSE(FileExists(Path("none")));
  EXPECT_TRUE(ShareLoaded());
}

// The bits of the file itself, through a link, with the type left out.
TEST_F(SharedFileTest, FilePermissionsAreTheTargetsOwn) {
  Write(Path("link.cfg"), "password = x\n");
  ASSERT_EQ(::chmod(Path("link.cfg").c_str(), 0640), 0);
  EXPECT_EQ(FilePermissions(Path("link.cfg")), 0640);
  ASSERT_EQ(::symlink(Path("link.cfg").c_str(), Path("alias.cfg").c_str()), 0);
  ASSERT_EQ(::chmod(Path("link.cfg").c_str(), 0600), 0);
  EXPECT_EQ(FilePermissions(Path("alias.cfg")), 0600);
  EXPECT_EQ(FilePermissions(Path("none")), -1);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Ctrl-Break must get a node out of a lock wait that would never end.
TEST_F(SharedFileTest, CtrlBreakEndsAWaitForAHeldFile) {
  const std::string path = Path("CHAT.REC");
  SharedFile holder;
  ASSERT_EQ(holder.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);  // the holder's lock stays the parent's
    InstallSignalHandlers();
    SetBreakHandler([] { _exit(42); });
    SharedFile waiter;
    waiter.Open(path, FileAccess::Write, FileShare::DenyAll);
    _exit(1);  // the wait ended without the break
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntilWaitingForALock(pid, kFinishesMs));
  kill(pid, SIGINT);
  int status = 0;
  for (int i = 0; i < kFinishesMs / 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the waiter did not end on Ctrl-Break";
  }
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

enum class Hostile { LinkToFile, DanglingLink, HardLink, Fifo, Directory, Device };

struct HostileCase {
  const char* Name;
  Hostile What;
  const char* Reason;
};

// Anything but a regular file in place of a door's own file is refused before it is
// touched: no open that hangs, no write, truncate or create through it.
TEST_F(SharedFileTest, DoorsOwnFileMustBeARegularFileOfItsOwn) {
  const HostileCase cases[] = {
      {"link to a file", Hostile::LinkToFile, "is a symbolic link"},
      {"dangling link", Hostile::DanglingLink, "is a symbolic link"},
      {"hard link", Hostile::HardLink, "has more than one link"},
      {"FIFO", Hostile::Fifo, "not a regular file"},
      {"directory", Hostile::Directory, "not a regular file"},
      {"device", Hostile::Device, "not a regular file"},
  };
  const std::string victim = Path("victim");
  const std::string own = Path("NODE02.MSG");
  using Opener = int (SharedFile::*)(const std::string&, FileAccess, FileShare, FileOwner);
  const std::pair<const char*, Opener> openers[] = {{"Open", &SharedFile::Open},
                                                    {"Create", &SharedFile::Create},
                                                    {"OpenOrCreate", &SharedFile::OpenOrCreate}};
  for (const HostileCase& c : cases) {
    for (const auto& [openerName, opener] : openers) {
      for (FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
        SCOPED_TRACE(std::string(c.Name) + ", " + openerName +
                     (access == FileAccess::Read ? ", read" : ", read/write"));
        fs::remove_all(own);
        fs::remove(victim);
        Write(victim, "keep me");
        switch (c.What) {
          case Hostile::LinkToFile: fs::create_symlink(victim, own); break;
          case Hostile::DanglingLink:
            fs::remove(victim);
            fs::create_symlink(victim, own);
            break;
          case Hostile::HardLink: fs::create_hard_link(victim, own); break;
          case Hostile::Fifo: ASSERT_EQ(mkfifo(own.c_str(), 0600), 0); break;
          case Hostile::Directory: fs::create_directory(own); break;
          // The directory's entry of a device stands in for the device itself.
          case Hostile::Device:
            if (mknod(own.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
              fs::create_symlink("/dev/null", own);
            break;
        }
        // Reading a directory opens it; writing or creating is refused by the system itself.
        const bool systemsWords = c.What == Hostile::Directory &&
                                  (access != FileAccess::Read || opener != &SharedFile::Open);
        Child child([&] {
          SharedFile f;
          int rc = (f.*opener)(own, access, FileShare::DenyAll, FileOwner::Door);
          if (rc != kDosAccessDenied || f.IsOpen()) return 1;
          std::string want = own + ": " + (systemsWords ? "Is a directory" : c.Reason);
          if (c.What == Hostile::Device && fs::is_symlink(own)) want = own + ": is a symbolic link";
          return f.FailureText() == want ? 0 : 3;
        });
        EXPECT_EQ(child.ResultWithin(kFinishesMs), 0);
        if (c.What == Hostile::DanglingLink)
          EXPECT_FALSE(fs::exists(victim));  // not created through the link
        else
          EXPECT_EQ(Read(victim), "keep me");
      }
    }
  }
}

// The board's files may be links, but only to regular files; a FIFO there never hangs
// the door and is never written.
TEST_F(SharedFileTest, BoardFileMayBeALinkButNeverAFifo) {
  Write(Path("real.cfg"), "settings");
  fs::create_symlink(Path("real.cfg"), Path("TXCONFIG.CFG"));
  ASSERT_EQ(mkfifo(Path("CONFIG.RA").c_str(), 0600), 0);
  Child child([&] {
    SharedFile f;
    std::string text;
    if (f.Open(Path("TXCONFIG.CFG"), FileAccess::Read, FileShare::DenyAll) != kDosOk) return 1;
    if (!f.ReadAll(text) || text != "settings") return 2;
    for (FileShare share : {FileShare::Compat, FileShare::DenyWrite, FileShare::DenyAll}) {
      if (f.Open(Path("CONFIG.RA"), FileAccess::Read, share) != kDosAccessDenied) return 3;
      if (f.FailureText() != Path("CONFIG.RA") + ": not a regular file") return 4;
    }
    if (f.OpenOrCreate(Path("CONFIG.RA"), FileAccess::Write, FileShare::DenyAll) !=
        kDosAccessDenied)
      return 5;
    return 0;
  });
  EXPECT_EQ(child.ResultWithin(kFinishesMs), 0);
  EXPECT_TRUE(fs::is_fifo(Path("CONFIG.RA")));
}

// A file of the BBS is never made through a link: one that points nowhere is refused,
// whoever opens it, and nothing appears where it points. The sysop's link to a file is
// followed; another user's link to somebody else's file is not.
TEST_F(SharedFileTest, BoardFileIsNeverMadeThroughALink) {
  const std::string link = Path("USERON.BBS");
  const std::string target = Path("elsewhere");
  using Opener = std::function<std::string()>;  // "" when opened and written
  const std::pair<const char*, Opener> openers[] = {
      {"OpenOrCreate",
       [&] {
         SharedFile f;
         if (f.OpenOrCreate(link, FileAccess::ReadWrite, FileShare::DenyAll) != kDosOk)
           return f.FailureText();
         return f.Append("new", 3) ? std::string() : f.FailureText();
       }},
      {"Create",
       [&] {
         SharedFile f;
         if (f.Create(link, FileAccess::Write, FileShare::DenyAll) != kDosOk)
           return f.FailureText();
         return f.Append("new", 3) ? std::string() : f.FailureText();
       }},
      {"OpenOrCreateFd",
       [&] {
         std::string failure;
         int fd = OpenOrCreateFd(link, O_WRONLY | O_APPEND, &failure);
         if (fd < 0) return failure;
         bool written = write(fd, "new", 3) == 3;
         close(fd);
         return written ? std::string() : std::string("not written");
       }},
      // As a drop file is written: emptied, then written.
      {"OpenOrCreateFd emptying", [&] {
         std::string failure;
         int fd = OpenOrCreateFd(link, O_WRONLY | O_TRUNC, &failure);
         if (fd < 0) return failure;
         bool written = write(fd, "new", 3) == 3;
         close(fd);
         return written ? std::string() : std::string("not written");
       }}};
  const bool root = geteuid() == 0;
  for (const auto& [name, open] : openers) {
    SCOPED_TRACE(name);
    fs::remove(link);
    fs::remove(target);
    fs::create_symlink(target, link);
    EXPECT_EQ(open(), link + ": is a symbolic link to nothing");
    EXPECT_FALSE(fs::exists(target));

    // The sysop's own link, to a file that is there: written through, as before.
    Write(target, "old");
    EXPECT_EQ(open(), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(Read(target).find("new"), std::string::npos);

    // Ownership can only be given away by root.
    if (!root) continue;
    Write(target, "keep me");
    ASSERT_EQ(lchown(link.c_str(), 4242, 4242), 0);
    EXPECT_EQ(open(), link + ": is a symbolic link of another user");
    EXPECT_EQ(Read(target), "keep me");
    // Read through it, it writes nothing where that user may not.
    SharedFile reader;
    std::string text;
    EXPECT_EQ(reader.Open(link, FileAccess::Read, FileShare::DenyWrite), kDosOk);
    EXPECT_TRUE(reader.ReadAll(text));
    EXPECT_EQ(text, "keep me");
    reader.Close();
    // A link to that user's own file gets nothing the user could not do itself.
    ASSERT_EQ(chown(target.c_str(), 4242, 4242), 0);
    EXPECT_EQ(open(), "");
  }
  if (!root) GTEST_SKIP() << "links of another user need root";
}

// A second name of a file, or another user's file, is no door's own empty file: the
// poll looks at it, and a second name goes without what it names.
TEST_F(SharedFileTest, SecondNamesAndOtherUsersFilesAreNotTheDoorsOwn) {
  const std::string own = Path("NODE01.MSG"), victim = Path("victim");
  Write(own, "");
  Write(victim, "");
  EXPECT_EQ(LookAtName(own), NameHolds::EmptyFile);
  bool removed = true;
  EXPECT_EQ(RemoveNonRegular(own, nullptr, &removed), kDosOk);
  EXPECT_FALSE(removed);
  ASSERT_TRUE(fs::remove(own));
  fs::create_hard_link(victim, own);
  EXPECT_EQ(LookAtName(own), NameHolds::Something);
  EXPECT_EQ(RemoveNonRegular(own, nullptr, &removed), kDosOk);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(FileExists(own));
  EXPECT_TRUE(FileExists(victim));

  SharedFile file;
  ASSERT_EQ(file.Open(victim, FileAccess::Read, FileShare::DenyAll, FileOwner::Door), kDosOk);
  EXPECT_FALSE(file.OthersOwn());
  file.Close();
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
  ASSERT_EQ(chown(victim.c_str(), 65534, 65534), 0);
  EXPECT_EQ(LookAtName(victim), NameHolds::Something);
  ASSERT_EQ(file.Open(victim, FileAccess::Read, FileShare::DenyAll, FileOwner::Door), kDosOk);
  EXPECT_TRUE(file.OthersOwn());
}

// A child that becomes another user after its parent's owner checks judges owners as
// that user.
TEST_F(SharedFileTest, AChildThatBecomesAnotherUserJudgesOwnersAsThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const std::string parents = Path("NODE01.MSG"), childs = Path("NODE02.MSG");
  Write(parents, "");
  ASSERT_EQ(LookAtName(parents), NameHolds::EmptyFile);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  Child child([&]() {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
    if (LookAtName(parents) != NameHolds::Something) return 91;
    SharedFile file;
    if (file.Open(parents, FileAccess::Read, FileShare::DenyAll, FileOwner::Door) != kDosOk)
      return 92;
    if (!file.OthersOwn()) return 93;
    if (file.Create(childs, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door) != kDosOk)
      return 94;
    if (file.OthersOwn()) return 95;
    file.Close();
    return LookAtName(childs) == NameHolds::EmptyFile ? 0 : 96;
  });
  EXPECT_EQ(child.ResultWithin(kFinishesMs), 0);
  EXPECT_EQ(LookAtName(childs), NameHolds::Something);
}

// A link in place of a file is seen, and deleting it removes the link alone.
TEST_F(SharedFileTest, LinksAreSeenAndDeletedThemselves) {
  Write(Path("victim"), "keep me");
  fs::create_symlink(Path("victim"), Path("NODE01.MSG"));
  fs::create_symlink(Path("nowhere"), Path("NODE01.INT"));
  EXPECT_TRUE(FileExists(Path("NODE01.INT")));
  EXPECT_EQ(FindBbsFile(Path("node01.int")), Path("NODE01.INT"));
  EXPECT_EQ(DeleteFile(Path("NODE01.MSG")), kDosOk);
  EXPECT_EQ(DeleteFile(Path("NODE01.INT")), kDosOk);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("NODE01.MSG"))));
  EXPECT_EQ(Read(Path("victim")), "keep me");
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Ends a forked waiter's life with the code its way out gives.
int WaitForChild(pid_t pid, int millis) {
  int status = 0;
  for (int i = 0; i < millis / 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Every signal that ends the door gets it out of a lock wait that would never end:
// Ctrl-Break through the break handler, a stop or a hang-up through the stop handler.
TEST_F(SharedFileTest, SignalsEndAWaitForAFileHeldForGood) {
  const struct {
    int Signal;
    int ExitCode;
  } cases[] = {{SIGTERM, 43}, {SIGHUP, 43}, {SIGINT, 42}};
  const std::string path = Path("CHAT.REC");
  SharedFile holder;
  ASSERT_EQ(holder.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.Signal));
    pid_t pid = fork();
    if (pid == 0) {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      InstallSignalHandlers();
      SetBreakHandler([] { _exit(42); });
      SetStopHandler([] { _exit(43); });
      SharedFile waiter;
      waiter.Open(path, FileAccess::Write, FileShare::DenyWrite);
      _exit(1);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntilWaitingForALock(pid, kFinishesMs));
    kill(pid, c.Signal);
    EXPECT_EQ(WaitForChild(pid, kFinishesMs), c.ExitCode);
  }
}

// Once a stop is pending a wait still gets a file that is only held for a moment, so
// that the ending's own steps are not lost to another node's brief lock.
TEST_F(SharedFileTest, AfterAStopAWaitStillGetsAFileHeldBriefly) {
  const std::string path = Path("CHAT.REC");
  auto holder = std::make_unique<SharedFile>();
  ASSERT_EQ(holder->OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    InstallSignalHandlers();
    SetStopHandler([] { _exit(43); });
    std::raise(SIGTERM);
    SharedFile waiter;
    _exit(waiter.Open(path, FileAccess::Write, FileShare::DenyAll) == kDosOk ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  // Let go as soon as it waits: well inside the grace a pending stop leaves a wait.
  ASSERT_TRUE(WaitUntilWaitingForALock(pid, kFinishesMs));
  holder.reset();
  EXPECT_EQ(WaitForChild(pid, kFinishesMs), 0);
}

}  // namespace
}  // namespace tvx
