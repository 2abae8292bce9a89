/*
 * Copies exactly kSize bytes unread, so Encode gives the same bytes back.
 */
#include "records/channel_record.h"

#include <algorithm>

namespace tvx {

ChannelRecord ChannelRecord::Decode(const uint8_t* data) {
  ChannelRecord record;
  std::copy(data, data + kSize, record.Bytes.begin());
  return record;
}

}  // namespace tvx
