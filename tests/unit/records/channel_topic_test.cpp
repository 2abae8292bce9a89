/*
 * Checks the channel topic record in both directions, from bytes at fixed places to its two texts
 * and back, including texts and length bytes too large for their fields.
 */
#include "records/channel_topic.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

std::string Encoded(const ChannelTopic& topic) {
  auto b = topic.Encode();
  return std::string(b.begin(), b.end());
}

// Points into the given string, which must stay alive while the pointer is used.
const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(ChannelTopicTest, DecodesAndEncodesAtFixedOffsets) {
  std::string bytes(ChannelTopic::kSize, '\0');
  // Each field is a length byte followed by its characters: 11 and "Retro games" fill 12 bytes
  // from offset 0, and the second field starts at 71, after room for 70 characters.
  bytes.replace(0, 12, "\x0BRetro games");
  bytes.replace(71, 9, "\x08JOHN DOE");
  ChannelTopic t = ChannelTopic::Decode(U(bytes));
  EXPECT_EQ(t.Text, "Retro games");
  EXPECT_EQ(t.SetBy, "JOHN DOE");
  EXPECT_EQ(Encoded(t), bytes);
  EXPECT_EQ(Encoded(ChannelTopic()), std::string(ChannelTopic::kSize, '\0'));
}

TEST(ChannelTopicTest, LongTextsAreCutAndWildLengthsClamped) {
  ChannelTopic t;
  t.Text = std::string(90, 't');
  t.SetBy = std::string(40, 'n');
  const std::string b = Encoded(t);
  ChannelTopic back = ChannelTopic::Decode(U(b));
  EXPECT_EQ(back.Text, std::string(70, 't'));
  EXPECT_EQ(back.SetBy, std::string(35, 'n'));
  // Length bytes of 255 stay within their fields.
  std::string wild(ChannelTopic::kSize, 'x');
  wild[0] = '\xFF';
  wild[71] = '\xFF';
  ChannelTopic w = ChannelTopic::Decode(U(wild));
  EXPECT_EQ(w.Text, std::string(70, 'x'));
  EXPECT_EQ(w.SetBy, std::string(35, 'x'));
}

}  // namespace
}  // namespace tvx
