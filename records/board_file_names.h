// The names of a board's files, built here alone so that every reader, writer and watch
// of one file agrees on it. The BBS may write its files in any case (node03.ra for
// NODE03.RA): each is taken as it lies, in upper case when there is none yet. The
// door's own files in the chat directory it always makes in upper case.
#pragma once
#include <cstdint>
#include <string>

#include "platform/shared_file.h"

namespace tvx {

// In the RA directory (`dir` is "" or ends in "/").
std::string UserOnFile(const std::string& dir);            // USERON.BBS
std::string ChannelFile(const std::string& dir);           // CHANNEL.CHA
std::string RaConfigFile(const std::string& dir);          // CONFIG.RA
std::string ChatConfigFile(const std::string& dir);        // TXCONFIG.CFG
std::string NoticeFile(const std::string& dir, int node);  // NODEnn.RA
// The own notice file looked up again and again: the directory read only when it changed.
std::string NoticeFile(const std::string& dir, int node, BbsFileSearch& last);

// The drop files, in the node's drop-file directory.
std::string ExitInfoFile(const std::string& dir);  // EXITINFO.BBS
std::string DorInfoFile(const std::string& dir);   // DORINFO1.DEF
std::string Door32File(const std::string& dir);    // DOOR32.SYS

// The door's own NODEnn files in the chat directory, as they are named, never looked up.
std::string MailboxFile(const std::string& chatDirectory, int node);  // NODEnn.MSG
std::string YakFile(const std::string& chatDirectory, int node);      // NODEnn.INT
std::string RunLockFile(const std::string& chatDirectory, int node);  // NODEnn.RUN

}  // namespace tvx
