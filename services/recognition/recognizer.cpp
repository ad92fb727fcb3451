#include "services/recognition/recognizer.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "services/recognition/code_points.h"
#include "services/recognition/ppocr.h"

namespace lumoset::recognition {

namespace {

// Han ideographs, CJK symbols and punctuation, and the full-width forms.
bool isWide(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

}  // namespace

std::string closeUpHanSpaces(std::string_view line) {
    std::u32string text = codePoints(line);
    auto neighbour = [&text](std::size_t at, int step) -> char32_t {
        for (auto i = static_cast<std::ptrdiff_t>(at) + step;
             i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()); i += step) {
            if (text[static_cast<std::size_t>(i)] != U' ') {
                return text[static_cast<std::size_t>(i)];
            }
        }
        return 0;
    };
    // Between Han characters an ASCII comma, semicolon, colon, exclamation or question mark is a
    // full-width one read as its narrow twin.
    constexpr std::u32string_view narrow = U",;:!?";
    constexpr std::u32string_view full = U"，；：！？";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t mark = narrow.find(text[i]);
        if (mark != std::u32string_view::npos && isWide(neighbour(i, -1)) &&
            isWide(neighbour(i, 1))) {
            text[i] = full[mark];
        }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U' ' && isWide(neighbour(i, -1)) && isWide(neighbour(i, 1))) {
            continue;
        }
        appendUtf8(out, c);
    }
    const std::size_t begin = out.find_first_not_of(" \t\r\n");
    const std::size_t end = out.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : out.substr(begin, end - begin + 1);
}

Recognizer::Recognizer(std::size_t engines)
    : engines_({.loaded = std::max<std::size_t>(engines, 1)}),
      latinEngines_({.loaded = std::max<std::size_t>(engines, 1)}) {}

// Each engine is ended as it is freed, by its destructor.
Recognizer::~Recognizer() = default;

Recognizer::Tesseract Recognizer::loadEngine(const char* languages, int pageMode) const {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(dataPath_.empty() ? nullptr : dataPath_.c_str(), languages,
                     tesseract::OEM_LSTM_ONLY) != 0) {
        return nullptr;
    }
    engine->SetPageSegMode(static_cast<tesseract::PageSegMode>(pageMode));
    engine->SetVariable("debug_file", "/dev/null");  // no resolution warnings per picture
    return engine;
}

bool Recognizer::load(const std::string& dataPath, int pageMode) {
    setMsgSeverity(L_SEVERITY_NONE);  // undecodable pictures are answered, not logged
    dataPath_ = dataPath;
    pageMode_ = pageMode;
    return engines_.loadAhead({}, [this] { return loadEngine("chi_sim+eng", pageMode_); });
}

std::string Recognizer::loadPaddle(const std::string& models, const std::string& runtimeFolder) {
    auto reader = std::make_unique<PaddleReader>();
    // One picture runs on every processor; two at once share them.
    const int threads = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    std::string problem = reader->load(models, runtimeFolder, threads);
    if (problem.empty()) {
        paddle_ = std::move(reader);
    }
    return problem;
}

std::size_t Recognizer::engines() const {
    return engines_.loaded();
}

PictureOutcome Recognizer::read(std::string_view bytes, std::vector<std::string>& lines,
                                Engine engine) {
    lines.clear();
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = 0;
    l_int32 width = 0;
    l_int32 height = 0;
    l_int32 bitsPerSample = 0;
    l_int32 samplesPerPixel = 0;
    l_int32 colormapped = 0;
    // The header first: a small file may declare a huge picture.
    if (bytes.empty() || pixReadHeaderMem(data, bytes.size(), &format, &width, &height,
                                          &bitsPerSample, &samplesPerPixel, &colormapped) != 0) {
        return PictureOutcome::undecodable;
    }
    if (width <= 0 || height <= 0) {
        return PictureOutcome::undecodable;
    }
    if (width > maxPictureSide || height > maxPictureSide ||
        static_cast<long long>(width) * height > maxPicturePixels) {
        return PictureOutcome::tooLarge;
    }
    Pix* decoded = pixReadMem(data, bytes.size());
    if (decoded == nullptr) {
        return PictureOutcome::undecodable;
    }
    if (engine == Engine::ppocr && paddle_ != nullptr) {
        const PictureOutcome outcome = readWithPaddle(decoded, lines);
        pixDestroy(&decoded);
        return outcome;
    }
    // Tesseract reads grey levels: a quarter of the memory of a colour page, for the whole read.
    Pix* picture = pixConvertTo8(decoded, 0);
    pixDestroy(&decoded);
    if (picture == nullptr) {
        return PictureOutcome::undecodable;
    }
    Tesseract tesseract =
        engines_.take({}, [this] { return loadEngine("chi_sim+eng", pageMode_); });
    if (tesseract == nullptr) {  // no engine could be loaded
        pixDestroy(&picture);
        return PictureOutcome::undecodable;
    }
    tesseract->SetImage(picture);
    const bool recognized = tesseract->Recognize(nullptr) == 0;
    if (recognized) {
        std::unique_ptr<tesseract::ResultIterator> line(tesseract->GetIterator());
        if (line != nullptr && !line->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                const std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (text != nullptr) {
                    std::string closed = closeUpHanSpaces(text.get());
                    if (!closed.empty()) {
                        lines.push_back(std::move(closed));
                    }
                }
            } while (line->Next(tesseract::RIL_TEXTLINE));
        }
    }
    tesseract->Clear();
    engines_.giveBack({}, std::move(tesseract));
    pixDestroy(&picture);
    return recognized ? PictureOutcome::read : PictureOutcome::undecodable;
}

PictureOutcome Recognizer::readWithPaddle(Pix* decoded, std::vector<std::string>& lines) {
    Pix* colour = pixConvertTo32(decoded);
    if (colour == nullptr) {
        return PictureOutcome::undecodable;
    }
    Picture picture{
        static_cast<int>(pixGetWidth(colour)), static_cast<int>(pixGetHeight(colour)), {}};
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        const l_uint32* row =
            pixGetData(colour) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(colour);
        for (int x = 0; x < picture.width; ++x) {
            l_int32 r = 0;
            l_int32 g = 0;
            l_int32 b = 0;
            extractRGBValues(row[x], &r, &g, &b);
            std::uint8_t* out =
                picture.rgb.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
            out[0] = static_cast<std::uint8_t>(r);
            out[1] = static_cast<std::uint8_t>(g);
            out[2] = static_cast<std::uint8_t>(b);
        }
    }
    pixDestroy(&colour);
    const bool read =
        paddle_->read(picture, lines, [this](const Picture& line) { return readLatin(line); });
    return read ? PictureOutcome::read : PictureOutcome::undecodable;
}

std::string Recognizer::readLatin(const Picture& line) {
    Tesseract engine =
        latinEngines_.take({}, [this] { return loadEngine("eng", tesseract::PSM_SINGLE_LINE); });
    if (engine == nullptr) {
        return {};
    }
    Pix* pix = pixCreate(line.width, line.height, 8);
    for (int y = 0; y < line.height; ++y) {
        for (int x = 0; x < line.width; ++x) {
            const std::uint8_t* in =
                line.rgb.data() + (static_cast<std::size_t>(y) * line.width + x) * 3;
            pixSetPixel(pix, x, y, (in[0] + in[1] + in[2]) / 3);
        }
    }
    engine->SetImage(pix);
    std::string text;
    if (const std::unique_ptr<char[]> read(engine->GetUTF8Text()); read != nullptr) {
        text = read.get();
    }
    engine->Clear();
    latinEngines_.giveBack({}, std::move(engine));
    pixDestroy(&pix);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace lumoset::recognition
