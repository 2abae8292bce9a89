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
                          const std::tm& when, int code, uint32_t address,
                          const std::string& detail = std::string());
// Appends a whole report with one write; false when the file can be neither opened nor created.
bool AppendErrorLog(const std::string& path, const std::string& report);

}  // namespace tvx
