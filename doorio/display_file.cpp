#include "doorio/display_file.h"

#include "doorio/door_io.h"
#include "doorio/text_lines.h"
#include "platform/shared_file.h"
#include "platform/signals.h"

namespace tvx {

namespace {

constexpr size_t kMaxLine = 255;
// Read in pieces: a display file may be of any size.
constexpr size_t kChunk = 4096;

// Several nodes may show the same file at once: readers share the lock.
bool OpenDisplayFile(SharedFile& file, const std::string& path) {
  return file.Open(FindBbsFile(path), FileAccess::Read, FileShare::DenyWrite) == kDosOk;
}

void ShowLines(DoorIo& io, const SharedFile& file, bool avatar,
               const std::function<void()>& betweenLines) {
  // An AVATAR file's line ends only at its end: a cursor row of 10 is no line end.
  TextLineSplitter splitter(kMaxLine, true, avatar);
  int64_t offset = 0;
  bool atEnd = false;
  char chunk[kChunk];
  auto nextLine = [&](std::string& line) {
    for (;;) {
      if (splitter.Next(line)) return true;
      if (atEnd || splitter.Ended()) return splitter.Finish(line);
      size_t got = file.ReadSomeAt(offset, chunk, sizeof chunk);
      if (got == 0) {
        atEnd = true;
        continue;
      }
      offset += static_cast<int64_t>(got);
      splitter.Feed(chunk, got);
    }
  };
  std::string line;
  while (nextLine(line)) {
    // A stop ends a long display; the main loop then ends the session.
    if (!io.CarrierPresent() || WaitMustEnd()) return;
    // Only the caller's line is asked: a local key never stops a display.
    if (io.RemoteCharWaiting()) {
      uint8_t key = io.ReadDoorKey();
      if (key == 'S' || key == 's') {
        io.FossilPurgeOutput();
        return;
      }
    }
    if (betweenLines) betweenLines();
    if (avatar)
      io.PrintAvatarLine(line);
    else
      io.PrintLine(line);
  }
}

}  // namespace

bool ShowDisplayFile(DoorIo& io, const std::string& name,
                     const std::function<void()>& betweenLines) {
  if (!io.CarrierPresent()) return true;
  SharedFile file;
  // The AVATAR file wins whatever the caller's terminal: it is rendered in the caller's form.
  if (OpenDisplayFile(file, name + ".AVT")) {
    ShowLines(io, file, true, betweenLines);
    return true;
  }
  if (OpenDisplayFile(file, name + ".ASC")) {
    ShowLines(io, file, false, betweenLines);
    return true;
  }
  return false;
}

}  // namespace tvx
