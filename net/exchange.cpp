#include <mutex>

#include "net/transport.h"

namespace lumoset {

namespace {

std::mutex setupMutex;
TransportSetup setup;

}  // namespace

void setTransport(TransportSetup chosen) {
    std::lock_guard lock(setupMutex);
    setup = std::move(chosen);
}

TransportSetup currentTransport() {
    std::lock_guard lock(setupMutex);
    return setup;
}

TransportResponse exchange(const TransportRequest& request) {
    const TransportSetup current = currentTransport();
    if (current.carrier == nullptr) {
        return {};
    }
    if (!request.trustedAuthorities.empty() || current.trustedAuthorities.empty()) {
        return current.carrier(request);
    }
    TransportRequest trusting = request;
    trusting.trustedAuthorities = current.trustedAuthorities;
    return current.carrier(trusting);
}

}  // namespace lumoset
