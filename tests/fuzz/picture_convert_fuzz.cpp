// Re-encoding and decoding arbitrary bytes as a picture, under the picture library's limits: no
// crash, no runaway memory (libFuzzer's RSS limit), a success of the re-encoding always gives a
// JPEG, and decoded pixels always fill their width and height.
#include "ocr/picture_codec.h"
#include "ocr/picture_convert.h"
#include "platform/program_module.h"
#include "tests/fuzz/fuzz_check.h"

using lumoset::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without the picture module every input would be refused, and the run would prove nothing.
    static const bool moduleLoaded = lumoset::loadProgramModule(lumoset::pictureModuleFile).ok();
    check(moduleLoaded);
    const lumoset::Bytes input(data, data + size);
    lumoset::Bytes output;
    if (lumoset::convertPicture(input, lumoset::pictureJpeg, "", output)) {
        check(output.size() > 4 && output[0] == 0xFF && output[1] == 0xD8);
    } else {
        check(output.empty());
    }
    lumoset::PicturePixels pixels;
    if (lumoset::decodePicturePixels(input, pixels)) {
        check(pixels.width > 0 && pixels.height > 0 &&
              pixels.rgba.size() == static_cast<std::size_t>(pixels.width * pixels.height * 4));
    } else {
        check(pixels.rgba.empty());
    }
    return 0;
}
