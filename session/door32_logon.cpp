// A session started by a board that writes DOOR32.SYS instead of EXITINFO.BBS.
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/door32_sys.h"
#include "session/door.h"

namespace tvx {

bool Door::ReadDoor32() {
  Door32Info info;
  if (!ReadDoor32File(DropDirectory, info)) {
    // There, and the drop file, but not a file that can be read (a FIFO, a directory):
    // said as what it is, not as a missing EXITINFO.BBS.
    if (FileExists(DropFile("DOOR32.SYS")) && !FileExists(DropFile("EXITINFO.BBS")) &&
        !FileExists(DropFile("DORINFO1.DEF")))
      FatalError("Error reading DOOR32.SYS");
    return false;
  }
  Progress("Loading DOOR32.SYS");
  // Up to the minutes left the lines make the session; the terminal and the node
  // may be missing (plain, and the command line's node).
  if (info.Lines < 9) FatalError("DOOR32.SYS has " + NumText(info.Lines) + " of its 11 lines");
  if (info.CallerName().empty()) FatalError("DOOR32.SYS gives no caller name");
  ExitInfo = info.AsExitInfo();
  Io.AnsiMode = ExitInfo.AnsiMode();
  Io.AvatarMode = ExitInfo.AvatarMode();
  Self.CallerName = ExitInfo.UserName();
  CallerSecurity = ExitInfo.Security();
  // The line itself was chosen from the file when the door started.
  if (info.CommType == 0) LocalMode = true;
  Io.FossilPort = 0;
  Self.MayOwnBoardLine = true;
  Self.OwnBaud = ExitInfo.Baud();
  return true;
}

}  // namespace tvx
