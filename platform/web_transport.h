// The program's way to the web: exchanges carried by the web module, which is opened on first
// use so that curl and what it stands on stay out of the start.
#pragma once

#include <filesystem>

#include "net/transport.h"

namespace lumoset {

// An exchange through the web module; a failed one when the module can't be opened.
TransportResponse exchangeThroughWebModule(const TransportRequest& request);

// Makes the web module this process's carrier, trusting `trustedAuthorities` (a PEM file)
// instead of the system's store when it is not empty.
void useWebModule(const std::filesystem::path& trustedAuthorities = {});

}  // namespace lumoset
