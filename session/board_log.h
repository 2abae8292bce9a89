// The BBS's own log, where the door writes its events among the board's.
#pragma once
#include <ctime>
#include <string>

namespace tvx {

// One line in the layout CONFIG.RA chooses, CR LF included; empty for other styles.
std::string LogLine(int logStyle, char tag, const std::string& nodeText, const std::tm& when,
                    const std::string& text);

class BoardLog {
 public:
  ~BoardLog();
  // Opens for appending, creating the file when it is missing; false when it cannot.
  bool Open(const std::string& path);
  // One write per line, so nodes sharing the log never interleave inside a line.
  void Write(const std::string& line);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The path and the system's reason when Open failed.
  const std::string& FailureText() const { return failure_; }

 private:
  int fd_ = -1;
  std::string failure_;
};

}  // namespace tvx
