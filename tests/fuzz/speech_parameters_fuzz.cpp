// The speech library's parameter strings, which callers build from what users type: no crash,
// and what a successful parse holds reads back without commas.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "engines/speech/msc_errors.h"
#include "engines/speech/parameters.h"
#include "tests/fuzz/fuzz_check.h"

using lumoset::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int minimum = input.ConsumeIntegralInRange(-5, 100);
    const int maximum = input.ConsumeIntegralInRange(minimum, 100000);
    const std::string number = input.ConsumeRandomLengthString(12);
    int value = 0;
    if (lumoset::msc::parseInteger(number, minimum, maximum, value)) {
        check(value >= minimum && value <= maximum);
        check(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos);
    }

    const std::string text = input.ConsumeRemainingBytesAsString();
    lumoset::msc::Parameters parameters;
    const int result = parameters.parse(
        text.c_str(), {"voice_name", "speed", "volume", "pitch", "text_encoding", "sample_rate"});
    if (result == MSC_OK) {
        for (const char* key : {"voice_name", "speed", "volume", "pitch", "text_encoding"}) {
            check(parameters[key].find(',') == std::string::npos);
        }
        check(parameters["no_such_key"].empty());
    }
    return 0;
}
