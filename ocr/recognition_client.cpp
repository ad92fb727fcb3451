#include "ocr/recognition_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <string>

#include "net/com_web_fetch.h"
#include "net/web_module.h"
#include "ocr/local_recognition_service.h"
#include "ocr/picture_codec.h"
#include "ocr/picture_convert.h"
#include "platform/files.h"
#include "platform/program_module.h"
#include "platform/program_random.h"
#include "text/base64.h"
#include "text/url_md5.h"
#include "text/utf8.h"

namespace lumoset {

namespace {

constexpr char publicEndpoint[] = "http://ai.baidu.com/aidemo";

// The body of a request for a local picture: the picture inline as a JPEG data URI. The data URI
// says "image/png" although it carries JPEG; the service goes by the bytes. A picture that can't
// be decoded leaves the field empty and the service refuses it; `decoded` tells which.
Text localPictureBody(const Bytes& picture, bool* decoded = nullptr) {
    Bytes jpeg;
    const bool converted = convertPicture(picture, pictureJpeg, "", jpeg);
    if (decoded != nullptr) {
        *decoded = converted;
    }
    return "type=webimage&image=data:image/png;base64," +
           urlEncode(base64Encode(jpeg), true, true) + "&image_url=";
}

// Sends one request and gives back the service's whole answer (UTF-8). The service's own
// cookies, and everything else the exchange hands back, are dropped. A local service that gave
// no answer is told of, so that the next request starts a fresh one.
Text exchangeRecognition(const Settings& settings, const Text& endpoint, const Text& body) {
    ComWebFetchArgs request;
    // The local service is told which engine to read with.
    request.url = settings.recognitionEndpoint == localEndpointChoice &&
                          settings.recognitionEngine == tesseractEngine
                      ? endpoint + "?engine=" + tesseractEngine
                      : endpoint;
    request.method = 1;
    request.bodyText = body;
    request.cookieText = freshRecognitionCookie();
    const Text answer = utf8Text(ComWebFetch(request));
    if (answer.empty()) {
        localRecognitionFailed(endpoint);
    }
    return answer;
}

QJsonObject answerObject(const Text& answer) {
    return QJsonDocument::fromJson(
               QByteArray::fromRawData(answer.data(), static_cast<qsizetype>(answer.size())))
        .object();
}

// The status word of an answer: its "msg"; empty when the answer is no JSON object.
Text statusOf(const Text& answer) {
    return answerObject(answer).value(QStringLiteral("msg")).toString().toStdString();
}

// The answer when its status word is "success", otherwise "没有识别到文本  " and the word.
Text recognize(const Settings& settings, const Text& body) {
    const Text answer = exchangeRecognition(settings, recognitionEndpoint(settings), body);
    const Text status = statusOf(answer);
    if (status == "success") {
        return answer;
    }
    return "没有识别到文本  " + status;
}

}  // namespace

Text recognitionEndpoint(const Settings& settings) {
    if (settings.recognitionEndpoint == localEndpointChoice) {
        return localRecognitionEndpoint();
    }
    return settings.recognitionEndpoint.empty() ? Text(publicEndpoint)
                                                : settings.recognitionEndpoint;
}

Text recognitionEngineNotice(const Settings& settings) {
    if (settings.recognitionEndpoint != localEndpointChoice ||
        settings.recognitionEngine == tesseractEngine) {
        return {};
    }
    return takeLocalRecognitionNotice();
}

void prepareRecognition(const Settings& settings) {
    if (settings.recognitionEndpoint == localEndpointChoice) {
        prepareLocalRecognition();
    }
    // The modules every request needs, opened now rather than by the first request.
    loadProgramModule(pictureModuleFile);
    loadProgramModule(webModuleFile);
}

// The program's generator is seeded from the clock, in nanoseconds, before every request, so
// two requests within one second still draw different values.
Text freshRecognitionCookie() {
    seedRandomFromClock();
    const int first = drawRandom(0, 99999);
    const int second = drawRandom(0, 99999);
    return "BAIDUID=" + std::to_string(first + second);
}

Text recognizePicture(const Settings& settings, const std::filesystem::path& file) {
    return recognize(settings, localPictureBody(readWholeFile(file)));
}

Outcome<std::vector<Text>> recognizePictureLines(const Settings& settings,
                                                 const std::filesystem::path& file) {
    return recognizePictureFileLines(settings, readWholeFile(file));
}

Outcome<std::vector<Text>> recognizePictureFileLines(const Settings& settings,
                                                     const Bytes& picture) {
    bool decoded = false;
    const Text body = localPictureBody(picture, &decoded);
    const Text endpoint = recognitionEndpoint(settings);
    return readRecognitionAnswer(exchangeRecognition(settings, endpoint, body), decoded, endpoint);
}

Outcome<std::vector<Text>> recognizeWebPictureLines(const Settings& settings, const Text& address) {
    const Text endpoint = recognitionEndpoint(settings);
    return readRecognitionAnswer(
        exchangeRecognition(settings, endpoint, "type=webimage&image_url=" + address), true,
        endpoint);
}

Outcome<std::vector<Text>> readRecognitionAnswer(const Text& answer, bool pictureRead,
                                                 const Text& endpoint) {
    if (answer.empty()) {
        return Failure{
            serviceUnanswered,
            "no answer from " + shownEndpoint(endpoint.empty() ? Text(publicEndpoint) : endpoint)};
    }
    const QJsonObject object = answerObject(answer);
    const Text status = object.value(QStringLiteral("msg")).toString().toStdString();
    if (status != "success") {
        if (!pictureRead) {
            return Failure{unreadablePicture, "the picture can't be read"};
        }
        return Failure{serviceRefused, "the recognition service answered \"" +
                                           (status.empty() ? answer.substr(0, 200) : status) +
                                           "\""};
    }
    std::vector<Text> lines;
    const QJsonArray words = object.value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("words_result"))
                                 .toArray();
    for (const QJsonValue& entry : words) {
        Text line = trimUtf8Spaces(
            entry.toObject().value(QStringLiteral("words")).toString().toStdString());
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The address goes out as the user typed it, for the service to fetch.
Text recognizeWebPicture(const Settings& settings, const Text& address) {
    return recognize(settings, "type=webimage&image_url=" + address);
}

}  // namespace lumoset
