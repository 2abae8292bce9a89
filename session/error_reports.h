// The boxed reports of TVXERR.LOG.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace tvx {

extern const char kBuildStamp[];
// In the current directory, spelled so by every node.
extern const char kErrorLogName[];

std::string FatalReport(const std::string& version, const std::string& nodeText,
                        const std::tm& when, const std::string& message);
std::string RuntimeReport(const std::string& version, const std::string& nodeText,
                          const std::tm& when, int code, uint32_t address);
// What a run-time error's report adds below its box: the path and the system's reason.
std::string RuntimeDetailLine(const std::string& detail);
// The reason of a report as one line for standard error, where no terminal shows the
// local screen: "tolvex: Error Opening TXCONFIG.CFG. Please run TVXSETUP (TVXERR.LOG)".
std::string AsideLine(const std::string& reason);
// Appends a whole report with one write; false when the file can be neither opened nor created.
bool AppendErrorLog(const std::string& path, const std::string& report);

}  // namespace tvx
