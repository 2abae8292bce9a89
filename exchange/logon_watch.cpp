#include "exchange/logon_watch.h"

#include "doorio/door_io.h"
#include "platform/caller_name_key.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

constexpr size_t kSnapshotName = 35;

}  // namespace

std::vector<std::string> LogonAnnouncements(std::array<std::string, kMaxNodes + 1>& snapshot,
                                            const NodeTables& tables, const std::string& sysopName,
                                            bool hideSysop) {
  static const UserOnRecord kNobody;
  std::vector<std::string> announcements;
  // All lines, not only those read: a board file that shrank has lost lines whose
  // callers left, and each of them is a logoff.
  for (int i = 1; i <= kMaxNodes; ++i) {
    const UserOnRecord& record = i <= tables.BoardCount() ? tables.Board(i) : kNobody;
    std::string& seen = snapshot[static_cast<size_t>(i)];
    const std::string current = CutText(UpperCase(record.Name), kSnapshotName);
    if (current == seen) continue;
    // Only a name can be the sysop's: an empty sysop name must not hide every logoff.
    const bool hidden = hideSysop && SameCallerName(record.Name, sysopName);
    if (!hidden) {
      // A name on a line its record does not claim is nobody's logon: what was seen
      // there before leaves, even when that was nobody.
      if (!record.Name.empty() && record.Line == i)
        announcements.push_back(record.Name + " has just logged onto line [" + NumText(i) + "]");
      else
        announcements.push_back(seen + " has just logged off line [" + NumText(i) + "]");
    }
    seen = current;
  }
  return announcements;
}

LogonWatch::LogonWatch(NodeTables& tables, DoorIo& io) : tables_(tables), io_(io) {}

void LogonWatch::TakeLogonSnapshot() {
  for (std::string& seen : LogonSnapshot) seen.clear();
  tables_.ReloadNodeTables();
  for (int i = 1; i <= tables_.BoardCount(); ++i)
    LogonSnapshot[static_cast<size_t>(i)] =
        CutText(UpperCase(tables_.Board(i).Name), kSnapshotName);
}

void LogonWatch::WatchLogons(const std::string& sysopName, bool hideSysop) {
  tables_.ReloadNodeTables();
  for (const std::string& line : LogonAnnouncements(LogonSnapshot, tables_, sysopName, hideSysop))
    io_.PrintForeignLine(line);
}

}  // namespace tvx
