// The recognition request exactly as the picture window sends it, and the service's answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumoset::recognition {

// What a request asks to read: a picture carried inline, or the address of one to fetch.
struct PictureRequest {
    bool inlinePicture = false;
    std::string picture;     // the inline picture's bytes (JPEG)
    std::string pictureUrl;  // the address, byte for byte as sent
};

// The parts of an HTTP request the service looks at.
struct RequestParts {
    std::vector<std::string> cookies;  // every Cookie header value
    std::string contentType;
    std::string body;
    // The "engine" query parameter of the local service: "ppocr" (or none) or "tesseract".
    std::string engine;
};

// Reads `parts` as strictly as the program builds them: one cookie "BAIDUID=" with the decimal
// sum of two numbers from 0 to 99,999, a form body with the fields type, image, image_url (the
// image a JPEG data URI, Base64 with every character but letters and digits percent-encoded)
// or type, image_url. Returns why the request is refused, or nothing when it is accepted.
std::optional<std::string> readRequest(const RequestParts& parts, PictureRequest& request);

// {"errno":0,"msg":"success","data":{...,"words_result":[{"words":line},...]}}
std::string successAnswer(const std::vector<std::string>& lines);

// {"errno":code,"msg":message,"data":""}: never the word "success".
std::string errorAnswer(int code, std::string_view message);

// The refusals and their codes.
namespace refusal {
inline constexpr int badRequest = 1;       // not the program's request
inline constexpr int badPicture = 2;       // not a picture, or not a JPEG inline
inline constexpr int pictureTooLarge = 3;  // over the picture limits
inline constexpr int bodyTooLarge = 4;     // over the body cap
inline constexpr int downloadFailed = 5;   // the address gave no picture
inline constexpr int notFound = 6;         // another path or method
}  // namespace refusal

}  // namespace lumoset::recognition
