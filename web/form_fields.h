// The fields of a form the page posts (application/x-www-form-urlencoded).
#pragma once
#include <map>
#include <string>

namespace tvx {

// name -> value, each decoded; a field given twice keeps its first value, a broken
// escape stands as it is.
std::map<std::string, std::string> ParseFormFields(const std::string& body);

}  // namespace tvx
