// IRC lines as the protocol frames them: an optional prefix, a command and its
// parameters, the last of which may hold spaces. Bytes in and out, no I/O.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tvx {

// A line with its CR LF; a server never sends more, and takes no more from us.
constexpr size_t kIrcLineMax = 512;

struct IrcMessage {
  std::string Prefix;   // without its ':'; empty when the line had none
  std::string Command;  // upper case (numerics stay digits)
  std::vector<std::string> Params;
};

// One line, CR LF taken off. IRCv3 tags are skipped; a line longer than the protocol
// allows is cut first. False for a line with no command.
bool ParseIrcLine(const std::string& line, IrcMessage& out);

// "nick!user@host" gives "nick".
std::string NickOf(const std::string& prefix);

// The line to send, CR LF included. CR, LF and NUL in a parameter could end the line
// early and start another command: they are dropped. The last parameter goes after a
// ':' and is cut, on a UTF-8 character's boundary, so that the line fits.
std::string FormatIrcLine(const std::string& command, const std::vector<std::string>& params);

// The lines of a byte stream. A line that grows past the limit is cut there and the
// rest up to its end thrown away, so a server cannot make us hold more than a line.
class IrcLineReader {
 public:
  void Feed(const char* data, size_t size);
  // The next whole line, CR LF taken off; false when none waits.
  bool Next(std::string& line);

 private:
  std::vector<std::string> ready_;
  size_t nextReady_ = 0;
  std::string partial_;
  bool skipping_ = false;
};

// A nick compared as IRC does: case-folded with {}|^ the lower case of []\~.
bool SameNick(const std::string& a, const std::string& b);

}  // namespace tvx
