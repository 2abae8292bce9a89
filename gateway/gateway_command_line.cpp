/*
 * Sorts a gateway's arguments into a request, then either answers it with an exit code or loads
 * the settings text and tells the caller to go on.
 */
#include "gateway/gateway_command_line.h"

#include <fstream>
#include <sstream>

#include "platform/program_version.h"

namespace tvx {

// The first help, version or error met decides: "--help -x" is Help, "-x --help" is Wrong.
GatewayRequest ReadGatewayArguments(const std::string& program,
                                    const std::vector<std::string>& args) {
  GatewayRequest request;
  // Only remembered here, as the path may come before or after --check.
  bool check = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      request.What = GatewayRequest::Kind::Help;
      return request;
    }
    if (a == "--version") {
      request.What = GatewayRequest::Kind::Version;
      return request;
    }
    if (a == "--check") {
      check = true;
    } else if (!a.empty() && a[0] == '-') {
      request.Why = program + ": unknown option " + a + "\n";
      return request;
    } else if (request.SettingsPath.empty()) {
      request.SettingsPath = a;
    } else {
      request.Why = program + ": one settings file only\n";
      request.SettingsPath.clear();
      return request;
    }
  }
  // With no path What stays Wrong and Why empty, so "--check" alone gets the bare usage.
  if (!request.SettingsPath.empty())
    request.What = check ? GatewayRequest::Kind::Check : GatewayRequest::Kind::Run;
  return request;
}

bool ReadSettingsFile(const std::string& path, std::string& text, std::string& why) {
  // Binary keeps the line ends as the file has them.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + path;
    return false;
  }
  std::stringstream read;
  // An empty file sets only the failbit of read; text becomes empty and the call still succeeds.
  read << in.rdbuf();
  text = read.str();
  return true;
}

int AnswerGatewayRequest(const std::string& program, const std::string& usage,
                         const GatewayRequest& request, std::string& text, std::ostream& out,
                         std::ostream& err) {
  switch (request.What) {
    case GatewayRequest::Kind::Help: out << usage; return 0;
    case GatewayRequest::Kind::Version: out << ProgramVersionLine(program); return 0;
    case GatewayRequest::Kind::Wrong: err << request.Why << usage; return 2;
    case GatewayRequest::Kind::Run:
    case GatewayRequest::Kind::Check: break;
  }
  std::string why;
  if (!ReadSettingsFile(request.SettingsPath, text, why)) {
    err << program << ": " << why << "\n";
    return 1;
  }
  return -1;
}

// A fatal message stands alone; otherwise code 5 with detail "x" gives "Run-time error 5: x".
std::string GatewayExitText(const ProgramExit& exit) {
  return exit.Kind == ExitKind::Fatal ? exit.Message
                                      : "Run-time error " + std::to_string(exit.Code) +
                                            (exit.Detail.empty() ? "" : ": " + exit.Detail);
}

}  // namespace tvx
