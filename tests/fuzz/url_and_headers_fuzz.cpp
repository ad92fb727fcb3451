// Splitting addresses and reading response headers, both fed from the network: no crash, a
// lowercased host, an object path that is never empty, and a redirect target that is only empty
// for empty headers.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "net/header_text.h"
#include "net/url_split.h"
#include "tests/fuzz/fuzz_check.h"

using lumoset::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string url = input.ConsumeRandomLengthString(300);
    const lumoset::UrlParts parts = lumoset::splitUrl(url);
    for (const char c : parts.host) {
        check(c < 'A' || c > 'Z');
    }
    check(!parts.objectPath.empty());

    std::string cookieText = input.ConsumeRandomLengthString(100);
    const std::string headers = input.ConsumeRemainingBytesAsString();
    std::string returned;
    std::string redirect;
    lumoset::readResponseHeaders(headers, &cookieText, returned, redirect);
    check(!redirect.empty() || headers.empty());
    for (const std::string& line : lumoset::splitHeaderLines(headers)) {
        check(!line.empty());
    }
    return 0;
}
