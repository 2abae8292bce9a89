// The network side of a gateway: the gateway keeps the board side (its members, their
// mailboxes, the pacing) and hands this what is to go out; what comes in is told back
// through NetworkEvents. Names and texts crossing here are the board's (PC characters)
// unless said otherwise; the network turns them into its own form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvx {

// One line for the network, taken from the gateway's queue at the pace set.
struct GatewayLine {
  enum class Form {
    Said,     // a chat line of the board's channel (an action line among them)
    Action,   // one of the board's own lines, as an action
    Notice,   // one of the board's own lines, as a notice
    Private,  // a caller's line to one of the network's names
    Reply,    // the gateway's own word to a name of the network
    Topic,    // the board channel's topic
    Own,      // the network's own bytes, queued by it to go at the pace (Text)
  };
  Form How = Form::Said;
  std::string To;  // the network's channel or name
  uint16_t FromNode = 0;
  std::string Name;  // who said it on the board
  std::string Text;
};

// What the network tells its gateway.
class NetworkEvents {
 public:
  virtual ~NetworkEvents() = default;
  // A line said on a carried channel by `name`, fit for the board already (at most
  // kBoardNameMax and kBoardTextMax, no control byte).
  virtual void SaidInChannel(const std::string& channel, const std::string& name,
                             const std::string& text) = 0;
  // A private line to the gateway from the network's `replyTo` (its own form), shown on
  // the board as `name`.
  virtual void SaidPrivately(const std::string& replyTo, const std::string& name,
                             const std::string& text) = 0;
  // Somebody came or went on a carried channel.
  virtual void Moved(const std::string& channel, const std::string& name, bool joined) = 0;
  // A carried channel's topic, set there by `name` or told on joining (name empty); an
  // empty text is no topic.
  virtual void TopicSet(const std::string& channel, const std::string& name,
                        const std::string& text) = 0;
  // A private line went to `to` (the network's form), whom the network does not know.
  virtual void NoSuchName(const std::string& to, const std::string& shown) = 0;
  // A line of the network's own for the queue.
  virtual void QueueOwn(const std::string& bytes) = 0;
  // The network was lost, and taken up again.
  virtual void NetworkLost() = 0;
  virtual void NetworkWelcomed() = 0;
};

class ChatNetwork {
 public:
  virtual ~ChatNetwork() = default;
  // The gateway attaches itself when it is made, before any call below.
  void Attach(NetworkEvents& events) { events_ = &events; }

  // What the board calls the network ("IRC"): the gateway's own lines name it.
  virtual std::string Name() const = 0;
  // How a caller reaches one of the network's names through the gateway on `node`, and
  // how somebody on the network reaches a caller.
  virtual std::string ReachNetworkHelp(uint16_t node) const = 0;
  virtual std::string ReachBoardHelp() const = 0;
  // Whether a caller's word can be one of the network's names, and the form two names
  // that are the same compare in.
  virtual bool NameFits(const std::string& name) const = 0;
  virtual std::string FoldName(const std::string& name) const = 0;

  // The run begins: the network is taken up as soon as it can be.
  virtual void Begin(int64_t nowMs) = 0;
  // The timed steps of each turn, before the board's: connecting, keeping alive.
  virtual void Tick(int64_t nowMs) = 0;
  // After the wait: what the network has for us, and what we have for it.
  virtual void Service() = 0;
  // Leaving, with a word to the network if it is up.
  virtual void Close() = 0;

  // For the turn's wait: the descriptor (-1 none), whether it waits to be written, and the
  // network's nearest deadline (nowMs: at once).
  virtual int Fd() const = 0;
  virtual bool WantsWrite() const = 0;
  virtual int64_t NextWakeMs(int64_t nowMs) const = 0;

  virtual bool Up() const = 0;
  // Up and not behind with what it was given: another line may go.
  virtual bool ReadyToSend() const = 0;
  // In the channel, and knowing who else is: a topic may be set there.
  virtual bool InChannel(const std::string& channel) const = 0;
  // The others in the channel, as last heard.
  virtual size_t CountIn(const std::string& channel) const = 0;
  virtual void Send(const GatewayLine& line) = 0;

 protected:
  NetworkEvents* Events() const { return events_; }

 private:
  NetworkEvents* events_ = nullptr;
};

}  // namespace tvx
