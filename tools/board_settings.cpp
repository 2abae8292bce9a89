/*
 * Reads and prints a board's settings as lines of "key = value", and ties each key to a field in
 * one of two records. One table drives this: ApplySetting, PrintSettingsText and SettingKeys take
 * a key's kind, limits and field from it, so a new key of a known kind needs only a row.
 * ParseSettingsText cuts a text into lines and hands each to ApplySetting, working on a copy that
 * replaces the caller's settings only when no line had a fault.
 */
#include "tools/board_settings.h"

#include <cerrno>
#include <cstdlib>

#include "exchange/exchange_type.h"
#include "platform/cp437.h"

namespace tvx {

namespace {

// A Name is shown to callers: written in UTF-8, kept in the PC set as the BBS keeps it.
enum class Kind { Number, Flag, Directory, Text, Name };

// One key: where its value lives in the two records and what it may hold.
struct Setting {
  const char* Key;
  Kind Type;
  long Low, High;       // numbers; for texts High is the room of the field
  const long* Allowed;  // numbers: the only values the door takes, ended by -1 (or null)
  // A row sets exactly one of these five pointers and leaves the others null. It must suit the
  // kind: RaByte for a flag, a word or a byte for a number, a text for the rest. NumberOf and
  // TextOf fall back on the Ra pointer without testing it, so a row with none would be followed
  // through null.
  uint16_t ChatConfig::*ChatWord;
  uint8_t ChatConfig::*ChatByte;
  std::string ChatConfig::*ChatText;
  uint8_t RaConfigRecord::*RaByte;
  std::string RaConfigRecord::*RaText;
};

constexpr long kExchangeTypes[] = {kExchangeFiles, kExchangeCommonMemory, -1};

// high may not exceed 65535, because ApplySetting narrows the number to 16 bits once it has passed
// the range test.
Setting Word(const char* key, uint16_t ChatConfig::*field, long high) {
  return {key, Kind::Number, 0, high, nullptr, field, nullptr, nullptr, nullptr, nullptr};
}

// The order of the rows is also the order in which keys are listed and printed. The table is built
// on the first call and never changes, so the pointers FindSetting gives out stay good.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> table = {
      {"chat_directory", Kind::Directory, 0, 80, nullptr, nullptr, nullptr,
       &ChatConfig::ChatDirectory, nullptr, nullptr},
      Word("normal_colour", &ChatConfig::NormalColour, 255),
      Word("incoming_colour", &ChatConfig::IncomingColour, 255),
      Word("notice_colour", &ChatConfig::NoticeColour, 255),
      Word("who_list_colour", &ChatConfig::WhoListColour, 255),
      Word("help_colour", &ChatConfig::HelpColour, 255),
      Word("private_message_level", &ChatConfig::PrivateMessageLevel, 65535),
      Word("change_channel_level", &ChatConfig::ChangeChannelLevel, 65535),
      Word("show_logons_level", &ChatConfig::ShowLogonsLevel, 65535),
      Word("disturb_level", &ChatConfig::DisturbLevel, 65535),
      {"exchange_type", Kind::Number, 0, 255, kExchangeTypes, nullptr, &ChatConfig::ExchangeType,
       nullptr, nullptr, nullptr},
      {"sysop_name", Kind::Name, 0, 35, nullptr, nullptr, nullptr, nullptr, nullptr,
       &RaConfigRecord::SysopName},
      {"hide_sysop", Kind::Flag, 0, 1, nullptr, nullptr, nullptr, nullptr,
       &RaConfigRecord::HideSysop, nullptr},
      {"log_file", Kind::Text, 0, 79, nullptr, nullptr, nullptr, nullptr, nullptr,
       &RaConfigRecord::LogFileName},
      // 2: the door writes no log lines.
      {"log_style", Kind::Number, 0, 2, nullptr, nullptr, nullptr, nullptr,
       &RaConfigRecord::LogStyle, nullptr},
      {"text_files_path", Kind::Directory, 0, 79, nullptr, nullptr, nullptr, nullptr, nullptr,
       &RaConfigRecord::TextFilesPath},
  };
  return table;
}

const Setting* FindSetting(const std::string& key) {
  for (const Setting& s : Settings())
    if (key == s.Key) return &s;
  return nullptr;
}

std::string Trimmed(const std::string& text) {
  // The carriage return is trimmed too, so a text with DOS line ends reads the same.
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool ParseWhole(const std::string& text, long& out) {
  // strtol would accept a sign, so it is refused beforehand.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // errno tells of a number too large for a long, and *end of something left over, such as the x
  // in 12x. In both cases out is left alone.
  if (errno != 0 || *end != '\0') return false;
  out = value;
  return true;
}

bool IsAllowed(const Setting& s, long value) {
  if (value < s.Low || value > s.High) return false;
  if (s.Allowed == nullptr) return true;
  for (const long* v = s.Allowed; *v >= 0; ++v)
    if (*v == value) return true;
  return false;
}

// Words the limits for the error message: "0 to 255" for a colour, "0 or 3" for exchange_type,
// whose list is narrower than its Low and High.
std::string Range(const Setting& s) {
  if (s.Allowed == nullptr) return std::to_string(s.Low) + " to " + std::to_string(s.High);
  std::string list;
  for (const long* v = s.Allowed; *v >= 0; ++v)
    list += (list.empty() ? "" : " or ") + std::to_string(*v);
  return list;
}

long NumberOf(const Setting& s, const BoardSettings& b) {
  if (s.ChatWord != nullptr) return b.Chat.*s.ChatWord;
  if (s.ChatByte != nullptr) return b.Chat.*s.ChatByte;
  return b.Ra.*s.RaByte;
}

std::string TextOf(const Setting& s, const BoardSettings& b) {
  return s.ChatText != nullptr ? b.Chat.*s.ChatText : b.Ra.*s.RaText;
}

}  // namespace

std::vector<std::string> SettingKeys() {
  std::vector<std::string> keys;
  for (const Setting& s : Settings()) keys.push_back(s.Key);
  return keys;
}

// A fault leaves b untouched, because the tests of each kind come before its assignment. The error
// does not say which line it was; ParseSettingsText adds that.
bool ApplySetting(const std::string& key, const std::string& valueIn, BoardSettings& b,
                  std::string& error) {
  const Setting* s = FindSetting(key);
  if (s == nullptr) {
    error = "unknown key '" + key + "'";
    return false;
  }
  std::string value = Trimmed(valueIn);
  if (s->Type == Kind::Flag) {
    if (value == "yes" || value == "1") {
      b.Ra.*s->RaByte = 1;
    } else if (value == "no" || value == "0") {
      b.Ra.*s->RaByte = 0;
    } else {
      error = key + ": '" + value + "' is not yes or no";
      return false;
    }
    return true;
  }
  if (s->Type == Kind::Number) {
    long number = 0;
    if (!ParseWhole(value, number) || !IsAllowed(*s, number)) {
      // "-1" and "99999999999999999999" are numbers, out of range; "abc" and "12x" are not.
      const size_t digits = value.find_first_not_of("+-") == 1 ? 1 : 0;
      // digits steps over a single sign, so -1 is a numeral. With --1 it stays 0 and the first
      // sign fails the test, and an empty value fails on its size.
      const bool numeral = value.size() > digits &&
                           value.find_first_not_of("0123456789", digits) == std::string::npos;
      error = key + ": '" + value + "' is " + (numeral ? "out of range" : "not a number") + " (" +
              Range(*s) + ")";
      return false;
    }
    // The casts lose nothing, since IsAllowed has held the number to the row's High, at most 65535
    // for a word and 255 for a byte.
    if (s->ChatWord != nullptr) b.Chat.*s->ChatWord = static_cast<uint16_t>(number);
    if (s->ChatByte != nullptr) b.Chat.*s->ChatByte = static_cast<uint8_t>(number);
    if (s->RaByte != nullptr) b.Ra.*s->RaByte = static_cast<uint8_t>(number);
    return true;
  }
  // The door uses directories as prefixes: one given without its separator gets it.
  if (s->Type == Kind::Directory && !value.empty() && value.back() != '/' && value.back() != '\\')
    value += '/';
  if (s->Type == Kind::Name) {
    std::string pc, lacking;
    if (!Utf8ToCp437Text(value, pc, lacking)) {
      error = key + ": '" + lacking + "' is not in the PC character set";
      return false;
    }
    value = pc;
  }
  // The length is that of the text as it will be stored. A chat directory of 80 characters given
  // without its slash is 81 by now and is refused, while an ë in a name, two bytes in UTF-8,
  // counts as one.
  if (value.size() > static_cast<size_t>(s->High)) {
    error = key + ": '" + value + "' is longer than " + std::to_string(s->High) + " characters";
    return false;
  }
  // The cast matters for PC letters above 0x7F: where char is signed they are negative and would
  // pass for control characters.
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20) {
      error = key + ": the value holds a control character";
      return false;
    }
  (s->ChatText != nullptr ? b.Chat.*s->ChatText : b.Ra.*s->RaText) = value;
  return true;
}

bool ParseSettingsText(const std::string& text, BoardSettings& settings, std::string& error) {
  // Starting from the caller's settings lets keys that the text leaves out keep their values. When
  // a key is given twice, the later line wins.
  BoardSettings next = settings;
  std::string errors;
  size_t at = 0;
  for (int line = 1; at < text.size(); ++line) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline; at then ends up past the text and the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(at, end - at);
    at = end + 1;
    const std::string content = Trimmed(raw);
    if (content.empty() || content[0] == '#') continue;
    const std::string where = "line " + std::to_string(line) + ": ";
    // The line is cut at its first equals sign, so a value may hold more of them: "log_file = a=b"
    // sets a=b.
    size_t equals = content.find('=');
    std::string reason;
    if (equals == std::string::npos)
      reason = "'" + content + "' is not 'key = value'";
    else
      ApplySetting(Trimmed(content.substr(0, equals)), content.substr(equals + 1), next, reason);
    // Reading goes on after a fault, so all of them are told at once, one to a line.
    // ApplySetting's result can be ignored because it fills in reason whenever it fails.
    if (!reason.empty()) errors += (errors.empty() ? "" : "\n") + where + reason;
  }
  if (!errors.empty()) {
    error = errors;
    return false;
  }
  settings = next;
  return true;
}

std::string PrintSettingsText(const BoardSettings& b) {
  std::string out;
  for (const Setting& s : Settings()) {
    std::string value;
    switch (s.Type) {
      // Any byte but 0 prints as yes, so a stored 255 becomes 1 once this text is read back in.
      case Kind::Flag: value = NumberOf(s, b) != 0 ? "yes" : "no"; break;
      case Kind::Number: value = std::to_string(NumberOf(s, b)); break;
      case Kind::Directory:
      case Kind::Text: value = TextOf(s, b); break;
      // Turns the name back into UTF-8, the form in which ApplySetting expects it.
      case Kind::Name: value = Cp437TextToUtf8(TextOf(s, b)); break;
    }
    out += std::string(s.Key) + " = " + value + "\n";
  }
  return out;
}

// No lengths are passed, so the caller must see to it that the buffers hold ChatConfig::kSize and
// RaConfigRecord::kSize bytes.
BoardSettings SettingsFromRecords(const uint8_t* txConfig, const uint8_t* raConfig) {
  return BoardSettings{ChatConfig::Decode(txConfig), RaConfigRecord::Decode(raConfig)};
}

}  // namespace tvx
