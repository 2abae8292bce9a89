/*
 * Pins the exact text sent to a web page. Strings are escaped for JSON, board text goes from the
 * PC set to UTF-8, and the two are combined in the objects for lines and channels. EventFrame
 * wraps such JSON as a server-sent event.
 */
#include "web/page_events.h"

#include <gtest/gtest.h>

#include "web/web_settings.h"

namespace tvx {
namespace {

TEST(JsonText, EscapesWhatCouldEndTheStringTheFrameOrAScript) {
  EXPECT_EQ(JsonText("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonText("x\ny\x1b"), "\"x\\u000ay\\u001b\"");  // a raw newline would end the frame
  EXPECT_EQ(JsonText("</script>&"), "\"\\u003c/script\\u003e\\u0026\"");
  EXPECT_EQ(JsonText("\xC3\xA9"), "\"\xC3\xA9\"");
  EXPECT_EQ(JsonText("\xFF"), "\"\\ufffd\"");  // not UTF-8
  // U+2028 is legal inside JSON, yet older JavaScript takes it for a line end within a string.
  EXPECT_EQ(JsonText("\xE2\x80\xA8"), "\"\\u2028\"");
}

TEST(PageText, PcCharactersBecomeUtf8ControlsStandIns) {
  EXPECT_EQ(PageText("\x1b[31mCaf\x82"), "?[31mCaf\xC3\xA9");
}

TEST(LineJson, NamesTheChannelNodeAndWhetherAGuestSaidIt) {
  const std::string json = LineJson({3, 5, "<ANN>", "hi\x1b"}, 1234, false);
  EXPECT_EQ(json,
            "{\"channel\":3,\"node\":5,\"name\":\"\\u003cANN\\u003e\",\"text\":\"hi?\","
            "\"action\":false,\"guest\":false,\"time\":1234}");
  // No argument says that this is an action; it is told from the text.
  EXPECT_NE(LineJson({3, 5, "ANN", "* ANN waves"}, 0, true).find("\"action\":true,\"guest\":true"),
            std::string::npos);
}

TEST(ChannelsJson, TellsWhichArePublished) {
  WebSettings s;
  s.Channels.push_back({2, 90, "Web"});
  const std::string json = ChannelsJson({{1, 2, "old", "ANN"}, {2, 1, "", ""}}, s);
  EXPECT_EQ(
      json,
      "[{\"channel\":1,\"people\":2,\"topic\":\"old\",\"set_by\":\"ANN\",\"published\":false},"
      "{\"channel\":2,\"people\":1,\"topic\":\"\",\"set_by\":\"\",\"published\":true}]");
}

TEST(EventFrame, OneEventEndsInABlankLine) {
  EXPECT_EQ(EventFrame("who", "[]"), "event: who\ndata: []\n\n");
}

}  // namespace
}  // namespace tvx
