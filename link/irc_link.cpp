/*
 * Joins an IrcNetwork to a Gateway behind a pointer, so that users of the class need neither
 * header. Start, Run and Stop pass straight to the gateway.
 */
#include "link/irc_link.h"

#include <memory>

#include "gateway/gateway.h"
#include "gateway/gateway_settings.h"
#include "link/irc_network.h"
#include "link/link_log.h"
#include "link/link_settings.h"

namespace tvx {

class IrcLink::Impl {
 public:
  Impl(const LinkSettings& settings, LinkLog& log)
      : gatewaySettings_(GatewaySettingsOf(settings)),
        irc_(settings, log),
        gateway_(gatewaySettings_, irc_,
                 [&log](char tag, const std::string& text) { log.Write(tag, text); }) {}

  // Members are built in this order, and the gateway is handed the two before it.
  GatewaySettings gatewaySettings_;
  IrcNetwork irc_;
  Gateway gateway_;
};

IrcLink::IrcLink(const LinkSettings& settings, LinkLog& log)
    : impl_(std::make_unique<Impl>(settings, log)) {}
IrcLink::~IrcLink() = default;
void IrcLink::Start() {
  impl_->gateway_.Start();
}
void IrcLink::Run() {
  impl_->gateway_.Run();
}
void IrcLink::Stop() {
  impl_->gateway_.Stop();
}

}  // namespace tvx
