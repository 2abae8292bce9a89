// What a gateway's command line asks for, and the text of its end: every gateway program
// takes one settings file, --check, --help and --version alike.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "platform/program_exit.h"

namespace tvx {

struct GatewayRequest {
  enum class Kind { Run, Check, Help, Version, Wrong };
  Kind What = Kind::Wrong;
  std::string SettingsPath;
  // For Wrong: what to say before the usage ("" when the usage alone says it).
  std::string Why;
};

// `program` names the gateway in what is said ("tvxlink: unknown option -x").
GatewayRequest ReadGatewayArguments(const std::string& program,
                                    const std::vector<std::string>& args);

// The whole settings file; false with why it could not be read.
bool ReadSettingsFile(const std::string& path, std::string& text, std::string& why);

// What needs no settings is answered here: help and the version on `out`, a wrong form
// with `usage` on `err`, an unreadable settings file on `err`. Returns the exit code then;
// -1 with the settings file's text read for a run or a check.
int AnswerGatewayRequest(const std::string& program, const std::string& usage,
                         const GatewayRequest& request, std::string& text, std::ostream& out,
                         std::ostream& err);

// An end by a fatal error or a run-time error, as a gateway logs it and says it.
std::string GatewayExitText(const ProgramExit& exit);

}  // namespace tvx
