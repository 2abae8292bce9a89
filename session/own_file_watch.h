// Word of changes to the node's own files: its mailboxes (kept in place and watched on
// themselves, so no other node's traffic wakes this one), its notice file and USERON.BBS.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

class FileWatch;
class NodeExchange;
class BoardNotices;
struct NodeIdentity;
class CheckSchedule;

class OwnFileWatch {
 public:
  // Without a watch (nullptr) the node runs on its polls alone.
  OwnFileWatch(FileWatch* watch, NodeExchange& exchange, BoardNotices& notices,
               const NodeIdentity& self, CheckSchedule& schedule);

  // The mailbox, the notice file and USERON.BBS. The yak mailbox follows with the first
  // yak (WatchYakMailbox): most callers never yak.
  void Start();
  void WatchYakMailbox();
  // Exchange type 3: CHAT.REC as well, since a node that enters may be one that rings no
  // bell, and must then be polled for. False when it cannot be watched.
  bool WatchChatFile(const std::string& path);
  // True once after word that CHAT.REC changed.
  bool TakeChatWord();
  // The watch's word, as changes waiting in the schedule; a kept mailbox that went is put
  // back and watched again while the session runs.
  void TakeWord(bool sessionRunning, int32_t now);
  bool Working() const;
  int PollFd() const;
  bool YakWatched() const;

 private:
  // Puts an own mailbox in place and watches it; -1 when it cannot be watched.
  int KeepAndWatch(const std::string& path);
  bool Rewatch(int bit, const std::string& path);
  FileWatch* watch_;
  NodeExchange& exchange_;
  BoardNotices& notices_;
  const NodeIdentity& self_;
  CheckSchedule& schedule_;
  // The files' bits in the watch (-1: not watched).
  int mailbox_ = -1, yak_ = -1, notice_ = -1, logon_ = -1, chat_ = -1;
  bool yakTried_ = false;
  bool chatChanged_ = false;
};

}  // namespace tvx
