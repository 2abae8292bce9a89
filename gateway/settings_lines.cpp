/*
 * Turns the text of a settings file into calls of a caller's `take`, one for each `key = value`
 * line, and offers readers that either store a checked value or leave the field as it was. A
 * refused line adds to the returned text and the reading goes on, so one pass reports all the bad
 * lines. BoardRunFaults asks the machine instead of the text, and gathers its faults in the same
 * way.
 */
#include "gateway/settings_lines.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/shared_file.h"

namespace tvx::settings_lines {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool Whole(const std::string& text, long low, long high, long& out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtol sets errno on overflow and never clears it, so an older error would otherwise refuse a
  // good number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

bool Decimal(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Written as a negated range test because strtod also reads "nan", for which both comparisons
  // are false.
  if (*end != '\0' || !(v >= low && v <= high)) return false;
  out = v;
  return true;
}

std::string AsDirectory(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  // An empty path stays empty; with a slash added it would name the root directory.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

Fault YesNo(bool& field, const std::string& value) {
  if (value == "yes" || value == "on" || value == "1" || value == "true") {
    field = true;
    return kTaken;
  }
  if (value == "no" || value == "off" || value == "0" || value == "false") {
    field = false;
    return kTaken;
  }
  return "yes or no";
}

Fault Text(std::string& field, const std::string& value) {
  field = value;
  return kTaken;
}

std::string ReadLines(
    const std::string& text,
    const std::function<std::string(const std::string& key, const std::string& value)>& take) {
  std::string faults;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    ++number;
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(number);
    // The first `=` divides the line: `a = b=c` gives the key "a" and the value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      faults += where + ": not `key = value`\n";
      continue;
    }
    const std::string key = Trimmed(line.substr(0, eq));
    const std::string why = take(key, Trimmed(line.substr(eq + 1)));
    if (!why.empty()) faults += where + ": " + key + ": " + why + "\n";
  }
  return faults;
}

std::string BoardRunFaults(const std::string& raDirectory, const std::string& chatDirectory,
                           const std::string& logFile) {
  std::string faults;
  auto add = [&faults](const char* key, const std::string& why) {
    if (!why.empty()) faults += std::string(key) + ": " + why + "\n";
  };
  add("ra_directory", DirectoryWriteFault(raDirectory));
  if (chatDirectory != raDirectory) add("chat_directory", DirectoryWriteFault(chatDirectory));
  if (!logFile.empty()) add("log_file", AppendFault(logFile));
  return faults;
}

}  // namespace tvx::settings_lines
