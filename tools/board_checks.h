// What would make the door fail or misbehave on a board, found from facts gathered
// beforehand, so that each check is a plain function of what was seen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/board_settings.h"

namespace tvx {

struct FileFacts {
  std::string Path;
  bool Exists = false;
  bool Link = false;
  bool Regular = false;
  int64_t Size = 0;
};

struct DirectoryFacts {
  std::string Path;  // as the door uses it
  bool Exists = false;
  bool Directory = false;
  bool Writable = false;
  bool OthersWrite = false;  // any user may add or replace its files
};

struct BoardFacts {
  std::string RaDirectory;
  DirectoryFacts BoardDirectory;  // the RA directory itself
  FileFacts TxConfig, RaConfig, Channel;
  // From the records, when they were whole.
  BoardSettings Settings;
  std::string StoredChatDirectory, StoredTextFilesPath;  // as written, before the door's fix-up
  DirectoryFacts ChatDirectory, TextFiles;
  bool LogAppendable = true;
  std::string LogFailure;            // the system's reason
  std::vector<FileFacts> DoorFiles;  // CHAT.REC and the NODEnn files found in the chat directory
  bool LocksWork = true;
};

struct BoardProblem {
  std::string What;
  std::string Fix;
};

std::vector<BoardProblem> FindBoardProblems(const BoardFacts& facts);
// What `write` refuses to write: of FindBoardProblems, those of the settings themselves
// (a relative chat directory; with raConfigToo a missing text files path and a log
// that cannot be appended to).
std::vector<BoardProblem> FindSettingsProblems(const BoardFacts& facts, bool raConfigToo);
// What check says besides its problems: what the door needs that no file shows.
std::vector<std::string> BoardNotes(const BoardSettings& settings);
// One line each: "problem: what. fix: how".
std::string ProblemLines(const std::vector<BoardProblem>& problems);

}  // namespace tvx
