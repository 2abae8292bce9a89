// The gateway's own log: the board's log style, or standard error where no file is named.
#pragma once
#include <string>

namespace tvx {

class WebLog {
 public:
  WebLog(const std::string& path, int style) : path_(path), style_(style) {}
  void Write(char tag, const std::string& text);

 private:
  std::string path_;
  int style_;
};

}  // namespace tvx
