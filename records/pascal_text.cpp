/*
 * Byte-level readers and writers for the record codecs. Numbers are put together a byte at a time,
 * so neither host byte order nor alignment matters. Apart from OpenText, the callers must supply
 * room for the whole field.
 */
#include "records/pascal_text.h"

#include <algorithm>
#include <cstring>

#include "platform/shared_file.h"

namespace tvx {

// Needs a readable length byte even when maxLen is 0.
std::string GetPascalText(const uint8_t* data, size_t maxLen) {
  size_t length = std::min<size_t>(data[0], maxLen);
  return std::string(reinterpret_cast<const char*>(data + 1), length);
}

void PutPascalText(uint8_t* data, size_t maxLen, const std::string& text) {
  std::memset(data, 0, maxLen + 1);
  // The length must fit one byte: 300 would be stored as 44.
  size_t length = std::min({text.size(), maxLen, size_t{255}});
  data[0] = static_cast<uint8_t>(length);
  // A length byte, not a terminator, ends the text; the memset above zeroes the rest.
  std::memcpy(data + 1, text.data(), length);  // NOLINT(bugprone-not-null-terminated-result)
}

uint16_t GetWord(const uint8_t* data) {
  return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

void PutWord(uint8_t* data, uint16_t value) {
  data[0] = static_cast<uint8_t>(value & 0xFF);
  data[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t GetLong(const uint8_t* data) {
  // Widened before the shift, as a word promoted to int could overflow into the sign bit.
  return static_cast<uint32_t>(GetWord(data)) | (static_cast<uint32_t>(GetWord(data + 2)) << 16);
}

void PutLong(uint8_t* data, uint32_t value) {
  PutWord(data, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(data + 2, static_cast<uint16_t>(value >> 16));
}

std::string OpenText(const uint8_t* record, size_t recordSize, size_t offset) {
  if (offset >= recordSize) return std::string();
  // One byte less for the length byte itself; at the record's last byte this leaves 0 characters.
  return GetPascalText(record + offset, recordSize - offset - 1);
}

std::string DirectoryPrefix(const std::string& text) {
  std::string dir = DosPath(text);
  // An empty directory stays empty, since "/" would turn the current directory into the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace tvx
