/*
 * Checks the output queue of a stream and the decoding of form fields. The queue is used in the
 * order Push, TakeForWrite, Written, and what is pushed during a write waits for the next one.
 */
#include "web/stream_queue.h"

#include <gtest/gtest.h>

#include "web/form_fields.h"

namespace tvx {
namespace {

TEST(StreamQueue, AReaderThatFallsBehindIsCutOffAtTheLimit) {
  StreamQueue q(10);
  EXPECT_TRUE(q.Push("abcd"));
  EXPECT_EQ(q.TakeForWrite(), "abcd");
  EXPECT_TRUE(q.Writing());
  EXPECT_EQ(q.TakeForWrite(), "");  // one write at a time
  EXPECT_TRUE(q.Push("efgh"));
  EXPECT_FALSE(q.Push("ijk"));  // 4 in the write, 4 waiting: 11 > 10
  EXPECT_TRUE(q.Overflowed());
  // Overflow is final: 4 + 4 + 1 would fit within 10 and is still refused.
  EXPECT_FALSE(q.Push("x"));
  q.Written();
  EXPECT_EQ(q.Waiting(), 0u);
}

TEST(StreamQueue, WritesGoOutInOrder) {
  StreamQueue q(100);
  q.Push("a");
  EXPECT_EQ(q.TakeForWrite(), "a");
  q.Push("b");
  q.Push("c");
  q.Written();
  EXPECT_EQ(q.TakeForWrite(), "bc");
}

TEST(FormFields, DecodesAndKeepsTheFirstOfTwins) {
  const auto f = ParseFormFields("name=Ann+S%C3%A9&text=a%26b%3D&name=Eve&bad=%zz%4&=x&flag");
  EXPECT_EQ(f.at("name"), "Ann S\xC3\xA9");
  EXPECT_EQ(f.at("text"), "a&b=");
  // Neither %zz nor %4 is a whole escape, so both stay as typed.
  EXPECT_EQ(f.at("bad"), "%zz%4");
  EXPECT_EQ(f.at("flag"), "");
}

}  // namespace
}  // namespace tvx
