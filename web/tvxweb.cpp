// tvxweb: joins a board as a node in each published channel and shows the board's chat
// live on a web page it serves itself.
#include <iostream>
#include <string>
#include <vector>

#include "doorio/foreign_text.h"
#include "gateway/gateway_command_line.h"
#include "gateway/node_collisions.h"
#include "platform/program_exit.h"
#include "platform/signals.h"
#include "web/web_board.h"
#include "web/web_log.h"
#include "web/web_server.h"
#include "web/web_settings.h"

namespace tvx {
namespace {

const char kUsage[] =
    "Usage: tvxweb SETTINGS\n"
    "       tvxweb --check SETTINGS\n"
    "Shows a TOLVEX board's chat live on a web page: who is on, the channels, and the lines\n"
    "of the channels the settings publish. SETTINGS holds `key = value` lines (see tvxweb(1)).\n"
    "  --check    read the settings, say what is wrong, and stop\n"
    "  --help     this text\n"
    "  --version  the version\n";

// A published channel's node that somebody else has now: a door running on it, or a
// caller on its line of USERON.BBS.
std::string ChannelCollisions(const WebSettings& s) {
  std::vector<NodeClaim> claims;
  for (const PublishedChannel& c : s.Channels) claims.push_back({c.Node, c.Name});
  const std::vector<std::string> whys = NodeCollisions(s.RaDirectory, s.ChatDirectory, claims);
  std::string text;
  for (size_t i = 0; i < whys.size(); ++i) {
    if (whys[i].empty()) continue;
    const auto& c = s.Channels[i];
    text += "channel " + std::to_string(c.BoardChannel) + ": node " + std::to_string(c.Node) +
            " collides: " + whys[i] +
            "; give the gateway a node number the board never gives a caller\n";
  }
  return text;
}

int Main(int argc, char** argv) {
  const GatewayRequest request = ReadGatewayArguments("tvxweb", {argv + 1, argv + argc});
  std::string text;
  const int answered = AnswerGatewayRequest("tvxweb", kUsage, request, text, std::cout, std::cerr);
  if (answered >= 0) return answered;
  const bool check = request.What == GatewayRequest::Kind::Check;
  const std::string& path = request.SettingsPath;
  WebSettings settings;
  std::string error;
  if (!ParseWebSettings(text, settings, error)) {
    std::cerr << "tvxweb: " << path << ":\n" << error;
    return 1;
  }
  const std::string faults = WebRunFaults(settings);
  if (!faults.empty()) {
    std::cerr << "tvxweb: " << path << ":\n" << faults;
    return 1;
  }
  if (check) {
    const std::string collisions = ChannelCollisions(settings);
    if (!collisions.empty()) {
      std::cerr << "tvxweb: " << path << ":\n" << collisions;
      return 1;
    }
    std::cout << path << ": good, " << settings.Channels.size() << " published channel(s)"
              << (settings.GuestsOn ? ", guests on" : "") << "\n";
    return 0;
  }
  WebLog log(settings.LogFile, settings.LogStyle);
  InstallSignalHandlers();
  WebBoard board(settings, [&log](char tag, const std::string& line) { log.Write(tag, line); });
  WebServer server(settings, board, log);
  // The address first: a gateway that cannot listen never takes a node.
  const std::string refused = server.Open();
  if (!refused.empty()) {
    std::cerr << "tvxweb: " << path << ": " << refused << "\n";
    return 1;
  }
  int code = 0;
  try {
    board.Join();
    server.Run();
  } catch (const ProgramExit& e) {
    log.Write('!', GatewayExitText(e));
    std::cerr << "tvxweb: " << DefuseLogText(GatewayExitText(e)) << "\n";
    // As tvxlink's: a run-time error is a board file the run could not use.
    code = e.Kind == ExitKind::RunTime ? 3 : 1;
  }
  try {
    board.Leave();
  } catch (const ProgramExit&) {
  }
  return code;
}

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::Main(argc, argv);
}
