// What a run-time error at a failed read names: the path and the reason.
#pragma once
#include <string>

#include "platform/shared_file.h"

namespace tvx {

// A read that found fewer bytes than its record has no system reason of its own.
inline std::string ReadFailureText(const SharedFile& file, const std::string& path) {
  std::string text = file.FailureText();
  return text.empty() ? path + ": read past the end of the file" : text;
}

}  // namespace tvx
