#include "ocr/recognition_client.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "net/com_web_fetch.h"
#include "ocr/local_file.h"
#include "ocr/local_recognition_service.h"
#include "ocr/picture_convert.h"
#include "shell/program_random.h"
#include "text/base64.h"
#include "text/url_md5.h"
#include "text/utf8.h"

namespace lumoset {

namespace {

constexpr char publicEndpoint[] = "http://ai.baidu.com/aidemo";

// The body of a request for a local picture: the picture inline as a JPEG data URI. The data URI
// says "image/png" although it carries JPEG; the service goes by the bytes. A file that can't
// be read or decoded leaves the field empty and the service refuses it.
Text localPictureBody(const std::filesystem::path& file) {
    Bytes jpeg;
    convertPicture(readLocalFile(file), pictureJpeg, "", jpeg);
    return "type=webimage&image=data:image/png;base64," +
           urlEncode(base64Encode(jpeg), true, true) + "&image_url=";
}

// Sends one request and reads the status word out of the UTF-8 answer. The service's own
// cookies, and everything else the exchange hands back, are dropped.
Text recognize(const Text& body) {
    ComWebFetchArgs request;
    request.url = recognitionEndpoint();
    request.method = 1;
    request.bodyText = body;
    request.cookieText = freshRecognitionCookie();
    const Text answer = utf8Text(ComWebFetch(request));
    const Text status = utf8Between(answer, "msg\":\"", "\"");
    if (status == "success") {
        return answer;
    }
    return "没有识别到文本  " + status;
}

}  // namespace

Text recognitionEndpoint() {
    const char* replacement = std::getenv(recognitionEndpointVariable);
    if (replacement != nullptr && Text(replacement) == localEndpointChoice) {
        return localRecognitionEndpoint();
    }
    return replacement != nullptr && *replacement != '\0' ? Text(replacement) : publicEndpoint;
}

// The program's generator is seeded from the clock, in nanoseconds, before every request, so
// two requests within one second still draw different values.
Text freshRecognitionCookie() {
    seedRandomFromClock();
    const int first = drawRandom(0, 99999);
    const int second = drawRandom(0, 99999);
    return "BAIDUID=" + std::to_string(first + second);
}

Text recognizePicture(const std::filesystem::path& file) {
    return recognize(localPictureBody(file));
}

// The address goes out as the user typed it, for the service to fetch.
Text recognizeWebPicture(const Text& address) {
    return recognize("type=webimage&image_url=" + address);
}

}  // namespace lumoset
