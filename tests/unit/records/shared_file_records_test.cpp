/*
 * Checks the byte layout of the fixed-size records and the text forms built from them. The layout
 * tests mostly follow one path: bytes are placed at known offsets, decoded, compared field by
 * field, then encoded and compared with the same bytes. That last comparison also covers padding,
 * so the samples keep zeros behind their texts. Other tests feed in texts or length bytes too
 * large for their fields, and check how chat and action lines are worded and split. The tests
 * share no state beyond the small helpers at the top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "records/channel_record.h"
#include "records/chat_record.h"
#include "records/history_line.h"
#include "records/node_message.h"
#include "records/pascal_text.h"
#include "records/run_note.h"
#include "records/user_on_record.h"

namespace tvx {
namespace {

// The pointer borrows the string's buffer, so the string must outlive its use. A temporary is fine
// within a single call expression, because it lives until that expression ends.
const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

template <typename Record>
std::string Encoded(const Record& record) {
  // Copying into a std::string lets whole records be compared with ==, zero bytes included.
  auto b = record.Encode();
  return std::string(b.begin(), b.end());
}

// Places bytes at an offset of a record-sized buffer.
struct Fixture {
  explicit Fixture(size_t size, char fill = '\0') : bytes(size, fill) {}
  // Overwrites as many bytes as the part holds, so the buffer keeps its size as long as the part
  // ends inside it; a part running past the end would make it grow. A bare literal stops at its
  // first zero byte, so parts containing zeros are passed with an explicit length.
  Fixture& At(size_t offset, const std::string& part) {
    bytes.replace(offset, part.size(), part);
    return *this;
  }
  std::string bytes;
};

TEST(UserOnRecordTest, DecodesAndEncodesAtFixedOffsets) {
  std::string name = "\x08JOHN DOE";
  std::string city = "\x06Leiden";
  Fixture f(UserOnRecord::kSize);
  // The name takes a length byte and 35 characters (0 to 35), and the city a length byte and 25
  // (39 to 64). The baud rate is low byte first: 0x60 + 0x09 * 256 = 2400.
  f.At(0, name).At(36, "\x07").At(37, std::string("\x60\x09", 2)).At(39, city);
  f.At(65, "\x01").At(66, "\x03");
  ASSERT_EQ(f.bytes.size(), 67u);

  UserOnRecord r = UserOnRecord::Decode(U(f.bytes));
  EXPECT_EQ(r.Name, "JOHN DOE");
  EXPECT_EQ(r.Line, 7);
  EXPECT_EQ(r.Baud, 2400);
  EXPECT_EQ(r.City, "Leiden");
  EXPECT_EQ(r.DoNotDisturb, 1);
  EXPECT_EQ(r.Status, 3);
  EXPECT_EQ(Encoded(r), f.bytes);
}

TEST(UserOnRecordTest, EncodeZeroesBehindTextsAndCutsThem) {
  UserOnRecord r;
  r.Name = std::string(40, 'N');
  r.City = std::string(30, 'C');
  std::string b = Encoded(r);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 35);
  EXPECT_EQ(b.substr(1, 35), std::string(35, 'N'));
  EXPECT_EQ(static_cast<uint8_t>(b[39]), 25);
  EXPECT_EQ(b.substr(40, 25), std::string(25, 'C'));

  r.Name = "AB";
  b = Encoded(r);
  // The literal is split after \x02 because A and B are hex digits and would otherwise be read as
  // part of the escape. Length byte, two letters and 33 zeros fill the 36-byte field, so none of
  // the earlier N's remain.
  EXPECT_EQ(b.substr(0, 36), std::string("\x02"
                                         "AB",
                                         3) +
                                 std::string(33, '\0'));
}

TEST(UserOnRecordTest, StatusNames) {
  const char* expected[] = {"Browsing",  "UL/DL files", "Rd/Pst Msgs", "In Door",
                            "Cht Sysop", "Ans Quest",   "Unknown",     "Unknown"};
  // 6 and 255 lie past the last named status and must still give a text. The longest names, such
  // as "UL/DL files", are exactly 11 characters.
  const uint8_t status[] = {0, 1, 2, 3, 4, 5, 6, 255};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(StatusName(status[i]), expected[i]);
    EXPECT_LE(StatusName(status[i]).size(), 11u);
  }
}

TEST(ChatRecordTest, DecodesAndEncodesAtFixedOffsets) {
  const std::string bytes("\x01\x00\x2A\x00\x11\x22\x33\x44\x10\x00\x00\xB8", 12);
  ChatRecord r = ChatRecord::Decode(U(bytes));
  EXPECT_EQ(r.ChatState, 1);
  EXPECT_EQ(r.Channel, 42);
  EXPECT_EQ(r.Reserved, 0x44332211u);
  EXPECT_EQ(r.AreaOffset, 0x0010);
  EXPECT_EQ(r.AreaSegment, 0xB800);
  EXPECT_EQ(Encoded(r), bytes);
  EXPECT_EQ(Encoded(ChatRecord()), std::string(12, '\0'));
}

TEST(RunNoteTest, DecodesAndEncodesAtFixedOffsets) {
  Fixture f(RunNote::kSize);
  // The chat record fills bytes 0 to 11, the flag is byte 12 and the user record starts at 13, so
  // its line number is at 13 + 36 = 49.
  f.At(0, std::string("\x02\x00\x07\x00", 4))
      .At(12, "\x01")
      .At(13, "\x0AIRC #RETRO")
      .At(49, "\x05");
  RunNote n = RunNote::Decode(U(f.bytes));
  EXPECT_EQ(n.Chat.ChatState, kInYak);
  EXPECT_EQ(n.Chat.Channel, 7);
  EXPECT_TRUE(n.LineWritten);
  EXPECT_EQ(n.Line.Name, "IRC #RETRO");
  EXPECT_EQ(n.Line.Line, 5);
  EXPECT_EQ(Encoded(n), f.bytes);
  EXPECT_EQ(Encoded(RunNote()), std::string(RunNote::kSize, '\0'));
  // Only the flag's own bit is read.
  f.At(12, "\xFE");
  EXPECT_FALSE(RunNote::Decode(U(f.bytes)).LineWritten);
}

TEST(NodeMessageTest, DecodesAndEncodesAtFixedOffsets) {
  Fixture f(NodeMessage::kSize);
  f.At(0, std::string("\x05\x00", 2)).At(2, "\x0AJOHN SMITH").At(38, "\x05hello");
  NodeMessage m = NodeMessage::Decode(U(f.bytes));
  EXPECT_EQ(m.FromNode, 5);
  EXPECT_EQ(m.FromName, "JOHN SMITH");
  EXPECT_EQ(m.Text, "hello");
  EXPECT_EQ(Encoded(m), f.bytes);
  EXPECT_EQ(DisplayForm(m), "(5:JOHN SMITH) hello");

  m.FromNode = 12;
  m.Text = "";
  EXPECT_EQ(DisplayForm(m), "(12:JOHN SMITH) ");
}

// An action is a chat line that reads "* NAME text" under NAME: shown as it is where the
// door knows actions, and still reads right where it does not.
TEST(NodeMessageTest, ActionsAreChatLinesThatReadAsTheAction) {
  // The false cases each break one condition: no text or only blanks after the name, no blank
  // after the name, another name, a doubled star, an empty name, or no star at all.
  const struct {
    const char *Name, *Text;
    bool Action;
  } cases[] = {
      {"ANN LEE", "* ANN LEE waves", true},
      {"ANN LEE", "* ANN LEE ", false},
      {"ANN LEE", "* ANN LEE   ", false},
      {"ANN LEE", "* ANN LEEwaves", false},
      {"ANN LEE", "* BOB ROE waves", false},
      {"ANN LEE", "** ANN LEE waves", false},
      {"", "*  waves", false},
      {"ANN LEE", "hello", false},
  };
  for (const auto& c : cases) {
    NodeMessage m;
    m.FromNode = 5;
    m.FromName = c.Name;
    m.Text = c.Text;
    EXPECT_EQ(IsActionLine(m), c.Action) << c.Text;
    EXPECT_EQ(DisplayForm(m), c.Action ? c.Text : "(5:" + std::string(c.Name) + ") " + c.Text);
  }

  EXPECT_EQ(ActionLineTexts("ANN", "waves"), std::vector<std::string>{"* ANN waves"});
  EXPECT_EQ(ActionLineTexts("ANN", "  waves  "), std::vector<std::string>{"* ANN waves"});
  EXPECT_TRUE(ActionLineTexts("ANN", "   ").empty());
  EXPECT_TRUE(ActionLineTexts("ANN", "").empty());
  // Long ones in pieces at blanks, each an action that fits the screen as a plain line
  // on a node that knows no actions; a long name still leaves room for some words.
  std::string words;
  // The words come to 129 characters. The 90 x's added below have no blank and exceed a whole
  // line, so they must be cut mid-word.
  for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
  words.pop_back();
  for (const std::string& name : {std::string("ANN"), std::string(35, 'N')}) {
    const std::vector<std::string> texts =
        ActionLineTexts(name, words + " " + std::string(90, 'x'));
    ASSERT_GT(texts.size(), 2u);
    std::string joined;
    for (const std::string& text : texts) {
      NodeMessage m;
      m.FromNode = 99;
      m.FromName = name;
      m.Text = text;
      EXPECT_TRUE(IsActionLine(m)) << text;
      EXPECT_LE(text.size(), 80u);
      // The 3 counts the star and the two blanks around the name; at least one character of text
      // must follow.
      EXPECT_GE(text.size(), name.size() + 3 + 1);
      // With a 35-character name, "(99:NAME) " takes 41 columns and "* NAME " 38. That is 79
      // already, with no room for text, so this limit is checked for the short name only.
      if (name.size() < 20) {
        EXPECT_LE(("(99:" + name + ") " + text).size(), 79u) << text;
      }
      joined += text.substr(name.size() + 3);
    }
    // Blanks at the breaks may be dropped, so both sides are compared without blanks. This still
    // shows that no character is lost, repeated or moved.
    std::string unspaced = words + std::string(90, 'x');
    unspaced.erase(std::remove(unspaced.begin(), unspaced.end(), ' '), unspaced.end());
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    EXPECT_EQ(joined, unspaced);
  }
}

TEST(NodeMessageTest, EncodeCutsNameAndText) {
  NodeMessage m;
  m.FromNode = 3;
  m.FromName = std::string(40, 'n');
  m.Text = std::string(90, 't');
  std::string b = Encoded(m);
  NodeMessage back = NodeMessage::Decode(U(b));
  EXPECT_EQ(back.FromName, std::string(35, 'n'));
  EXPECT_EQ(back.Text, std::string(80, 't'));
}

TEST(HistoryLineTest, DecodesAndEncodesAtFixedOffsets) {
  Fixture f(HistoryLine::kSize);
  // 2024-07-18 14:17:06: date (44<<9)|(7<<5)|18, time (14<<11)|(17<<5)|3.
  f.At(0, std::string("\xF2\x58\x23\x72\x07\x00", 6)).At(6, "\x0AJOHN SMITH").At(42, "\x05hello");
  HistoryLine h = HistoryLine::Decode(U(f.bytes));
  EXPECT_EQ(h.DosDate, 0x58F2);
  EXPECT_EQ(h.FromNode, 7);
  EXPECT_EQ(h.Hour(), 14);
  EXPECT_EQ(h.Minute(), 17);
  EXPECT_EQ(h.FromName, "JOHN SMITH");
  EXPECT_EQ(h.Text, "hello");
  EXPECT_EQ(Encoded(h), f.bytes);

  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is July 2024. DOS time stores seconds in
  // twos: 7 becomes 3, the same as the 6 seconds in the sample bytes.
  t.tm_year = 124, t.tm_mon = 6, t.tm_mday = 18, t.tm_hour = 14, t.tm_min = 17, t.tm_sec = 7;
  HistoryLine timed;
  timed.SetTime(t);
  EXPECT_EQ(timed.DosDate, h.DosDate);
  EXPECT_EQ(timed.DosTime, h.DosTime);

  // Wild length bytes stay within their fields; long texts are cut on the way in.
  std::string wild(HistoryLine::kSize, 'y');
  wild[6] = '\xFF';
  wild[42] = '\xFF';
  HistoryLine w = HistoryLine::Decode(U(wild));
  EXPECT_EQ(w.FromName, std::string(35, 'y'));
  EXPECT_EQ(w.Text, std::string(80, 'y'));
  w.FromName = std::string(40, 'n');
  w.Text = std::string(90, 't');
  HistoryLine back = HistoryLine::Decode(U(Encoded(w)));
  EXPECT_EQ(back.FromName, std::string(35, 'n'));
  EXPECT_EQ(back.Text, std::string(80, 't'));
}

// Length bytes written by something else may claim more than the field holds.
TEST(RecordsTest, WildLengthBytesAreClamped) {
  std::string user(UserOnRecord::kSize, 'x');
  user[0] = '\xFF';
  user[39] = '\xC8';
  UserOnRecord u = UserOnRecord::Decode(U(user));
  EXPECT_EQ(u.Name, std::string(35, 'x'));
  EXPECT_EQ(u.City, std::string(25, 'x'));

  std::string msg(NodeMessage::kSize, 'y');
  msg[2] = '\xFF';
  msg[38] = '\xFF';
  NodeMessage m = NodeMessage::Decode(U(msg));
  EXPECT_EQ(m.FromName, std::string(35, 'y'));
  EXPECT_EQ(m.Text, std::string(80, 'y'));
  // The clamped text never reads into the next field.
  msg[37] = 'Z';
  EXPECT_EQ(NodeMessage::Decode(U(msg)).FromName.back(), 'Z');
  msg[38] = '\x24';
  EXPECT_EQ(NodeMessage::Decode(U(msg)).FromName.find('$'), std::string::npos);
}

TEST(RecordsTest, ChannelRecordKeepsItsBytes) {
  std::string bytes;
  // The values run from 1 to 226 without wrapping, so all 46 differ and a swapped or dropped byte
  // would show.
  for (int i = 0; i < 46; ++i) bytes += static_cast<char>(i * 5 + 1);
  EXPECT_EQ(Encoded(ChannelRecord::Decode(U(bytes))), bytes);
}

TEST(PascalTextTest, NumbersAreLittleEndian) {
  uint8_t b[4] = {};
  PutWord(b, 0xBEEF);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xBE);
  EXPECT_EQ(GetWord(b), 0xBEEF);
  PutLong(b, 0x01020304u);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(GetLong(b), 0x01020304u);
}

}  // namespace
}  // namespace tvx
