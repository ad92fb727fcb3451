// The Tesseract engine, loaded once for Chinese and English together and kept.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    Recognizer();
    ~Recognizer();

    // Loads chi_sim+eng from `dataPath` (empty: Tesseract's own folder) with the page
    // segmentation mode `pageMode`. False when the languages can't be loaded.
    bool load(const std::string& dataPath, int pageMode);

    // The text lines of the picture file `bytes` in reading order, in UTF-8, without empty
    // lines. One picture at a time; callers on other threads wait.
    PictureOutcome read(std::string_view bytes, std::vector<std::string>& lines);

  private:
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

// Removes the spaces between two Han characters (or CJK punctuation) and makes an ASCII comma,
// semicolon, colon, exclamation or question mark between two of them full-width; spaces next to
// Latin text stay. Leading and trailing white space goes.
std::string closeUpHanSpaces(std::string_view line);

}  // namespace lumoset::recognition
