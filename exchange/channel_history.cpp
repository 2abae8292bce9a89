#include "exchange/channel_history.h"

#include "exchange/node_tables.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
constexpr int64_t kRecord = static_cast<int64_t>(HistoryLine::kSize);

bool WholeRecords(int64_t size) {
  return size >= 0 && size % kRecord == 0;
}

// Opens the file for appending; what stands in its way goes once.
int OpenForKeeping(SharedFile& file, const std::string& path, std::string& trouble) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int rc = file.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
    if (rc == kDosOk && !file.OthersOwn()) return kDosOk;
    if (rc == kDosOk) {
      // Another user's: its lines are nobody's to trust, and it may not be emptied.
      file.UnlinkWhileHeld();
      file.Close();
      continue;
    }
    bool removed = false;
    if (RemoveNonRegular(path, &trouble, &removed) != kDosOk) return rc;
    if (!removed) {
      // A regular file this user may not open at all.
      if (DeleteFile(path, &trouble) != kDosOk) return rc;
    }
  }
  trouble = "History file " + path + " cannot be laid anew";
  return kDosAccessDenied;
}
}  // namespace

int HistoryLinesFromText(const std::string& text) {
  int32_t n = 0;
  if (!IntegerOfText(text, n) || n < 0) return kHistoryLinesDefault;
  return n > kHistoryLinesMax ? kHistoryLinesMax : static_cast<int>(n);
}

std::string HistoryPathIn(const std::string& chatDirectory, uint16_t channel) {
  return chatDirectory + "CHAN" + TwoDigits(channel) + ".HST";
}

std::string KeepHistoryLine(const std::string& path, const HistoryLine& line) {
  SharedFile file;
  std::string trouble;
  if (OpenForKeeping(file, path, trouble) != kDosOk)
    return trouble.empty() ? file.FailureText() : trouble;
  int64_t size = file.Size();
  // A torn or foreign tail would shift every record after it: the file starts again.
  if (!WholeRecords(size)) {
    if (!file.Truncate(0)) return file.FailureText();
    size = 0;
  }
  const auto bytes = line.Encode();
  if (size / kRecord + 1 <= kHistoryTrimRecords) {
    if (!file.WriteAt(size, bytes.data(), bytes.size())) return file.FailureText();
    return "";
  }
  // Full: the newest lines move to the front, the new one after them.
  const int64_t keep = kHistoryLinesMax - 1;
  std::string kept(static_cast<size_t>(keep * kRecord), '\0');
  if (!file.ReadAt(size - keep * kRecord, kept.data(), kept.size())) return file.FailureText();
  kept.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!file.WriteAt(0, kept.data(), kept.size()) ||
      !file.Truncate(static_cast<int64_t>(kept.size())))
    return file.FailureText();
  return "";
}

std::vector<HistoryLine> ReadHistory(const std::string& path, int count) {
  std::vector<HistoryLine> lines;
  if (count <= 0) return lines;
  if (count > kHistoryLinesMax) count = kHistoryLinesMax;
  SharedFile file;
  if (file.Open(path, FileAccess::Read, FileShare::DenyWrite, FileOwner::Door) != kDosOk)
    return lines;
  const int64_t size = file.Size();
  if (file.OthersOwn() || !WholeRecords(size) || size == 0) return lines;
  const int64_t records = size / kRecord < count ? size / kRecord : count;
  std::string bytes(static_cast<size_t>(records * kRecord), '\0');
  if (!file.ReadAt(size - records * kRecord, bytes.data(), bytes.size())) return lines;
  for (int64_t i = 0; i < records; ++i) {
    HistoryLine line =
        HistoryLine::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + i * kRecord);
    if (line.FromNode == 0 || line.FromNode > kMaxNodes) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string ClearHistory(const std::string& path) {
  if (!FileExists(path)) return "";
  SharedFile file;
  // Under the lock, so a sender that holds it finishes first and the next lays it anew.
  if (file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door) == kDosOk &&
      file.UnlinkWhileHeld())
    return "";
  std::string failure;
  bool removed = false;
  if (RemoveNonRegular(path, &failure, &removed) != kDosOk) return failure;
  if (!removed && FileExists(path) && DeleteFile(path, &failure) != kDosOk) return failure;
  return "";
}

}  // namespace tvx
