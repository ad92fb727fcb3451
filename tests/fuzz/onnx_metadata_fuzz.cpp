// The metadata of a model file, read before the neural runtime is given the model: any bytes,
// and no crash; every key and value read is a run of the input's own bytes.
#include <cstdint>
#include <span>
#include <string_view>

#include "engines/speech/onnx_metadata.h"
#include "tests/fuzz/fuzz_check.h"

using lumoset::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto metadata = lumoset::msc::parseOnnxMetadata(std::span(data, size));
    if (metadata) {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        for (const auto& [key, value] : *metadata) {
            check(input.find(key) != std::string_view::npos);
            check(input.find(value) != std::string_view::npos);
        }
    }
    return 0;
}
