// DOS text files (display files, notice files) read as lines, whatever their line ends.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tvx {

// Turns the bytes of a DOS text file into lines, fed in chunks of any size. A line ends
// at CR LF, at a lone CR or at a lone LF; a CR LF split across two chunks is one line end.
// It keeps at most one line of maxLen bytes, plus what was fed after a line nobody took yet.
class TextLineSplitter {
 public:
  // maxLen: longer lines are cut, the rest of the line skipped (as a String[255] read does).
  // ctrlZEnds: a Ctrl-Z (1Ah) byte ends the text (display files); else it is an ordinary byte.
  // avatarOperands: the operand bytes of AVATAR commands (16h 01h a, 16h 08h row col,
  // 19h ch n) are data, whatever their value; only the line's own end splits it.
  explicit TextLineSplitter(size_t maxLen = 255, bool ctrlZEnds = false,
                            bool avatarOperands = false);
  void Feed(const char* data, size_t n);
  // The next complete line, if one is there.
  bool Next(std::string& line);
  // At the end of data: what Next still has, then the last line that had no line end,
  // if not empty. Call until false.
  bool Finish(std::string& line);
  // A Ctrl-Z was seen (ctrlZEnds only): no more lines after what Next gives.
  bool Ended() const { return ended_; }

 private:
  // Takes bytes until a line is complete or the data runs out; returns the count taken.
  size_t Consume(const char* data, size_t n);
  void CompleteLine();

  void Keep(char c);

  size_t maxLen_;
  bool ctrlZEnds_;
  bool avatarOperands_;
  bool afterAvatarLead_ = false;  // the next byte is an AVATAR command
  int operandsLeft_ = 0;          // bytes still to take as data
  std::string current_;           // the line being read, cut at maxLen_
  std::string ready_;             // a complete line not yet taken
  bool readyHeld_ = false;
  std::string rest_;  // bytes fed after ready_, not yet looked at
  size_t restPos_ = 0;
  bool afterCr_ = false;  // an LF next belongs to the CR that ended the last line
  bool ended_ = false;
};

// All lines of a whole text, the last one included when it has no line end.
std::vector<std::string> SplitTextLines(const std::string& bytes, size_t maxLen = 255,
                                        bool ctrlZEnds = false, bool avatarOperands = false);

}  // namespace tvx
