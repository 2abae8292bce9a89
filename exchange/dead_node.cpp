#include "exchange/dead_node.h"

#include "records/run_note.h"

namespace tvx {

bool LeftAsNoted(const std::vector<uint8_t>& note, const ChatRecord& record,
                 const UserOnRecord& line) {
  if (note.size() < RunNote::kSize) return true;
  const RunNote noted = RunNote::Decode(note.data());
  if (noted.Chat.Encode() != record.Encode()) return false;
  // A line the BBS blanked after the caller dropped says nothing; another name on it does.
  return line.Name.empty() || noted.Line.Name.empty() || line.Name == noted.Line.Name;
}

bool OwnLineLeft(const std::vector<uint8_t>& note, const UserOnRecord& line, int node) {
  if (note.size() < RunNote::kSize) return false;
  const RunNote noted = RunNote::Decode(note.data());
  return noted.LineWritten && !line.Name.empty() && line.Name == noted.Line.Name &&
         line.Line == node;
}

}  // namespace tvx
