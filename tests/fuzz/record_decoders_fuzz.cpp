// Every record decoder on arbitrary bytes: no crash, texts within their fields,
// and decode -> encode -> decode gives the same record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/channel_record.h"
#include "records/channel_topic.h"
#include "records/chat_record.h"
#include "records/history_line.h"
#include "records/node_message.h"
#include "records/pascal_text.h"
#include "records/run_note.h"
#include "records/user_on_record.h"

namespace {

// Aborts by itself instead of using assert, which a build with NDEBUG would drop.
void Check(bool ok) {
  if (!ok) std::abort();
}

// The record starting at `offset`, zero-padded when the input runs short.
template <size_t Size>
std::vector<uint8_t> Window(const uint8_t* data, size_t size, size_t offset) {
  // The offset test guards the subtraction as well as the pointer: past the end, size - offset
  // would wrap to a huge count and min would then pick the full Size.
  std::vector<uint8_t> bytes(Size, 0);
  if (offset < size) std::memcpy(bytes.data(), data + offset, std::min(Size, size - offset));
  return bytes;
}

void UserOn(const uint8_t* data) {
  tvx::UserOnRecord r = tvx::UserOnRecord::Decode(data);
  Check(r.Name.size() <= 35 && r.City.size() <= 25);
  Check(tvx::StatusName(r.Status).size() <= 11);
  // The input itself is not the yardstick here: the first decode settles what the record holds,
  // and from then on fields and encoded bytes must stay the same. The temporary from Encode lives
  // to the end of the full expression, so Decode may read through its pointer.
  auto again = tvx::UserOnRecord::Decode(r.Encode().data());
  Check(again.Name == r.Name && again.Line == r.Line && again.Baud == r.Baud &&
        again.City == r.City && again.DoNotDisturb == r.DoNotDisturb && again.Status == r.Status);
  Check(again.Encode() == r.Encode());
  // Byte 0 is the length, so the characters start at 1. Passing the count lets a name with a NUL
  // inside be compared to its end.
  Check(r.Name.compare(0, std::string::npos, reinterpret_cast<const char*>(data + 1),
                       r.Name.size()) == 0);
}

void Chat(const uint8_t* data) {
  tvx::ChatRecord r = tvx::ChatRecord::Decode(data);
  auto bytes = r.Encode();
  // Stricter than for the user record: encoding must give back every input byte, whatever the
  // fields mean, so a decoder that tidied a value would fail here.
  Check(std::memcmp(bytes.data(), data, bytes.size()) == 0);
}

void Note(const uint8_t* data) {
  tvx::RunNote n = tvx::RunNote::Decode(data);
  auto again = tvx::RunNote::Decode(n.Encode().data());
  Check(again.Encode() == n.Encode() && again.LineWritten == n.LineWritten &&
        again.Line.Name == n.Line.Name);
  // A note opens with the bytes of a chat record, and that part must come back unchanged. What
  // follows it only has to be stable after one decode, as checked above.
  Check(std::memcmp(n.Encode().data(), data, tvx::ChatRecord::kSize) == 0);
}

void Channel(const uint8_t* data) {
  auto bytes = tvx::ChannelRecord::Decode(data).Encode();
  Check(std::memcmp(bytes.data(), data, bytes.size()) == 0);
}

void Topic(const uint8_t* data) {
  tvx::ChannelTopic t = tvx::ChannelTopic::Decode(data);
  Check(t.Text.size() <= tvx::ChannelTopic::kTextMax &&
        t.SetBy.size() <= tvx::ChannelTopic::kSetByMax);
  auto again = tvx::ChannelTopic::Decode(t.Encode().data());
  Check(again.Text == t.Text && again.SetBy == t.SetBy && again.Encode() == t.Encode());
}

void Message(const uint8_t* data) {
  tvx::NodeMessage m = tvx::NodeMessage::Decode(data);
  Check(m.FromName.size() <= 35 && m.Text.size() <= 80);
  auto again = tvx::NodeMessage::Decode(m.Encode().data());
  Check(again.FromNode == m.FromNode && again.FromName == m.FromName && again.Text == m.Text);
  Check(again.Encode() == m.Encode());
  // The text's characters start at 39, and 80 of them end at 119, the step between messages in the
  // loop below.
  Check(m.Text.compare(0, std::string::npos, reinterpret_cast<const char*>(data + 39),
                       m.Text.size()) == 0);
  // 35 and 80 are the name and text limits checked above, which leaves 9 characters for all else
  // the display form adds.
  Check(tvx::DisplayForm(m).size() <= 5 + 2 + 35 + 2 + 80);
}

void History(const uint8_t* data) {
  tvx::HistoryLine h = tvx::HistoryLine::Decode(data);
  Check(h.FromName.size() <= 35 && h.Text.size() <= 80);
  // These are the limits of the bit fields, not of a clock: DOS time packs the hour in 5 bits and
  // the minute in 6, so arbitrary bytes can give 31:63 and must still be accepted.
  Check(h.Hour() < 32 && h.Minute() < 64);
  auto again = tvx::HistoryLine::Decode(h.Encode().data());
  Check(again.DosDate == h.DosDate && again.DosTime == h.DosTime && again.FromNode == h.FromNode &&
        again.FromName == h.FromName && again.Text == h.Text);
  Check(again.Encode() == h.Encode());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input as a file of each record type: every whole record plus a torn tail.
  for (size_t offset = 0; offset < size || offset == 0; offset += 67) {
    // The test for offset 0 lets an empty input through once, as a record of zeros. With 100 bytes
    // the offsets are 0 and 67, and the second record has 33 real bytes followed by zeros.
    UserOn(Window<tvx::UserOnRecord::kSize>(data, size, offset).data());
    if (size == 0) break;
  }
  for (size_t offset = 0; offset < size || offset == 0; offset += 12) {
    Chat(Window<tvx::ChatRecord::kSize>(data, size, offset).data());
    if (size == 0) break;
  }
  // Taken once from the start, not stepped through the input like the other records.
  Note(Window<tvx::RunNote::kSize>(data, size, 0).data());
  for (size_t offset = 0; offset < size || offset == 0; offset += 46) {
    Channel(Window<tvx::ChannelRecord::kSize>(data, size, offset).data());
    if (size == 0) break;
  }
  for (size_t offset = 0; offset < size || offset == 0; offset += tvx::ChannelTopic::kSize) {
    Topic(Window<tvx::ChannelTopic::kSize>(data, size, offset).data());
    if (size == 0) break;
  }
  for (size_t offset = 0; offset < size || offset == 0; offset += 119) {
    Message(Window<tvx::NodeMessage::kSize>(data, size, offset).data());
    if (size == 0) break;
  }
  for (size_t offset = 0; offset < size || offset == 0; offset += 123) {
    History(Window<tvx::HistoryLine::kSize>(data, size, offset).data());
    if (size == 0) break;
  }
  // A text field of every maximum at the start.
  std::vector<uint8_t> text = Window<256>(data, size, 0);
  // The largest maximum, 255, needs 256 bytes with its length byte, which is just what the window
  // holds. A length byte of 200 with a maximum of 35 must give at most 35 characters.
  for (size_t max : {0u, 1u, 25u, 35u, 80u, 255u}) {
    std::string s = tvx::GetPascalText(text.data(), max);
    Check(s.size() <= max && s.size() <= text[0]);
    // One byte more than the maximum, for the length. The filler is not zero, so the text read
    // back cannot owe anything to a cleared buffer.
    std::vector<uint8_t> field(max + 1, 0xAA);
    tvx::PutPascalText(field.data(), max, s);
    Check(tvx::GetPascalText(field.data(), max) == s);
  }
  return 0;
}
