// Splitting addresses, putting them in wire form and reading response headers, all fed from
// outside: no crash, a lowercased host, an object path that is never empty, a wire address of
// printable ASCII only, and a redirect target that is only empty for empty headers.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "net/header_text.h"
#include "net/url_split.h"
#include "net/web_address.h"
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
    for (const char c : lumoset::wireAddress(url)) {
        check(c > ' ' && c < 0x7F);
    }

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
