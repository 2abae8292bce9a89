// What the page is told, as Server-Sent Events: the who list, the channels, a line.
// Board text arrives in PC characters and leaves as defused UTF-8 inside JSON strings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "web/web_board.h"

namespace tvx {

struct WebSettings;

// A JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonText(const std::string& utf8);
// Board text for the page: no control code left, as UTF-8.
std::string PageText(const std::string& pc);

// "event: NAME\ndata: JSON\n\n".
std::string EventFrame(const std::string& name, const std::string& json);

std::string WhoJson(const std::vector<BoardCaller>& callers);
// Only the published channels' topics are told, and whether each is published.
std::string ChannelsJson(const std::vector<BoardChannel>& channels, const WebSettings& settings);
// `guest`: said on the page by a guest, not by a caller on the board.
std::string LineJson(const BoardLine& line, int64_t unixMs, bool guest);
// What the page needs before the stream: the title, the published channels and whether
// guests may join.
std::string SetupJson(const WebSettings& settings, bool guestsOpen);

}  // namespace tvx
