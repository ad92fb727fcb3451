// PP-OCRv4 on onnxruntime: text lines found by the detection model, each cut out along its own
// slant, turned upright when it stands, read by the recognition model at height 48, and put in
// the order a person reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumoset::recognition {

class OnnxRuntime;
class OnnxSession;

// A picture of 8-bit RGB pixels, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Where a text line was found, as an upright rectangle in the page's frame, and whether it stands
// (read top to bottom).
struct LineBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    bool standing = false;
};

// The order in which a person reads the lines found at `boxes`: columns one after the other,
// left to right; within a column top to bottom; standing lines in columns right to left.
std::vector<std::size_t> readingOrder(const std::vector<LineBox>& boxes);

// `read` (characters of a line, its spaces unreliable) with the spaces between words that
// `spaced` (another reading of the same line) has where the two agree; `read` as it is when they
// disagree on more than a third of the characters.
std::string spaceLikeReading(std::string_view read, std::string_view spaced);

// Reads a line picture of Latin text again for its word breaks; empty when it can't.
using LatinReader = std::function<std::string(const Picture& line)>;

class PaddleReader {
  public:
    PaddleReader();
    ~PaddleReader();
    PaddleReader(const PaddleReader&) = delete;
    PaddleReader& operator=(const PaddleReader&) = delete;

    // Loads the models of `models` (ch_PP-OCRv4_det_infer.onnx, ch_PP-OCRv4_rec_infer.onnx,
    // ppocr_keys_v1.txt, each checked against its digest) on the onnxruntime of `runtimeFolder`,
    // each run on up to `threads` threads. Empty when loaded, otherwise what is wrong.
    std::string load(const std::string& models, const std::string& runtimeFolder, int threads);

    // The text lines of `picture` in reading order, in UTF-8. Lines of Latin text get their
    // word breaks from `latin` when it is given. False when a model run fails.
    bool read(const Picture& picture, std::vector<std::string>& lines,
              const LatinReader& latin) const;

  private:
    struct Line;
    bool detect(const Picture& picture, std::vector<Line>& lines) const;
    bool recognise(std::vector<Picture>& crops, std::vector<std::string>& texts,
                   std::vector<float>& confidences) const;

    std::unique_ptr<OnnxRuntime> runtime_;
    std::unique_ptr<OnnxSession> detection_;
    std::unique_ptr<OnnxSession> recognition_;
    std::vector<std::string> keys_;
};

}  // namespace lumoset::recognition
