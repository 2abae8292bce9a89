#include "commands/parse_line_argument.h"

#include <cctype>

#include "sysop/text_utils.h"

namespace tvx {

LineArgument ParseLineArgument(const std::string& arg) {
  LineArgument result;
  bool twoDigits = arg.size() >= 2 && std::isdigit(static_cast<unsigned char>(arg[1]));
  result.Digits = twoDigits ? 2 : 1;
  std::string numberText = arg.substr(0, static_cast<size_t>(result.Digits));
  int32_t value = 0;
  // A text that is no number gives 0, and so does a negative one: neither names a line.
  IntegerOfText(numberText, value);
  result.Number = value > 0 ? value : 0;
  size_t textStart = static_cast<size_t>(result.Digits) + 1;
  result.Text = textStart < arg.size() ? arg.substr(textStart) : std::string();
  return result;
}

}  // namespace tvx
