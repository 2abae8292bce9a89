// Who has just logged on to or off the board, from USERON.BBS compared with the
// names seen there last.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "exchange/node_tables.h"

namespace tvx {

class DoorIo;

// The announcements of one pass, in line order; updates the snapshot line by line.
std::vector<std::string> LogonAnnouncements(std::array<std::string, kMaxNodes + 1>& snapshot,
                                            const NodeTables& tables, const std::string& sysopName,
                                            bool hideSysop);

class LogonWatch {
 public:
  LogonWatch(NodeTables& tables, DoorIo& io);

  // Everybody on the board now counts as seen, so nobody is announced for it.
  void TakeLogonSnapshot();
  // One pass: re-reads the board and prints each announcement in the current colour.
  void WatchLogons(const std::string& sysopName, bool hideSysop);

  bool ShowLogonsOn() const { return showLogonsOn_; }
  void SetShowLogons(bool on) { showLogonsOn_ = on; }

  std::array<std::string, kMaxNodes + 1> LogonSnapshot{};  // index = line 1-99

 private:
  NodeTables& tables_;
  DoorIo& io_;
  bool showLogonsOn_ = true;
};

}  // namespace tvx
