// /me: what the caller does, said to the channel as "* NAME waves".
#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"
#include "records/node_message.h"

namespace tvx {

namespace {
void SendAction(CommandContext& c, const LineArgument& arg) {
  // The name the exchange puts on the message, so that every node reads it as an action.
  const std::vector<std::string> texts = ActionLineTexts(CutText(c.Self.CallerName, 35), arg.Text);
  if (texts.empty()) {
    c.Io.PrintLine("Type /me and what you do, as in: /me waves");
    return;
  }
  // Kept like a chat line: whoever enters the channel later reads it as it was said.
  for (const std::string& text : texts) c.Exchange.SayInChannel(text);
}
}  // namespace

constexpr CommandRow kSendActionRow{
    WordMatch::Shortened, {"ME", "ME"}, ArgumentForm::Text, kEveryCaller, SendAction};

}  // namespace tvx
