#include "session/own_file_watch.h"

#include "exchange/board_notices.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/file_watch.h"
#include "records/board_file_names.h"
#include "session/check_schedule.h"

namespace tvx {

OwnFileWatch::OwnFileWatch(FileWatch* watch, NodeExchange& exchange, BoardNotices& notices,
                           const NodeIdentity& self, CheckSchedule& schedule)
    : watch_(watch), exchange_(exchange), notices_(notices), self_(self), schedule_(schedule) {}

void OwnFileWatch::Start() {
  if (watch_ == nullptr) return;
  // The mailboxes are files only when the transport keeps them (KeepOwnFile); the notice
  // file always is.
  mailbox_ = KeepAndWatch(exchange_.MailboxPath(self_.NodeNumber));
  notice_ = watch_->Add(notices_.NoticePath(self_.NodeNumber));
  logon_ = watch_->Add(UserOnFile(self_.RaDirectory));
  schedule_.SetWatched(Check::Mailbox, mailbox_ >= 0);
  schedule_.SetWatched(Check::Notices, notice_ >= 0);
  schedule_.SetWatched(Check::Logons, logon_ >= 0);
}

void OwnFileWatch::WatchYakMailbox() {
  if (yakTried_ || watch_ == nullptr) return;
  yakTried_ = true;
  yak_ = KeepAndWatch(exchange_.YakPath(self_.NodeNumber));
  exchange_.YakMailboxKept = yak_ >= 0;
}

bool OwnFileWatch::WatchChatFile(const std::string& path) {
  if (watch_ == nullptr) return false;
  if (chat_ < 0) chat_ = watch_->Add(path);
  return chat_ >= 0 && Working();
}

bool OwnFileWatch::TakeChatWord() {
  const bool changed = chatChanged_;
  chatChanged_ = false;
  return changed;
}

int OwnFileWatch::KeepAndWatch(const std::string& path) {
  return exchange_.KeepOwnFile(path) ? watch_->AddKept(path) : -1;
}

bool OwnFileWatch::Rewatch(int bit, const std::string& path) {
  return exchange_.KeepOwnFile(path) && watch_->Rewatch(bit);
}

bool OwnFileWatch::Working() const {
  return watch_ != nullptr && watch_->Working();
}

int OwnFileWatch::PollFd() const {
  return Working() ? watch_->PollFd() : -1;
}

bool OwnFileWatch::YakWatched() const {
  return yak_ >= 0 && Working();
}

void OwnFileWatch::TakeWord(bool sessionRunning, int32_t now) {
  if (!Working()) return;
  const uint32_t changed = watch_->TakeChanged();
  if (changed == 0) return;
  auto has = [](uint32_t bits, int bit) { return bit >= 0 && (bits >> bit & 1u) != 0; };
  if (has(changed, mailbox_)) schedule_.Changed(Check::Mailbox);
  if (has(changed, notice_)) schedule_.Changed(Check::Notices);
  if (has(changed, logon_)) schedule_.Changed(Check::Logons);
  if (has(changed, chat_)) chatChanged_ = true;
  // Yak text is drained on every turn of a yak; the word of it only ends the wait.
  const uint32_t lost = watch_->TakeLost();
  // A kept mailbox that went (moved away to be drained, or removed by someone) is put
  // back and watched again: what a sender began meanwhile is looked at then. Once the
  // session is over, it stays gone.
  if (!sessionRunning) return;
  if (has(lost, mailbox_) && !Rewatch(mailbox_, exchange_.MailboxPath(self_.NodeNumber))) {
    mailbox_ = -1;
    schedule_.PollMailboxFrom(now);
  }
  if (has(lost, yak_) && !Rewatch(yak_, exchange_.YakPath(self_.NodeNumber))) {
    yak_ = -1;
    exchange_.YakMailboxKept = false;
  }
}

}  // namespace tvx
