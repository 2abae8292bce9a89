// A gateway's settings file: `key = value` lines, `#` comments, and the readers of the
// values every gateway's keys share. Each key's reader stores its value or says why not.
#pragma once
#include <functional>
#include <string>

namespace tvx::settings_lines {

using Fault = const char*;
constexpr Fault kTaken = nullptr;

// Blanks and a carriage return at either end go.
std::string Trimmed(const std::string& text);
// A whole number of low..high, with no sign and nothing after it.
bool Whole(const std::string& text, long low, long high, long& out);
bool Decimal(const std::string& text, double low, double high, double& out);
// Backslashes become slashes, and the path ends in one.
std::string AsDirectory(std::string path);

Fault YesNo(bool& field, const std::string& value);
Fault Text(std::string& field, const std::string& value);
template <typename T>
Fault Number(T& field, const std::string& value, long low, long high, Fault why) {
  long n = 0;
  if (!Whole(value, low, high, n)) return why;
  field = static_cast<T>(n);
  return kTaken;
}

// Hands each `key = value` line to `take`, which answers "" or why the value is refused;
// returns the faults, one a line ("line 3: port: 1 to 65535").
std::string ReadLines(
    const std::string& text,
    const std::function<std::string(const std::string& key, const std::string& value)>& take);

// What a run needs of the machine: the board's directories to write in, the log to append
// to (none when "").
std::string BoardRunFaults(const std::string& raDirectory, const std::string& chatDirectory,
                           const std::string& logFile);

}  // namespace tvx::settings_lines
