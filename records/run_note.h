// NODEnn.RUN's content: what its node last wrote of itself into the shared files, so
// that a record somebody else wrote since is not taken for the dead node's.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "records/chat_record.h"
#include "records/user_on_record.h"

namespace tvx {

struct RunNote {
  // Its CHAT.REC record, a flag byte, then its USERON.BBS line as it stood.
  static constexpr size_t kSize = ChatRecord::kSize + 1 + UserOnRecord::kSize;
  ChatRecord Chat;
  bool LineWritten = false;  // the node wrote its USERON.BBS line itself
  UserOnRecord Line;         // Name empty: not noted yet

  static RunNote Decode(const uint8_t* data);
  std::array<uint8_t, kSize> Encode() const;
};

}  // namespace tvx
