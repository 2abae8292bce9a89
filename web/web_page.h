// The page the gateway serves: HTML, style and script, fixed texts with no build step.
#pragma once
#include <string>

namespace tvx {

struct PageFile {
  const char* Path;         // "/", "/app.js", "/style.css"
  const char* ContentType;  // with its charset
  const char* Body;
};

// The file at `path`, or nullptr.
const PageFile* FindPageFile(const std::string& path);

}  // namespace tvx
