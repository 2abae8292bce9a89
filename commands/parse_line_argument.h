// The line or channel number at the start of a command argument.
#pragma once
#include <string>

namespace tvx {

struct LineArgument {
  int Number = 0;    // 0 names nobody
  int Digits = 1;    // characters the number took (1 or 2)
  std::string Text;  // what follows the number and one separator
};

LineArgument ParseLineArgument(const std::string& arg);

}  // namespace tvx
