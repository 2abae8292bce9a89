// The board side of a gateway between the board's channels and another chat network: one
// member of the board per carried channel, their traffic drained and handed to the
// network at its pace, and what the network says put on the board under its names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway/channel_member.h"
#include "gateway/chat_network.h"
#include "gateway/gateway_settings.h"
#include "gateway/send_pacing.h"
#include "platform/common_pool.h"
#include "platform/file_watch.h"
#include "platform/node_bell.h"

namespace tvx {

class Gateway : public NetworkEvents {
 public:
  // `log` takes a tag ('#' news, '!' trouble) and a line.
  using LogFunction = std::function<void(char tag, const std::string& text)>;
  Gateway(const GatewaySettings& settings, ChatNetwork& network, LogFunction log);
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // The members registered on the board (a failure ends the program: ProgramExit).
  void Start();
  // Until SIGTERM or SIGINT.
  void Run();
  // One turn's board side without the wait: the timed steps, the mailboxes drained, what
  // the pace allows handed to the network. Run takes these between its waits.
  void Turn(int64_t nowMs);
  // The members taken off the board, the network told.
  void Stop();
  // For a program whose loop is its own, not Run's: what tells of the board's traffic
  // (readable when it came), and that word taken after its wait, so the next Turn drains.
  std::vector<int> BoardWakeFds() const;
  void TakeBoardWake();

  // The member of a carried channel (as the network compares names), or none; its
  // Tables() hold who is on the board.
  ChannelMember* MemberOf(const std::string& channel);

  void SaidInChannel(const std::string& channel, const std::string& name,
                     const std::string& text) override;
  void SaidPrivately(const std::string& replyTo, const std::string& name,
                     const std::string& text) override;
  void Moved(const std::string& channel, const std::string& name, bool joined) override;
  void TopicSet(const std::string& channel, const std::string& name,
                const std::string& text) override;
  void NoSuchName(const std::string& to, const std::string& shown) override;
  void QueueOwn(const std::string& bytes) override;
  void NetworkLost() override;
  void NetworkWelcomed() override;

 private:
  void OpenCommonMemory();
  void Register(ChannelMember& member);
  bool OwnNode(uint16_t number) const;
  void Queue(GatewayLine line, uint16_t from = 0, ChannelMember* via = nullptr);
  void DrainBoard(int64_t now);
  void FromBoard(ChannelMember& member, const NodeMessage& m);
  void TopicFromBoard(ChannelMember& member);
  void PrivateFromBoard(ChannelMember& member, const std::string& line);
  void RefreshCities(int64_t now);
  void SayOnBoard(const std::string& text);
  void SendQueued(int64_t now);
  void LogDropped();
  bool Holding(int64_t now) const;
  int64_t NextWakeMs(int64_t now);
  void Wait(int64_t timeoutMs);
  std::string Net() const { return network_.Name(); }

  const GatewaySettings& s_;
  ChatNetwork& network_;
  LogFunction log_;
  TokenBucket bucket_;
  int64_t holdUntilMs_ = 0;  // the queue waits for the network after a reconnect
  SendQueue<GatewayLine> queue_;
  std::vector<std::unique_ptr<ChannelMember>> members_;
  FileWatch watch_;
  CommonPool pool_;
  NodeBell bell_;
  bool bellOpen_ = false;
  bool mailboxesWatched_ = false;  // the watch sees the nodes' traffic come
  int historyLines_;
  bool changed_ = true;
  bool downTold_ = false;
  bool dropsUntold_ = false;
  size_t droppedLines_ = 0;  // not yet logged
  int64_t firstDropMs_ = 0;
  int64_t nextPollMs_ = 0;
  std::set<uint16_t> toldDropped_;  // callers told of this flood's drops
  std::map<uint16_t, ChannelMember*> cameVia_;
  // Folded name: the caller's line and member of the last private line to it.
  std::map<std::string, std::pair<uint16_t, ChannelMember*>> privateSent_;
};

}  // namespace tvx
