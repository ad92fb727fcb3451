// The recognition request as the service sees it, and what comes back of each answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QImage>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>

#include "ocr/local_recognition_service.h"
#include "ocr/recognition_client.h"
#include "platform/run_directory.h"
#include "tests/fakes/recognition_service/fake_recognition_service.h"
#include "tests/ocr/pictures.h"
#include "tests/support/test_support.h"
#include "text/convert.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class RecognitionClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.recognitionEndpoint = service.endpoint();
        service.answerWords({"第一行", "two"});
    }

    // The latest request, which the service must have accepted.
    fake::RecognitionRequest latest() {
        const auto all = service.requests();
        if (all.empty()) {
            ADD_FAILURE() << "no request arrived";
            return {};
        }
        EXPECT_THAT(all.back().problems, IsEmpty());
        return all.back();
    }

    test::TempDir dir;
    fake::FakeRecognitionService service;
    Settings settings;
};

TEST(RecognitionEndpoint, IsPlainHttpToAidemoUnlessTheEnvironmentSaysOtherwise) {
    ::unsetenv(recognitionEndpointVariable);
    EXPECT_THAT(recognitionEndpoint(settingsFromEnvironment()),
                MatchesRegex("http://[a-z.]+/aidemo"));
    ::setenv(recognitionEndpointVariable, "", 1);
    EXPECT_THAT(recognitionEndpoint(settingsFromEnvironment()),
                MatchesRegex("http://[a-z.]+/aidemo"));
    ::setenv(recognitionEndpointVariable, "http://ocr.example:8080/v1/aidemo", 1);
    EXPECT_EQ(recognitionEndpoint(settingsFromEnvironment()), "http://ocr.example:8080/v1/aidemo");
    ::unsetenv(recognitionEndpointVariable);
}

TEST_F(RecognitionClientTest, ALocalPictureTravelsAsJpegWhateverItsFormat) {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    for (const char* format : {"PNG", "BMP", "JPEG"}) {
        SCOPED_TRACE(format);
        // A name GBK can't hold: it stays in the file system's own encoding all the way.
        fs::path file = dir.path() / u8"사진 Größe";
        file += std::string(".") + format;
        test::writeFile(file, test::pictureFile(image, format));
        const Text answer = recognizePicture(settings, file);
        const fake::RecognitionRequest request = latest();
        EXPECT_TRUE(request.inlinePicture);
        const QImage received =
            QImage::fromData(QByteArray::fromStdString(request.picture), "JPEG");
        EXPECT_EQ(received.size(), image.size());
        EXPECT_THAT(answer, HasSubstr("\"msg\":\"success\""));
        EXPECT_THAT(answer, HasSubstr("\"words\":\"第一行\""));  // UTF-8, as sent
        std::vector<Text> lines;
        allTextsBetween(answer, "words\":\"", "\"", lines, TextEncoding::utf8);
        EXPECT_EQ(lines, (std::vector<Text>{"第一行", "two"}));
    }
}

TEST_F(RecognitionClientTest, EveryRequestDrawsItsOwnCookie) {
    const fs::path file = dir.path() / "p.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    test::writeFile(file, test::pictureFile(image, "PNG"));
    std::set<std::string> cookies;
    for (int i = 0; i < 4; ++i) {
        recognizePicture(settings, file);
    }
    for (const fake::RecognitionRequest& request : service.requests()) {
        EXPECT_THAT(request.problems, IsEmpty());  // one cookie, BAIDUID=<digits>
        cookies.insert(request.cookie);
    }
    // The service's own cookie never comes back, and four draws are not all the same.
    EXPECT_EQ(cookies.count("BAIDUID=FROMSERVICE:FG=1"), 0u);
    EXPECT_GT(cookies.size(), 1u);
}

TEST_F(RecognitionClientTest, AWebAddressGoesOutAsTyped) {
    const Text address = "http://pictures.example/a b.png?x=1&y=%41&z=" + toGbk("中文");
    const Text answer = recognizeWebPicture(settings, address);
    const fake::RecognitionRequest request = latest();
    EXPECT_FALSE(request.inlinePicture);
    EXPECT_EQ(request.pictureUrl, address);  // the program's own text, byte for byte
    EXPECT_THAT(answer, HasSubstr("success"));
}

TEST_F(RecognitionClientTest, AnythingButSuccessBecomesTheFailureText) {
    const Text failure = "没有识别到文本  ";  // UTF-8, like the answers it stands for
    const fs::path file = dir.path() / "p.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    test::writeFile(file, test::pictureFile(image, "PNG"));
    test::writeFile(dir.path() / "notes.txt", "no picture here");

    using Answer = fake::FakeRecognitionService::Answer;
    const struct {
        const char* what;
        std::function<void()> serviceSays;
        fs::path source;
        Text expected;
    } cases[] = {
        {"another status word", [&] { service.answerStatus("image size error"); }, file,
         failure + "image size error"},
        {"an empty body", [&] { service.answer(Answer::emptyBody); }, file, failure},
        {"no answer at all", [&] { service.answer(Answer::nothing); }, file, failure},
        {"a missing file", [] {}, dir.path() / "missing.png", failure + fake::refusalStatus},
        {"a file that is no picture", [] {}, dir.path() / "notes.txt",
         failure + fake::refusalStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.answerWords({"x"});
        c.serviceSays();
        EXPECT_EQ(recognizePicture(settings, c.source), c.expected);
    }
    // The two without a picture carried an empty image field.
    const auto all = service.requests();
    ASSERT_EQ(all.size(), 5u);
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_THAT(all[i].raw.body,
                    ::testing::EndsWith("image=data:image/png;base64,&image_url="));
    }
}

// An endpoint with a line break would add a header of its own (through the Referer): it is
// refused like a malformed address, and nothing reaches the service.
TEST_F(RecognitionClientTest, AnEndpointWithAControlCharacterIsRefusedUnsent) {
    for (const Text tail : {"\r\nX-Injected: 1", "\n", "\x01"}) {
        SCOPED_TRACE(tail);
        settings.recognitionEndpoint = service.endpoint() + tail;
        const Outcome<std::vector<Text>> lines =
            recognizeWebPictureLines(settings, "http://pictures.example/p.png");
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.failure().code, serviceUnanswered);
    }
    EXPECT_THAT(service.requests(), IsEmpty());
}

TEST_F(RecognitionClientTest, ASuccessWithoutWordsIsStillTheWholeAnswer) {
    service.answerWords({});
    const Text answer = recognizeWebPicture(settings, "http://pictures.example/p.png");
    EXPECT_THAT(answer, MatchesRegex(R"(\{"errno":0,"msg":"success",.*\})"));
    std::vector<Text> lines{"old"};
    allTextsBetween(answer, "words\":\"", "\"", lines, TextEncoding::utf8);
    EXPECT_THAT(lines, IsEmpty());
}

// No service is placed beside this test: it writes one that never listens.
TEST(LocalRecognitionService, AServiceThatHangsAtStartIsGivenUpAndLeavesNoProcess) {
    const fs::path program = programFolder() / localRecognitionProgram;
    test::writeFile(program, "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(program, fs::perms::owner_all);
    const test::TempDir dir;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    test::writeFile(dir.path() / "p.png", test::pictureFile(picture, "PNG"));
    Settings settings;
    settings.recognitionEndpoint = localEndpointChoice;
    setLocalServiceStartLimit(std::chrono::milliseconds(300));

    const Outcome<std::vector<Text>> lines = recognizePictureLines(settings, dir.path() / "p.png");
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.failure().code, serviceUnanswered);
    EXPECT_EQ(localRecognitionProcess(), 0);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left, not even a zombie
    EXPECT_EQ(errno, ECHILD);

    setLocalServiceStartLimit(std::chrono::seconds(15));
    fs::remove(program);
}

}  // namespace
}  // namespace lumoset
