// The audio library's WAV header reader on arbitrary bytes, as a download may bring them: it
// never reads outside what it was given, and a header it accepts describes a playable stream.
#include <cstdint>

#include "engines/audio/byte_source.h"
#include "engines/audio/wav_format.h"
#include "tests/fuzz/fuzz_check.h"

using lumoset::fuzz::check;
using namespace lumoset::audio;

namespace {

int sampleBytes(SampleKind kind) {
    switch (kind) {
        case SampleKind::unsigned8:
            return 1;
        case SampleKind::signed16:
            return 2;
        case SampleKind::signed24:
            return 3;
        case SampleKind::signed32:
        case SampleKind::float32:
            return 4;
        case SampleKind::float64:
            return 8;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto source = memorySource(data, size);
    const WavHeader header = readWavHeader(*source);
    if (header.status != WavStatus::ok) {
        return 0;
    }
    const PcmFormat& format = header.layout.format;
    check(format.channels >= 1 && format.channels <= 8);
    check(format.rate > 0);
    check(format.frameBytes == format.channels * sampleBytes(format.kind));
    if (header.layout.dataBytes) {
        check(*header.layout.dataBytes % static_cast<std::uint64_t>(format.frameBytes) == 0);
    }
    return 0;
}
