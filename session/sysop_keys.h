// The sysop's extended keys on the local keyboard.
#pragma once

namespace tvx {

class Door;

// Acts on one extended key's scan code; keys without an entry beep.
void RunSysopKey(Door& door, int scanCode);

}  // namespace tvx
