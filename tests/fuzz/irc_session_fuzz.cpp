// The IRC link's side of a connection: whatever a server sends, however the reads split
// it, the session takes it without harm, and every line it answers with is one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/irc_line.h"
#include "link/irc_session.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace tvx;

// Each call starts a fresh reader, so two results for the same bytes can differ only through the
// chunk size. The reader is emptied after every chunk, and a line cut at a border must survive
// inside it until the next Feed. A piece of 0 would never advance the loop.
std::vector<std::string> LinesOf(const std::string& bytes, size_t piece) {
  IrcLineReader reader;
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    reader.Feed(part.data(), part.size());
    std::string line;
    while (reader.Next(line)) lines.push_back(line);
  }
  return lines;
}

bool OneLine(const std::string& sent) {
  // The length test comes first because size() - 2 would wrap on a shorter string.
  if (sent.size() < 2 || sent.size() > kIrcLineMax) return false;
  if (sent.compare(sent.size() - 2, 2, "\r\n") != 0) return false;
  // The explicit 3 keeps the NUL in the set. The first CR, LF or NUL must be the closing CR:
  // "A\r\nB\r\n" fails, found at 1 instead of 4.
  return sent.find_first_of(std::string("\r\n\0", 3)) == sent.size() - 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // Gives 1 to 64: a byte of 63 makes 64, and 64 wraps to 1.
  const size_t piece = 1 + input.Byte() % 64;
  const bool sasl = (input.Byte() & 1) != 0;
  const std::string bytes = input.Rest();

  const std::vector<std::string> lines = LinesOf(bytes, piece);
  FuzzCheck(lines == LinesOf(bytes, bytes.size() + 1), "line split");
  for (const std::string& line : lines) {
    FuzzCheck(line.find('\n') == std::string::npos, "a line holds its end");
    FuzzCheck(line.size() <= 8192 + kIrcLineMax, "a line past its bound");
  }

  IrcLogin login;
  login.Nick = "boardA";
  login.User = "tvxlink";
  login.RealName = "link";
  login.Password = "pw";
  if (sasl) {
    login.SaslUser = "user";
    login.SaslPassword = "secret";
  }
  login.Channels = {{"#retro", ""}, {"#Keyed[1]", "sesame"}};
  IrcSession session(login);
  bool brokenLine = false;
  // Only sets a flag, which is never cleared, so a bad line sent during Begin still shows at the
  // check after the first Take.
  session.Send = [&](const std::string& line) {
    if (!OneLine(line)) brokenLine = true;
  };
  session.Said = [](const std::string&, const std::string& nick, const std::string&, bool) {
    FuzzCheck(!nick.empty(), "said by nobody");
  };
  session.Moved = [](const std::string&, const std::string& nick, bool) {
    FuzzCheck(!nick.empty(), "moved nobody");
  };
  session.Log = [](const std::string&) {};
  session.Begin();
  for (const std::string& line : lines) {
    session.Take(line);
    FuzzCheck(!brokenLine, "an answer that is not one line");
    FuzzCheck(!session.Nick().empty(), "no nick");
    for (const auto& channel : login.Channels)
      FuzzCheck(session.CountIn(channel.first) <= 4096, "members past their bound");
  }
  return 0;
}
