// The web module: the libcurl transport (curlExchange) as a shared module of its own, which the
// program opens on first use instead of loading curl and what it stands on at every start.
#pragma once

#include "net/transport.h"

namespace lumoset {

inline constexpr char webModuleFile[] = "lumoset-web.so";

// What the module's entry returns.
struct WebModule {
    TransportResponse (*exchange)(const TransportRequest& request);
};

}  // namespace lumoset
