/*
 * Splits a posted form body at each '&', then each piece at its first '=', and only then decodes
 * name and value, so an escaped '&' or '=' inside a value cannot split it.
 */
#include "web/form_fields.h"

namespace tvx {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> ParseFormFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  // An empty body or a trailing '&' gives one empty piece, which is skipped; stepping past the end
  // stops the loop.
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(at, end - at);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      const std::string name = Decoded(pair.substr(0, eq));
      // A piece without '=' is a name with an empty value; a second '=' stays in the value.
      const std::string value = eq == std::string::npos ? "" : Decoded(pair.substr(eq + 1));
      fields.emplace(name, value);
    }
    at = end + 1;
  }
  return fields;
}

}  // namespace tvx
