// Re-encoding arbitrary bytes as a picture, under the picture library's limits: no crash, no
// runaway memory (libFuzzer's RSS limit), and a success always gives a JPEG.
#include "ocr/picture_convert.h"
#include "tests/fuzz/fuzz_check.h"

using lumoset::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lumoset::Bytes input(data, data + size);
    lumoset::Bytes output;
    if (lumoset::convertPicture(input, lumoset::pictureJpeg, "", output)) {
        check(output.size() > 4 && output[0] == 0xFF && output[1] == 0xD8);
    } else {
        check(output.empty());
    }
    return 0;
}
