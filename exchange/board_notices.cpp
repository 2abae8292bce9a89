#include "exchange/board_notices.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "doorio/text_lines.h"
#include "platform/program_exit.h"
#include "platform/read_failure_text.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"

namespace tvx {

namespace {

// No node can grow another's notice file without bound, and a look takes at most
// this much at once, so a node's memory stays bounded whatever the file holds.
constexpr int64_t kNoticeCeilingBytes = 64 * 1024;
constexpr int64_t kNoticePieceBytes = 64 * 1024;

enum Site : uint16_t {
  kSiteNoticeOpen = 0x0301,
  kSiteNoticeWrite,
  kSiteNoticeRead,
  kSiteNoticeEmpty,
  kSiteNoticeDelete,
  kSiteNoticeMove,
};

[[noreturn]] void Fail(int number, Site site, const std::string& detail = std::string()) {
  RunTimeError(number, ErrorAddress(kSegExchange, site), detail);
}

// Moves the file's bytes from `from` to its end to its start, a piece at a time.
bool MoveToFront(SharedFile& file, int64_t from, int64_t size) {
  std::vector<char> piece(static_cast<size_t>(kNoticePieceBytes));
  int64_t to = 0;
  for (int64_t at = from; at < size;) {
    size_t got = file.ReadSomeAt(at, piece.data(), piece.size());
    if (got == 0) break;
    if (!file.WriteAt(to, piece.data(), got)) return false;
    at += static_cast<int64_t>(got);
    to += static_cast<int64_t>(got);
  }
  return file.Truncate(to);
}

}  // namespace

std::string BoardNoticeLine(const NodeIdentity& sender, const std::string& text) {
  return PrivateNoticeLine({sender.NodeNumber, sender.CallerName, text});
}

BoardNotices::BoardNotices(const NodeIdentity& self, DoorIo& io, const ExchangeSettings& settings)
    : Colours(settings.Colours),
      self_(self),
      doorSink_(std::make_unique<DoorSink>(io)),
      sink_(*doorSink_) {}

BoardNotices::BoardNotices(const NodeIdentity& self, IncomingSink& sink,
                           const ExchangeSettings& settings)
    : Colours(settings.Colours), self_(self), sink_(sink) {}

std::string BoardNotices::NoticePath(uint16_t node) const {
  return NoticeFile(self_.RaDirectory, node);
}

NoticeDelivery BoardNotices::AppendBoardNotice(uint16_t node, const std::string& text) {
  const std::string line = BoardNoticeLine(self_, text);
  SharedFile file;
  // Exclusive, as for the mailboxes: an append racing with the owner's drain would be lost.
  int rc =
      file.OpenOrCreate(NoticePath(node), FileAccess::Write, FileShare::DenyAll, FileOwner::Door);
  int64_t size = file.Size();
  if (rc == kDosOk && size >= 0 && size + static_cast<int64_t>(line.size()) > kNoticeCeilingBytes) {
    trouble_.Report(node, "Notice file of node " + TwoDigits(node) + " is full: notice dropped",
                    LogDeliveryTrouble);
    return NoticeDelivery::Full;
  }
  if (rc == kDosOk && size >= 0 && file.WriteAt(size, line.data(), line.size())) {
    trouble_.Clear(node);
    return NoticeDelivery::Delivered;
  }
  const std::string reason = file.FailureText();
  if (rc == kDosOk && size >= 0) file.Truncate(size);  // no half line for the next notice
  // The own notice file is this node's trouble; another node's stays on its side.
  if (node == self_.NodeNumber)
    Fail(rc != kDosOk ? rc : kDosWriteFailed, rc != kDosOk ? kSiteNoticeOpen : kSiteNoticeWrite,
         reason);
  trouble_.Report(node, "Notice not delivered to node " + TwoDigits(node) + ": " + reason,
                  LogDeliveryTrouble);
  return NoticeDelivery::NotDelivered;
}

void BoardNotices::DrainBoardNotices() {
  const std::string path = NoticeFile(self_.RaDirectory, self_.NodeNumber, ownNoticeSearch_);
  if (!FileExists(path)) return;

  std::string bytes;
  {
    SharedFile file;
    // Gone meanwhile, or not ours to open: nothing to show, and the file stays for
    // the next look.
    if (file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door) != kDosOk)
      return;
    const int64_t size = std::max<int64_t>(0, file.Size());
    // Just begun by a writer that takes no lock (the BBS, a sysop's echo): removing
    // it now would lose what it writes next.
    if (size == 0) return;
    bytes.resize(static_cast<size_t>(std::min(size, kNoticePieceBytes)));
    if (!file.ReadAt(0, bytes.data(), bytes.size()))
      Fail(kDosReadPastEnd, kSiteNoticeRead, ReadFailureText(file, path));
    if (size > kNoticePieceBytes) {
      // More than one look takes: the whole lines of this piece now, the rest moved
      // to the front for the next look.
      size_t end = bytes.rfind('\n');
      if (end != std::string::npos) bytes.resize(end + 1);
      if (!MoveToFront(file, static_cast<int64_t>(bytes.size()), size))
        Fail(kDosWriteFailed, kSiteNoticeMove, file.FailureText());
    } else {
      // Emptied and removed before the lock goes: a writer waiting for it then finds
      // the path gone and starts a new file instead of writing into the one just read.
      if (!file.Truncate(0)) Fail(kDosWriteFailed, kSiteNoticeEmpty, file.FailureText());
      if (!file.UnlinkWhileHeld()) Fail(kDosAccessDenied, kSiteNoticeDelete, file.FailureText());
    }
  }

  // A Ctrl-Z does not end the text: a line appended behind a DOS end mark must
  // still be shown.
  const std::vector<std::string> lines = SplitTextLines(bytes, kMaxText, false);
  for (const std::string& line : lines) sink_.NoticeLine(line, Colours.Notice);
  sink_.RunEnded(Colours.Normal);
}

}  // namespace tvx
