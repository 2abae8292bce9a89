// tvxlink: joins a board as one node per linked channel and carries the lines of each
// between the board's channel and an IRC channel.
#include <iostream>
#include <string>
#include <vector>

#include "doorio/foreign_text.h"
#include "gateway/gateway_command_line.h"
#include "gateway/node_collisions.h"
#include "link/irc_link.h"
#include "link/link_log.h"
#include "link/link_settings.h"
#include "platform/program_exit.h"
#include "platform/shared_file.h"
#include "platform/signals.h"

namespace tvx {
namespace {

const char kUsage[] =
    "Usage: tvxlink SETTINGS\n"
    "       tvxlink --check SETTINGS\n"
    "Links channels of a TOLVEX board to IRC channels; each linked channel is a node of\n"
    "the board. SETTINGS holds `key = value` lines (see tvxlink(1)).\n"
    "  --check    read the settings, say what is wrong, and stop\n"
    "  --help     this text\n"
    "  --version  the version\n";

// A linked channel's node that somebody else has now: a door running on it, or a caller
// on its line of USERON.BBS (a board that numbers every connection gives callers it).
std::string ChannelCollisions(const LinkSettings& s) {
  std::vector<NodeClaim> claims;
  for (const LinkedChannel& c : s.Channels) claims.push_back({c.Node, c.Name});
  const std::vector<std::string> whys = NodeCollisions(s.RaDirectory, s.ChatDirectory, claims);
  std::string text;
  for (size_t i = 0; i < whys.size(); ++i) {
    if (whys[i].empty()) continue;
    const auto& c = s.Channels[i];
    text += c.IrcChannel + ": node " + std::to_string(c.Node) + " collides: " + whys[i] +
            "; give the link a node number the board never gives a caller\n";
  }
  return text;
}

int Main(int argc, char** argv) {
  const GatewayRequest request = ReadGatewayArguments("tvxlink", {argv + 1, argv + argc});
  std::string text;
  const int answered = AnswerGatewayRequest("tvxlink", kUsage, request, text, std::cout, std::cerr);
  if (answered >= 0) return answered;
  const bool check = request.What == GatewayRequest::Kind::Check;
  const std::string& path = request.SettingsPath;
  LinkSettings settings;
  std::string error;
  if (!ParseLinkSettings(text, settings, error)) {
    std::cerr << "tvxlink: " << path << ":\n" << error;
    return 1;
  }
  const int permissions = settings.HoldsSecret() ? FilePermissions(path) : 0;
  if (permissions < 0 || !SecretFileModeSafe(static_cast<unsigned>(permissions))) {
    std::cerr << "tvxlink: " << path
              << " holds a password and others may read it: chmod 600 it first\n";
    return 1;
  }
  // Checked before the run too, so that a missing directory is named, not met mid-run.
  const std::string faults = LinkRunFaults(settings);
  if (!faults.empty()) {
    std::cerr << "tvxlink: " << path << ":\n" << faults;
    return 1;
  }
  if (check) {
    const std::string collisions = ChannelCollisions(settings);
    if (!collisions.empty()) {
      std::cerr << "tvxlink: " << path << ":\n" << collisions;
      return 1;
    }
    std::cout << path << ": good, " << settings.Channels.size() << " linked channel(s)\n";
    return 0;
  }
  LinkLog log(settings.LogFile, settings.LogStyle);
  InstallSignalHandlers();
  IrcLink link(settings, log);
  int code = 0;
  try {
    link.Start();
    link.Run();
  } catch (const ProgramExit& e) {
    log.Write('!', GatewayExitText(e));
    // A fatal message may carry what the server said.
    std::cerr << "tvxlink: " << DefuseLogText(e.Kind == ExitKind::Fatal ? e.Message : e.Detail)
              << "\n";
    // Only the codes tvxlink(1) lists: a run-time error is a board file the run could
    // not use.
    code = e.Kind == ExitKind::RunTime ? 3 : 1;
  }
  try {
    link.Stop();
  } catch (const ProgramExit&) {
  }
  return code;
}

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::Main(argc, argv);
}
