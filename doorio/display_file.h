// Display files: a named text the sysop prepared, shown to the caller line by line.
#pragma once
#include <functional>
#include <string>

namespace tvx {

class DoorIo;

// Shows name.AVT (AVATAR codes, rendered in the caller's form) or else name.ASC.
// True when a file was shown, or the carrier was already gone; false when neither opens.
// betweenLines runs before each line (the door's minute warnings during a long file).
bool ShowDisplayFile(DoorIo& io, const std::string& name,
                     const std::function<void()>& betweenLines = {});

}  // namespace tvx
