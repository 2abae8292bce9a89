/*
 * Maps published board channels to names on the page's side and back, and passes said, action and
 * notice lines to the callback given at construction.
 */
#include "web/web_network.h"

#include "platform/text_utils.h"

namespace tvx {

std::string WebNetwork::PageChannel(uint16_t boardChannel) {
  return "page " + NumText(boardChannel);
}

// The name must be the prefix and a number from 1 to 99: "page 7" gives 7, "page 100" gives 0.
uint16_t WebNetwork::BoardChannelOf(const std::string& pageChannel) {
  int32_t channel = 0;
  if (pageChannel.rfind("page ", 0) != 0 || !IntegerOfText(pageChannel.substr(5), channel) ||
      channel < 1 || channel > 99)
    return 0;
  return static_cast<uint16_t>(channel);
}

std::string WebNetwork::ReachNetworkHelp(uint16_t) const {
  return "The guests on the web page take no private messages";
}

void WebNetwork::Send(const GatewayLine& line) {
  // Topics stay on the board, and nothing goes to one guest alone.
  if (line.How == GatewayLine::Form::Said || line.How == GatewayLine::Form::Action ||
      line.How == GatewayLine::Form::Notice)
    toPage_(line);
}

}  // namespace tvx
