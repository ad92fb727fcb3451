#include "tests/fakes/recognition_service/fake_recognition_service.h"

#include "services/recognition/protocol.h"

namespace lumoset::fake {

namespace {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Reads a request the way the service does and notes what it would not accept.
RecognitionRequest understand(const ReceivedRequest& raw) {
    RecognitionRequest request;
    request.raw = raw;
    if (raw.method != "POST" || raw.target != "/aidemo") {
        request.problems.push_back("not a POST to /aidemo: " + raw.method + " " + raw.target);
    }
    request.cookie = raw.header("Cookie").value_or("");
    recognition::PictureRequest picture;
    const auto refused = recognition::readRequest(
        {raw.headerValues("Cookie"), raw.header("Content-Type").value_or(""), raw.body, {}},
        picture);
    if (refused) {
        request.problems.push_back(*refused);
    }
    request.inlinePicture = picture.inlinePicture;
    request.picture = std::move(picture.picture);
    request.pictureUrl = std::move(picture.pictureUrl);
    return request;
}

}  // namespace

FakeRecognitionService::FakeRecognitionService(const TlsIdentity* tls)
    : server_([this](const ReceivedRequest& request) { return reply(request); }, tls) {}

std::string FakeRecognitionService::endpoint() const {
    return server_.url("/aidemo");
}

void FakeRecognitionService::answerWords(std::vector<std::string> lines) {
    std::lock_guard lock(mutex_);
    answer_ = Answer::words;
    lines_ = std::move(lines);
}

void FakeRecognitionService::answerStatus(std::string status) {
    std::lock_guard lock(mutex_);
    answer_ = Answer::otherStatus;
    status_ = std::move(status);
}

void FakeRecognitionService::answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<RecognitionRequest> FakeRecognitionService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Reply FakeRecognitionService::reply(const ReceivedRequest& raw) {
    RecognitionRequest request = understand(raw);
    std::lock_guard lock(mutex_);
    const bool accepted = request.problems.empty();
    requests_.push_back(std::move(request));
    const HeaderList json = {{"Content-Type", "application/json;charset=UTF-8"},
                             {"Set-Cookie", "BAIDUID=FROMSERVICE:FG=1; path=/"}};
    if (!accepted) {
        return {httpResponse(
            200, json, R"({"errno":1,"msg":")" + std::string(refusalStatus) + R"(","data":""})")};
    }
    switch (answer_) {
        case Answer::words: {
            std::string list;
            for (const std::string& line : lines_) {
                list += (list.empty() ? "" : ",") + std::string(R"({"words":)") + jsonString(line) +
                        "}";
            }
            return {httpResponse(
                200, json,
                R"({"errno":0,"msg":"success","data":{"log_id":"4521","words_result_num":)" +
                    std::to_string(lines_.size()) + R"(,"words_result":[)" + list + "]}}")};
        }
        case Answer::otherStatus:
            return {httpResponse(200, json, R"({"errno":2,"msg":)" + jsonString(status_) + "}")};
        case Answer::emptyBody:
            return {httpResponse(200, json)};
        case Answer::nothing:
            return {};
    }
    return {};
}

}  // namespace lumoset::fake
