// One HTTP/1.1 exchange, the ground both page requests stand on: carried out by the carrier this
// process set (libcurl, directly or through the web module).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/types.h"

namespace lumoset {

// Limits of the phases of an exchange, in milliseconds; a value below 1 leaves that phase to
// the transport's default. The transport cannot tell resolving from connecting, so the two
// limits add up to one limit for reaching the server (TLS handshake included). Sending and
// receiving are limited by idleness: the exchange ends when no byte moves for that long.
struct Timeouts {
    int resolveMs = 0;
    int connectMs = 0;
    int sendMs = 0;
    int receiveMs = 0;
    bool operator==(const Timeouts&) const = default;
};

// What applies where a caller sets no limit: a minute to reach the server and half a minute
// without a byte while sending or receiving.
inline constexpr int defaultConnectMs = 60000;
inline constexpr int defaultIdleMs = 30000;
// Beside the idle limits, an exchange ends a minute after its request went out, so that a server
// that trickles can't hold the caller; and an answer may hold at most 16 MB.
inline constexpr int defaultTotalMs = 60000;
inline constexpr std::size_t defaultMaxBodyBytes = std::size_t{16} << 20;

struct Credentials {
    std::string user;
    std::string password;
};

struct TransportRequest {
    // Absolute "http://" or "https://" address in UTF-8; it goes out as wireAddress puts it.
    std::string url;
    std::string verb;  // "GET" or "POST"
    // Header lines "Name: value" in the order they go out. A line with an empty value goes out
    // empty; a line without ":" is dropped. The transport adds Host and Content-Length, and no
    // Accept, Content-Type, Expect or cookie of its own.
    std::vector<std::string> headerLines;
    std::optional<Bytes> body;  // none: no body at all
    std::string agent;          // User-Agent unless a header line names one; empty: none
    std::string proxy;          // HTTP proxy "host:port"; empty: direct, whatever the environment
    std::optional<Credentials> proxyCredentials;
    std::optional<Credentials> serverCredentials;
    bool followRedirects = true;
    Timeouts timeouts;
    // From the request going out to the end of the answer; below 1: defaultTotalMs.
    int totalMs = 0;
    // A longer body fails the exchange and arrives empty.
    std::size_t maxBodyBytes = defaultMaxBodyBytes;
    // When set, takes the final response's body piece by piece as it arrives, with that
    // response's header block, instead of `body` (which then stays empty, unbounded by
    // maxBodyBytes); returning false ends the exchange. For downloads into a file.
    std::function<bool(const Text& headerBlock, std::string_view piece)> bodySink;
    // When set, the exchange ends soon after it turns true (set from any thread).
    const std::atomic<bool>* cancelled = nullptr;
    // A PEM file of certificate authorities trusted instead of the system's store; empty: the
    // process's setting (setTransport), and without one the system's store.
    std::string trustedAuthorities;
};

struct TransportResponse {
    bool completed = false;  // false: the exchange failed or was cut short
    Bytes body;              // what arrived of the final response's body
    // The final response's status line and header lines, each ended by CR LF, and the empty
    // line that ends them; empty when no complete header block arrived.
    Text headerBlock;
};

// What carries an exchange out: curlExchange, or the program's way to it through the web module.
using Carrier = TransportResponse (*)(const TransportRequest& request);

// How this process carries its exchanges out, set by the program at start (and by tests).
struct TransportSetup {
    Carrier carrier = nullptr;  // none: every exchange fails, as one without a network does
    // A PEM file of certificate authorities that https exchanges trust instead of the system's
    // store: tests name the authority of their own servers on 127.0.0.1. Empty: the system's.
    std::string trustedAuthorities;
};
void setTransport(TransportSetup setup);
TransportSetup currentTransport();

// Carries out the exchange with the process's carrier and trusted authorities. An https server
// must show a certificate for its name that chains to a trusted authority, or the exchange
// fails: there is no way to pass over a certificate.
TransportResponse exchange(const TransportRequest& request);

// The exchange over libcurl, in the code that links it (the web module, the recognition
// service).
TransportResponse curlExchange(const TransportRequest& request);

}  // namespace lumoset
