// exchange() for the program: the exchange of the web module, opened on first use. Without the
// module every exchange fails, as one without a network does.
#include "net/transport.h"
#include "net/web_module.h"
#include "platform/program_module.h"

namespace lumoset {

TransportResponse exchange(const TransportRequest& request) {
    const Outcome<const WebModule*> web = programModule<WebModule>(webModuleFile);
    return web ? web.value()->exchange(request) : TransportResponse{};
}

}  // namespace lumoset
