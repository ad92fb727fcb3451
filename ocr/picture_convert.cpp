// The picture functions of the program, carried out by the picture module, opened on first use.
// Without the module every picture is refused as unreadable.
#include "ocr/picture_convert.h"

#include "ocr/picture_codec.h"
#include "platform/program_module.h"

namespace lumoset {

namespace {

const PictureCodec* pictureCodec() {
    const Outcome<const PictureCodec*> codec = programModule<PictureCodec>(pictureModuleFile);
    return codec ? codec.value() : nullptr;
}

}  // namespace

void initializePictureLibrary() {
    if (const PictureCodec* codec = pictureCodec()) {
        codec->initialize();
    }
}

bool convertPicture(const Bytes& input, int format, const Text& outputPath, Bytes& output) {
    const PictureCodec* codec = pictureCodec();
    return codec != nullptr && codec->convert(input, format, outputPath, output);
}

bool decodePicturePixels(const Bytes& input, PicturePixels& pixels) {
    const PictureCodec* codec = pictureCodec();
    return codec != nullptr && codec->decodePixels(input, pixels);
}

}  // namespace lumoset
