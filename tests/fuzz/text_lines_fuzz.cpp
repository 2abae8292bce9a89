// The line splitter fed in pieces, lines taken at odd moments: the same lines as a
// plain split of the whole text, none longer than its limit, no line end inside but an
// AVATAR operand.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doorio/text_lines.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// CR LF, lone CR and lone LF each end a line; a last line without an end counts
// when not empty. In an AVATAR text the bytes after 16h 01h, 16h 08h and 19h are
// data. Written apart from the splitter so that they can disagree.
std::vector<std::string> PlainSplit(const std::string& text, size_t maxLen, bool ctrlZEnds,
                                    bool avatar) {
  std::vector<std::string> lines;
  std::string line;
  size_t operands = 0;     // of the command at hand, still to come
  bool afterLead = false;  // the byte before was an AVATAR 16h
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (operands > 0) {
      line += c;
      --operands;
      continue;
    }
    bool lineEnd = c == '\r' || c == '\n' || (ctrlZEnds && c == '\x1a');
    if (afterLead) {
      afterLead = false;
      if (!lineEnd) {
        line += c;
        operands = c == '\x01' ? 1 : c == '\x08' ? 2 : 0;
        continue;
      }
    }
    if (ctrlZEnds && c == '\x1a') break;
    afterLead = avatar && c == '\x16';
    if (avatar && c == '\x19') operands = 2;
    if (c == '\r' || c == '\n') {
      lines.push_back(line.substr(0, maxLen));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line.substr(0, maxLen));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  uint8_t setup = in.Byte();
  // A limit of 0 would make every line empty and drop the unended last one: never used.
  size_t maxLen = 1 + in.Byte() % 255;
  bool ctrlZEnds = (setup & 1) != 0;
  bool avatar = (setup & 2) != 0;
  std::string text = in.Rest();

  std::vector<std::string> expected = PlainSplit(text, maxLen, ctrlZEnds, avatar);
  tvx::FuzzCheck(tvx::SplitTextLines(text, maxLen, ctrlZEnds, avatar) == expected,
                 "whole-text split");

  tvx::TextLineSplitter splitter(maxLen, ctrlZEnds, avatar);
  std::vector<std::string> lines;
  std::string line;
  uint32_t state = setup | 1u;
  for (size_t at = 0; at < text.size();) {
    state = state * 1103515245u + 12345u;
    size_t n = 1 + (state >> 16) % 16;
    if (n > text.size() - at) n = text.size() - at;
    splitter.Feed(text.data() + at, n);
    at += n;
    // Sometimes the reader is slow and leaves lines waiting under more input.
    int take = static_cast<int>((state >> 8) % 3);
    for (int i = 0; i < take && splitter.Next(line); ++i) lines.push_back(line);
  }
  while (splitter.Finish(line)) lines.push_back(line);
  for (const std::string& l : lines) {
    tvx::FuzzCheck(l.size() <= maxLen, "line longer than its limit");
    // An AVATAR operand may be a 0Dh or 0Ah; elsewhere a line holds no line end.
    if (!avatar)
      tvx::FuzzCheck(l.find_first_of("\r\n") == std::string::npos, "line end inside a line");
  }
  tvx::FuzzCheck(lines == expected, "lines depend on how the text was fed");
  return 0;
}
