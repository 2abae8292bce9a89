// The last lines said in each channel, kept by their senders in CHANnn.HST in the chat
// directory, for whoever enters the channel next.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "records/history_line.h"

namespace tvx {

// How many lines a caller is shown on entering, unless the sysop says otherwise, and
// the most that may be asked for.
constexpr int kHistoryLinesDefault = 10;
constexpr int kHistoryLinesMax = 50;
// A file holds at least the last kHistoryLinesMax lines. It grows to twice that before
// it is cut back, so that the rewrite comes once in kHistoryLinesMax lines, not every line.
constexpr int64_t kHistoryTrimRecords = 2 * kHistoryLinesMax;

// TOLVEX_HISTORY's text: the default when empty or not a number, else within 0-max.
int HistoryLinesFromText(const std::string& text);

// CHANnn.HST in a chat directory.
std::string HistoryPathIn(const std::string& chatDirectory, uint16_t channel);

// Appends under the file's lock. A link, a FIFO, a second name or another user's file in
// its place is removed and the file laid anew; so is one whose size is no whole number of
// records. Returns "" or what went wrong, for the log.
std::string KeepHistoryLine(const std::string& path, const HistoryLine& line);

// The last `count` lines, oldest first; lines that are no lines (node 0 or above 99) are
// left out. Nothing from a file that is not a regular one of this user's with whole records.
std::vector<HistoryLine> ReadHistory(const std::string& path, int count);

// Empties the channel's history (the file goes). Returns "" or what went wrong.
std::string ClearHistory(const std::string& path);

}  // namespace tvx
