#include "link/board_node.h"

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

}  // namespace tvx
