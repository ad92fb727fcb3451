// The engines that read pictures: PP-OCRv4 (one pair of models, run by any number of requests at
// once) and Tesseract, each of its engines loaded once for Chinese and English together and kept:
// one from the start, and as many more as requests overlap, up to a limit.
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
struct Pix;

namespace lumoset::recognition {

// The largest picture the service reads: each side and the pixel count.
inline constexpr int maxPictureSide = 10000;
inline constexpr long long maxPicturePixels = 36'000'000;

enum class PictureOutcome { read, undecodable, tooLarge };

// Which engine reads a picture.
enum class Engine { ppocr, tesseract };

class PaddleReader;
struct Picture;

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

    // Loads the PP-OCRv4 models of `models` on the onnxruntime in `runtimeFolder`. Empty when
    // they are loaded; otherwise what is wrong, and pictures asked of PP-OCR are read by
    // Tesseract.
    std::string loadPaddle(const std::string& models, const std::string& runtimeFolder);

    // The text lines of the picture file `bytes` in reading order, in UTF-8, without empty
    // lines. Each engine reads one picture at a time; a caller that finds every engine busy gets
    // a new one while the limit allows, and otherwise waits for one.
    PictureOutcome read(std::string_view bytes, std::vector<std::string>& lines,
                        Engine engine = Engine::tesseract);

    // How many engines are loaded.
    std::size_t engines() const;

  private:
    using Tesseract = std::unique_ptr<tesseract::TessBaseAPI>;
    Tesseract loadEngine(const char* languages, int pageMode) const;
    PictureOutcome readWithPaddle(Pix* decoded, std::vector<std::string>& lines);
    std::string readLatin(const Picture& line);

    std::string dataPath_;
    int pageMode_ = 0;
    EnginePool<tesseract::TessBaseAPI> engines_;
    // English alone, for the word breaks of Latin lines that PP-OCR read.
    EnginePool<tesseract::TessBaseAPI> latinEngines_;
    std::unique_ptr<PaddleReader> paddle_;
};

// Removes the spaces between two Han characters (or CJK punctuation) and makes an ASCII comma,
// semicolon, colon, exclamation or question mark between two of them full-width; spaces next to
// Latin text stay. Leading and trailing white space goes.
std::string closeUpHanSpaces(std::string_view line);

}  // namespace lumoset::recognition
