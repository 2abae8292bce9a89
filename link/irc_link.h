// The board's channels linked to IRC: one node of the board per linked channel, one
// connection to an IRC network, one thread and one poll.
#pragma once
#include <memory>

namespace tvx {

struct LinkSettings;
class LinkLog;

class IrcLink {
 public:
  IrcLink(const LinkSettings& settings, LinkLog& log);
  ~IrcLink();
  IrcLink(const IrcLink&) = delete;
  IrcLink& operator=(const IrcLink&) = delete;

  // The nodes registered on the board (a failure ends the program: ProgramExit).
  void Start();
  // Until SIGTERM or SIGINT.
  void Run();
  // The nodes taken off the board, the network told.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
