// What this node knows of the others: USERON.BBS, CHAT.REC and CHANNEL.CHA.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/incoming_sink.h"
#include "platform/file_stamp.h"
#include "platform/node_lock.h"
#include "records/channel_record.h"
#include "records/chat_record.h"
#include "records/user_on_record.h"

namespace tvx {

// The channel every node enters the chat on.
constexpr uint16_t kFirstChannel = 1;

class DoorIo;
class SharedFile;

constexpr int kMaxNodes = 99;

// Who this node is and where the shared files lie.
struct NodeIdentity {
  std::string RaDirectory;    // ends in "/"
  std::string ChatDirectory;  // a prefix, as configured ("" or ends in "/")
  uint16_t NodeNumber = 0;
  std::string NodeText;
  std::string CallerName;
  bool CommandLineLogon = false;
  bool QuietMark = false;
  // A board that keeps no USERON.BBS may start the door: its own line is then the
  // door's to write, with this baud.
  bool MayOwnBoardLine = false;
  uint16_t OwnBaud = 0;
  uint8_t ExchangeType = 0;
  // Exchange type 3: the node's area in the board's common memory (segment:offset).
  uint16_t AreaOffset = 0, AreaSegment = 0;
};

class NodeTables {
 public:
  NodeTables(const NodeIdentity& self, DoorIo& io);
  // Progress and fatal lines go to `sink` instead of the door's screen.
  NodeTables(const NodeIdentity& self, IncomingSink& sink);

  // Where a USERON.BBS this node may not write is told (once); the session goes on.
  std::function<void(const std::string& text)> LogBoardTrouble;

  void ReloadNodeTables();
  void RegisterInChat();
  void LoadChannelFile();
  void RegisterOnBoard();
  void ReloadChatTable();
  void WriteOwnChatRecord(uint16_t state, uint16_t channel);
  void UnregisterFromBoard();
  void UnregisterFromChat();
  // The City of the line this node wrote itself (a node without a caller tells there
  // what it is doing); nothing when the board owns the line.
  void WriteOwnBoardCity(const std::string& city);

  // Board line i (1-99); lines outside the table read as an empty record.
  const UserOnRecord& Board(int line) const;
  // Node n (0-99); nodes outside the table read as a blank record. A node that says it
  // is in the chat but died there reads as out of it: asked of its run lock when the
  // node is first looked at after a reload, and then only when the answer can have
  // changed (its record or line as read, its run file, a failed delivery, or
  // LivenessBoundMs since it was asked); otherwise one look at the run file's name.
  const ChatRecord& Chat(int node) const;
  // A delivery to the node failed or found its mailbox full: its run lock is asked again.
  void AskLivenessAgain(int node);
  // How long a node found alive (or dead) is believed without asking its run lock again.
  int64_t LivenessBoundMs = kLivenessBoundMs;
  static constexpr int64_t kLivenessBoundMs = 2000;
  // How long USERON.BBS must have been unchanged before its stamp alone stands for it.
  int64_t BoardSettledNs = kStampSettledNs;
  // The record as CHAT.REC holds it, dead or not.
  const ChatRecord& ChatAsWritten(int node) const;
  int BoardCount() const { return boardCount_; }
  const ChatRecord& OwnChat() const { return Chat(self_.NodeNumber); }
  // Others in the chat, for the greeting.
  int OthersInChat() const;

  // What this node wrote of itself and has not taken back yet: its CHAT.REC record,
  // and its USERON.BBS line (when the door wrote it itself).
  bool InChatRegistered() const { return chatRegistered_; }
  bool BoardLineWritten() const { return boardLineWritten_; }

  std::string UserOnPath() const;
  std::string ChatRecPath() const;
  std::string ChannelPath() const;
  // NODEnn.RUN: locked by node n while it runs.
  std::string RunLockPath(int node) const;
  // The node's own run lock, looked after at every reload: a file taken away is laid again.
  void KeepRunLock(NodeLock* lock) { runLock_ = lock; }
  // Takes this node's run lock before anything of the node's is touched and keeps it; a
  // node running elsewhere (the lock held, or its record in the chat with no run file
  // there) ends the program. Where the file cannot be made the node runs
  // as one of a build without the lock would; registering reports the directory's trouble.
  void HoldRunLock(NodeLock& lock);

 private:
  void ReadChatFile(bool denyAll, bool fatalOnOpen);
  // The USERON.BBS line this node wrote itself, written again when the file lost it.
  void PutOwnLineBack();
  // The own record as this node last wrote it, written again: CHAT.REC was removed (it
  // is laid anew), cut short, or the record in it blanked.
  void RegisterAgain();
  // Under CHAT.REC's lock: records of nodes that died in the chat go, with their mailboxes.
  void ClearDeadNodes(SharedFile& chatFile, int64_t records);
  // USERON.BBS is another user's link to somebody else's file: true, and the log told.
  bool BoardFileRefused(const SharedFile& file);
  struct DeadNode;
  // Under CHAT.REC's lock: records of nodes that died in the chat go, with their mailboxes;
  // their run locks stay held in `dead` until ClearDeadLines.
  void ClearDeadNodes(SharedFile& chatFile, int64_t records, const std::vector<UserOnRecord>& lines,
                      std::vector<DeadNode>& dead);
  // After CHAT.REC's lock: the lines the dead nodes wrote themselves go, then their run files.
  void ClearDeadLines(std::vector<DeadNode>& dead);
  // What this node wrote of itself, kept in its run lock file for the others' dead-node rule.
  void NoteRun();
  const NodeIdentity& self_;
  std::unique_ptr<IncomingSink> doorSink_;  // built from DoorIo: the door's own
  IncomingSink& sink_;
  std::array<UserOnRecord, kMaxNodes + 1> board_{};
  int boardCount_ = 0;
  // USERON.BBS as board_ was read from it; asked once whether its stamps can be trusted.
  FileStamp boardStamp_;
  bool stampsAsked_ = false, stampsTell_ = false;
  // Records as read; a dead node's state is cleared when Chat first looks at it.
  mutable std::array<ChatRecord, kMaxNodes + 1> chat_{};
  mutable std::array<bool, kMaxNodes + 1> probed_{};
  // What a node's run lock last said, and what that answer went by.
  struct Liveness {
    bool Asked = false;
    bool Dead = false;
    std::array<uint8_t, ChatRecord::kSize> Record{};
    std::string LineName;
    FileStamp RunFile;
    int64_t AskedAtMs = 0;
  };
  mutable std::array<Liveness, kMaxNodes + 1> liveness_{};
  int64_t readAtMs_ = 0;  // the clock at the last read of CHAT.REC
  std::array<ChannelRecord, kMaxNodes> channels_{};
  bool chatRegistered_ = false;
  ChatRecord ownRecord_;  // while chatRegistered_
  bool boardLineWritten_ = false;
  bool boardRefusalTold_ = false;
  UserOnRecord ownLine_;  // the own USERON.BBS line as registration left it
  NodeLock* runLock_ = nullptr;
};

}  // namespace tvx
