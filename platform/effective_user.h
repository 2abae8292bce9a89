// The user the door acts as, asked of the system once a process: the owner checks of the
// files come at every line. The door never changes its own ids; a forked child (a test
// that becomes another user) asks anew.
#pragma once
#include <sys/types.h>

namespace tvx {

uid_t EffectiveUser();

}  // namespace tvx
