#include "gateway/channel_member.h"

#include "gateway/board_line_text.h"
#include "platform/text_utils.h"

namespace tvx {

ChannelMember::ChannelMember(const GatewaySettings& s, const GatewayChannel& c) : Channel(c) {
  Self.RaDirectory = s.RaDirectory;
  Self.ChatDirectory = s.ChatDirectory;
  Self.NodeNumber = c.Node;
  Self.NodeText = TwoDigits(c.Node);
  Self.CallerName = c.Name;
  // The gateway writes its own board line, as a door started by hand does, and blanks it
  // at the end.
  Self.CommandLineLogon = true;
  Self.ExchangeType = s.ExchangeType;
}

void ChannelMember::BroadcastAs(const std::string& name, const std::string& text) {
  Self.CallerName = CutText(name, kBoardNameMax);
  Member.Exchange().BroadcastToChannel(text);
  Self.CallerName = Channel.Name;
}

void ChannelMember::SayAs(const std::string& name, const std::string& text) {
  Self.CallerName = CutText(name, kBoardNameMax);
  Member.Exchange().SayInChannel(text);
  Self.CallerName = Channel.Name;
}

}  // namespace tvx
