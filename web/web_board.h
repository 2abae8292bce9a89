// Every contact the web gateway has with the board: a gateway with one member per published
// channel and the page as its network, and what the page needs read back from the board's
// files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvx {

struct WebSettings;

// A line said in a published channel. Name and text in PC characters, as the board has them.
struct BoardLine {
  uint16_t Channel = 0;
  uint16_t FromNode = 0;
  std::string Name;
  std::string Text;
};

// One row of the who list, as the door's /w shows it; PC characters.
struct BoardCaller {
  int Line = 0;
  std::string Name;
  std::string City;
  std::string Location;  // "Channel[5]", "Yak'ing" or the board's status word
  uint16_t Channel = 0;  // in the chat (and not in yak): its channel, else 0
  bool DoNotDisturb = false;
};

struct BoardChannel {
  uint16_t Channel = 0;
  int People = 0;
  std::string Topic, SetBy;  // PC characters
};

// What changed on the board since the last look.
struct BoardWord {
  bool Lines = false;    // a mailbox: lines to drain
  bool Callers = false;  // the who list, the channels or a topic
};

class WebBoard {
 public:
  using Log = std::function<void(char tag, const std::string& text)>;
  WebBoard(const WebSettings& settings, Log log);
  ~WebBoard();  // leaves, if still on
  WebBoard(const WebBoard&) = delete;
  WebBoard& operator=(const WebBoard&) = delete;

  // Takes a node in each published channel (a failure ends the program: ProgramExit).
  void Join();
  // Off the board: the nodes' records, lines and run locks cleared. Safe to call twice.
  void Leave();
  // The lines said in published channels since the last call.
  std::vector<BoardLine> DrainLines();
  std::vector<BoardCaller> WhoList();
  // The channels where somebody other than the gateway is, with their topics.
  std::vector<BoardChannel> Channels();
  // A guest's line on a published channel, shown on the board as from the gateway's node
  // under `name`, and kept in the channel's history as a caller's line is.
  void SayAs(uint16_t channel, const std::string& name, const std::string& text);
  // A short word from the gateway on a published channel, kept nowhere.
  void Announce(uint16_t channel, const std::string& name, const std::string& text);
  // The City of the gateway's board lines tells /w how many guests are on.
  void ShowGuestCount(size_t guests);
  // One of the gateway's own lines.
  bool OwnNode(int line) const;
  // The sysop's name from CONFIG.RA ("" when it cannot be read).
  std::string SysopName() const;
  // Readable when a board file the gateway watches changed, or a node rang its bell.
  std::vector<int> WakeFds() const;
  // Word of every new line comes by WakeFds: the poll is only a safety net.
  bool Watched() const;
  // What word of a change waited (and is now taken).
  BoardWord TakeWatch();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
