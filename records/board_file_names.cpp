/*
 * Joins a directory with a fixed or node-numbered name to make a path. Names the BBS may have
 * written go through FindBbsFile, while the door's own node files come back exactly as built. No
 * separator is put in, so a directory must be empty or already end in a slash.
 */
#include "records/board_file_names.h"

#include "platform/shared_file.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

std::string NodeFileName(int node, const char* extension) {
  return "NODE" + TwoDigits(node) + extension;
}

}  // namespace

std::string UserOnFile(const std::string& dir) {
  return FindBbsFile(dir + "USERON.BBS");
}
std::string ChannelFile(const std::string& dir) {
  return FindBbsFile(dir + "CHANNEL.CHA");
}
std::string RaConfigFile(const std::string& dir) {
  return FindBbsFile(dir + "CONFIG.RA");
}
std::string ChatConfigFile(const std::string& dir) {
  return FindBbsFile(dir + "TXCONFIG.CFG");
}
std::string NoticeFile(const std::string& dir, int node) {
  return FindBbsFile(dir + NodeFileName(node, ".RA"));
}
// The caller keeps `last` from one call to the next, as nothing is remembered here.
std::string NoticeFile(const std::string& dir, int node, BbsFileSearch& last) {
  return FindBbsFile(dir + NodeFileName(node, ".RA"), last);
}

std::string ExitInfoFile(const std::string& dir) {
  return FindBbsFile(dir + "EXITINFO.BBS");
}
std::string DorInfoFile(const std::string& dir) {
  return FindBbsFile(dir + "DORINFO1.DEF");
}
std::string Door32File(const std::string& dir) {
  return FindBbsFile(dir + "DOOR32.SYS");
}

// Node 3 with "chat/" gives chat/NODE03.MSG, whether or not that file exists.
std::string MailboxFile(const std::string& chatDirectory, int node) {
  return chatDirectory + NodeFileName(node, ".MSG");
}
std::string YakFile(const std::string& chatDirectory, int node) {
  return chatDirectory + NodeFileName(node, ".INT");
}
std::string RunLockFile(const std::string& chatDirectory, int node) {
  return chatDirectory + NodeFileName(node, ".RUN");
}

}  // namespace tvx
