// Exchange type 3: the board's common memory, checked and mapped before any shared
// file is opened.
#include "exchange/board_pool.h"
#include "exchange/common_area.h"
#include "exchange/exchange_type.h"
#include "platform/common_pool.h"
#include "platform/node_bell.h"
#include "platform/tick_clock.h"
#include "session/check_schedule.h"
#include "session/door.h"
#include "sysop/multitasker.h"

namespace tvx {

void Door::OpenCommonMemory() {
  if (settings_.Config.ExchangeType != kExchangeCommonMemory) return;
  if (settings_.MultitaskerKind != kDesqView) FatalError("DesqView Not loaded");
  const std::string why = OpenBoardPool(pool_, environment_.Common, environment_.CommonSize);
  if (!why.empty()) FatalError(why);
  if (pool_.LargestBlock() < kCommonAreaSize) FatalError("Not enough common memory for DV DDE");
  // The bell first: the area is marked as a ringer's only when the others' bells can be
  // reached, and they then need not poll for its lines.
  const bool rings = bell_.Open(settings_.Config.ChatDirectory + "TVXBELL");
  member_.UseCommonMemory(pool_, rings ? &bell_ : nullptr);
  exchange_.CallerTypingNow = [this] { return editor_.CallerTyping; };
}

void Door::WatchPoolBells() {
  if (settings_.Config.ExchangeType != kExchangeCommonMemory) return;
  schedule_.SetMailboxBounded(true);
  chatFileWatched_ = ownFiles_.WatchChatFile(tables_.ChatRecPath());
  LookAtPoolBells(platform_.Clock.TickCount());
}

void Door::LookAtPoolBells(int32_t now) {
  if (settings_.Config.ExchangeType != kExchangeCommonMemory) return;
  // The own area's poll is only a safety net while every area's owner rings this node's
  // bell; a node that enters is seen by its line in CHAT.REC.
  const bool rung = bell_.Listening() && chatFileWatched_ && pool_.EveryOwnerRings();
  if (rung)
    schedule_.SetWatched(Check::Mailbox, true);
  else if (schedule_.Watched(Check::Mailbox))
    schedule_.PollMailboxFrom(now);
}

}  // namespace tvx
