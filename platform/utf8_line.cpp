/*
 * Puts UTF-8 translation over a line, or hands it back unwrapped, by charset name.
 */
#include "platform/utf8_line.h"

#include <strings.h>

namespace tvx {

std::unique_ptr<FossilDriver> InCharset(std::unique_ptr<FossilDriver> line, const char* charset) {
  // Null is tested first because strcasecmp cannot take it.
  if (charset != nullptr && (strcasecmp(charset, "utf-8") == 0 || strcasecmp(charset, "utf8") == 0))
    return std::make_unique<Utf8Line>(std::move(line));
  return line;
}

}  // namespace tvx
