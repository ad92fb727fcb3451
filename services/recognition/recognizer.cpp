#include "services/recognition/recognizer.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace lumoset::recognition {

namespace {

// Decodes one UTF-8 sequence at `i` and moves past it; malformed bytes count as themselves.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 1;
    if (length == 1 || i + length > text.size()) {
        ++i;
        return lead;
    }
    char32_t value = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    return value;
}

// Han ideographs, CJK symbols and punctuation, and the full-width forms.
bool isWide(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string closeUpHanSpaces(std::string_view line) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && isBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(line[end - 1])) {
        --end;
    }
    line = line.substr(begin, end - begin);
    std::string out;
    bool lastWide = false;  // the last character written was wide
    std::size_t pendingSpaces = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++pendingSpaces;
            ++i;
            continue;
        }
        const std::size_t start = i;
        const bool wide = isWide(nextCodePoint(line, i));
        if (pendingSpaces > 0 && !(wide && lastWide)) {
            out.append(pendingSpaces, ' ');
        }
        pendingSpaces = 0;
        out.append(line.substr(start, i - start));
        lastWide = wide;
    }
    return out;
}

Recognizer::Recognizer() : api_(std::make_unique<tesseract::TessBaseAPI>()) {}

Recognizer::~Recognizer() {
    api_->End();
}

bool Recognizer::load(const std::string& dataPath, int pageMode) {
    std::lock_guard lock(mutex_);
    setMsgSeverity(L_SEVERITY_NONE);  // undecodable pictures are answered, not logged
    if (api_->Init(dataPath.empty() ? nullptr : dataPath.c_str(), "chi_sim+eng",
                   tesseract::OEM_LSTM_ONLY) != 0) {
        return false;
    }
    api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(pageMode));
    api_->SetVariable("debug_file", "/dev/null");  // no resolution warnings per picture
    return true;
}

PictureOutcome Recognizer::read(std::string_view bytes, std::vector<std::string>& lines) {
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
    Pix* picture = pixReadMem(data, bytes.size());
    if (picture == nullptr) {
        return PictureOutcome::undecodable;
    }
    std::lock_guard lock(mutex_);
    api_->SetImage(picture);
    const bool recognized = api_->Recognize(nullptr) == 0;
    if (recognized) {
        std::unique_ptr<tesseract::ResultIterator> line(api_->GetIterator());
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
    api_->Clear();
    pixDestroy(&picture);
    return recognized ? PictureOutcome::read : PictureOutcome::undecodable;
}

}  // namespace lumoset::recognition
