// The program's carrier of exchanges: the web module, opened on first use. Without the module
// every exchange fails, as one without a network does.
#include "platform/web_transport.h"

#include "net/web_module.h"
#include "platform/program_module.h"

namespace lumoset {

TransportResponse exchangeThroughWebModule(const TransportRequest& request) {
    const Outcome<const WebModule*> web = programModule<WebModule>(webModuleFile);
    return web ? web.value()->exchange(request) : TransportResponse{};
}

void useWebModule(const std::filesystem::path& trustedAuthorities) {
    setTransport({&exchangeThroughWebModule, trustedAuthorities.string()});
}

}  // namespace lumoset
