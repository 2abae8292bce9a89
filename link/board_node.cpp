#include "link/board_node.h"

#include <cstdlib>

#include "link/irc_text.h"
#include "platform/text_utils.h"

namespace tvx {

BoardNode::BoardNode(const LinkSettings& s, const LinkedChannel& c) : Channel(c) {
  Self.RaDirectory = s.RaDirectory;
  Self.ChatDirectory = s.ChatDirectory;
  Self.NodeNumber = c.Node;
  Self.NodeText = TwoDigits(c.Node);
  Self.CallerName = c.Name;
  // The link writes its own board line, as a door started by hand does, and blanks it
  // at the end.
  Self.CommandLineLogon = true;
  Self.ExchangeType = s.ExchangeType;
}

void BoardNode::BroadcastAs(const std::string& name, const std::string& text) {
  Self.CallerName = CutText(name, kBoardNameMax);
  Member.Exchange().BroadcastToChannel(text);
  Self.CallerName = Channel.Name;
}

void BoardNode::SayAs(const std::string& name, const std::string& text) {
  Self.CallerName = CutText(name, kBoardNameMax);
  Member.Exchange().SayInChannel(text);
  Self.CallerName = Channel.Name;
}

bool NoticeFrom(const std::string& line, int& node, std::string& name, std::string& text) {
  size_t at = line.find("*(");
  if (at == std::string::npos || at > 2) return false;
  at += 2;
  const size_t colon = line.find(':', at);
  const size_t close = line.find(") ", at);
  if (colon == std::string::npos || close == std::string::npos || colon > close) return false;
  const std::string digits = line.substr(at, colon - at);
  if (digits.empty() || digits.size() > 2 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  node = std::atoi(digits.c_str());
  name = line.substr(colon + 1, close - colon - 1);
  text = line.substr(close + 2);
  return node >= 1 && node <= kMaxNodes;
}
}  // namespace tvx
