// Exchange type 3: the board's common memory, checked and mapped before any shared
// file is opened.
#include "exchange/board_pool.h"
#include "platform/common_pool.h"
#include "platform/node_bell.h"
#include "platform/tick_clock.h"
#include "session/check_schedule.h"
#include "session/door.h"
#include "sysop/multitasker.h"

namespace tvx {

void Door::OpenCommonMemory() {
  const std::string why = OpenBoardMedium(
      settings_.Config.ExchangeType, settings_.MultitaskerKind == kDesqView, environment_.Common,
      environment_.CommonSize, settings_.Config.ChatDirectory, pool_, bell_);
  if (!why.empty()) FatalError(why);
  member_.UseBoardMedium(pool_, bell_, [this] { return editor_.CallerTyping; });
}

void Door::WatchPoolBells() {
  if (!exchange_.WordByBell()) return;
  schedule_.SetMailboxBounded(true);
  chatFileWatched_ = ownFiles_.WatchChatFile(tables_.ChatRecPath());
  LookAtPoolBells(platform_.Clock.TickCount());
}

void Door::LookAtPoolBells(int32_t now) {
  if (!exchange_.WordByBell()) return;
  // The own area's poll is only a safety net while every area's owner rings this node's
  // bell; a node that enters is seen by its line in CHAT.REC.
  const bool rung = bell_.Listening() && chatFileWatched_ && pool_.EveryOwnerRings();
  if (rung)
    schedule_.SetWatched(Check::Mailbox, true);
  else if (schedule_.Watched(Check::Mailbox))
    schedule_.PollMailboxFrom(now);
}

}  // namespace tvx
