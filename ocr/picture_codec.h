// The picture module: GraphicsMagick's decoders and encoders (picture_codec.cpp) as a shared
// module of their own, which picture_convert.cpp opens on first use instead of loading the
// picture library and its many format libraries at every start.
#pragma once

#include "ocr/picture_convert.h"

namespace lumoset {

inline constexpr char pictureModuleFile[] = "lumoset-pictures.so";

// What the module's entry returns: the functions of picture_convert.h.
struct PictureCodec {
    void (*initialize)();
    bool (*convert)(const Bytes& input, int format, const Text& outputPath, Bytes& output);
    bool (*decodePixels)(const Bytes& input, PicturePixels& pixels);
};

}  // namespace lumoset
