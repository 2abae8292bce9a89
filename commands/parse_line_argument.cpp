#include "commands/parse_line_argument.h"

#include <cctype>

namespace tvx {

LineArgument ParseLineArgument(const std::string& arg) {
  LineArgument result;
  bool twoDigits = arg.size() >= 2 && std::isdigit(static_cast<unsigned char>(arg[1]));
  result.Digits = twoDigits ? 2 : 1;
  std::string numberText = arg.substr(0, static_cast<size_t>(result.Digits));
  size_t i = 0;
  while (i < numberText.size() && numberText[i] == ' ') ++i;
  int value = 0;
  bool any = false, valid = i < numberText.size();
  for (; i < numberText.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(numberText[i]);
    if (!std::isdigit(c)) {
      valid = false;
      break;
    }
    value = value * 10 + (c - '0');
    any = true;
  }
  // A sign or any other character is no line number.
  result.Number = valid && any ? value : 0;
  size_t textStart = static_cast<size_t>(result.Digits) + 1;
  result.Text = textStart < arg.size() ? arg.substr(textStart) : std::string();
  return result;
}

}  // namespace tvx
