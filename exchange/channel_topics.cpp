#include "exchange/channel_topics.h"

#include <cstdint>
#include <vector>

#include "platform/shared_file.h"

namespace tvx {

namespace {

constexpr int64_t kFileSize = static_cast<int64_t>(ChannelTopic::kSize) * kChannelCount;

ChannelTopics DecodeTopics(const SharedFile& file) {
  ChannelTopics topics{};
  std::vector<uint8_t> bytes(static_cast<size_t>(kFileSize), 0);
  const size_t got = file.ReadSomeAt(0, bytes.data(), bytes.size());
  for (size_t i = 0; (i + 1) * ChannelTopic::kSize <= got; ++i)
    topics[i] = ChannelTopic::Decode(bytes.data() + i * ChannelTopic::kSize);
  return topics;
}

// Open for writing, or why not. Whatever stands there that is not the door's own goes first.
std::string OpenForWriting(SharedFile& file, const std::string& path, bool& laidAnew) {
  laidAnew = false;
  auto open = [&] {
    return file.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
  };
  int rc = open();
  if (rc != kDosOk) {
    std::string failure;
    bool removed = false;
    if (RemoveNonRegular(path, &failure, &removed) != kDosOk) return failure;
    // A regular file this user may not open is another's: its name goes.
    if (!removed && file.PermissionRefused() && DeleteFile(path, &failure) != kDosOk)
      return failure;
    laidAnew = true;
    rc = open();
  }
  if (rc == kDosOk && file.OthersOwn()) {
    // Another user could rewrite it at will: removed under the lock, so a waiting writer
    // re-opens and finds the new one.
    if (!file.UnlinkWhileHeld()) return file.FailureText() + " (another user's file)";
    file.Close();
    laidAnew = true;
    rc = open();
  }
  return rc == kDosOk ? std::string() : file.FailureText();
}

}  // namespace

std::string TopicsPathIn(const std::string& chatDirectory) {
  return chatDirectory + "TOPICS.DAT";
}

ChannelTopics ReadChannelTopics(const std::string& chatDirectory) {
  SharedFile file;
  if (file.Open(TopicsPathIn(chatDirectory), FileAccess::Read, FileShare::DenyWrite,
                FileOwner::Door) != kDosOk ||
      file.OthersOwn())
    return ChannelTopics{};
  return DecodeTopics(file);
}

ChannelTopic ReadChannelTopic(const std::string& chatDirectory, int channel) {
  if (channel < 1 || channel > kChannelCount) return ChannelTopic{};
  return ReadChannelTopics(chatDirectory)[static_cast<size_t>(channel - 1)];
}

std::string WriteChannelTopic(const std::string& chatDirectory, int channel,
                              const ChannelTopic& topic) {
  if (channel < 1 || channel > kChannelCount) return "no channel " + std::to_string(channel);
  SharedFile file;
  bool laidAnew = false;
  std::string why = OpenForWriting(file, TopicsPathIn(chatDirectory), laidAnew);
  if (!why.empty()) return why;
  ChannelTopics topics = laidAnew ? ChannelTopics{} : DecodeTopics(file);
  topics[static_cast<size_t>(channel - 1)] = topic;
  // Written whole: a short or torn file comes out as 99 records again.
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(kFileSize));
  for (const ChannelTopic& t : topics) {
    const auto record = t.Encode();
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  if (!file.WriteAt(0, bytes.data(), bytes.size()) || !file.Truncate(kFileSize))
    return file.FailureText();
  return std::string();
}

}  // namespace tvx
