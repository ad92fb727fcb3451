// The Tesseract engines, each loaded once for Chinese and English together and kept: one from
// the start, and as many more as requests overlap, up to a limit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine_pool.h"

namespace tesseract {
class TessBaseAPI;
}

namespace lumoset::recognition {

// The largest picture the service reads: each side and the pixel count.
inline constexpr int maxPictureSide = 10000;
inline constexpr long long maxPicturePixels = 36'000'000;

enum class PictureOutcome { read, undecodable, tooLarge };

class Recognizer {
  public:
    // Pictures are read by at most `engines` engines side by side (at least one).
    explicit Recognizer(std::size_t engines = 1);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Loads the first engine, before any read: chi_sim+eng from `dataPath` (empty: Tesseract's
    // own folder) with the page segmentation mode `pageMode`. False when the languages can't be
    // loaded.
    bool load(const std::string& dataPath, int pageMode);

    // The text lines of the picture file `bytes` in reading order, in UTF-8, without empty
    // lines. Each engine reads one picture at a time; a caller that finds every engine busy gets
    // a new one while the limit allows, and otherwise waits for one.
    PictureOutcome read(std::string_view bytes, std::vector<std::string>& lines);

    // How many engines are loaded.
    std::size_t engines() const;

  private:
    using Engine = std::unique_ptr<tesseract::TessBaseAPI>;
    Engine loadEngine() const;

    std::string dataPath_;
    int pageMode_ = 0;
    EnginePool<tesseract::TessBaseAPI> engines_;
};

// Removes the spaces between two Han characters (or CJK punctuation) and makes an ASCII comma,
// semicolon, colon, exclamation or question mark between two of them full-width; spaces next to
// Latin text stay. Leading and trailing white space goes.
std::string closeUpHanSpaces(std::string_view line);

}  // namespace lumoset::recognition
