// The local recognition service on loopback, started as the program starts it and spoken to
// by the program's own request and by hand-made ones that bend the protocol.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStringList>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ocr/local_recognition_service.h"
#include "ocr/recognition_client.h"
#include "platform/private_folder.h"
#include "services/recognition/recognizer.h"
#include "services/recognition/service.h"
#include "tests/fakes/http/fake_http.h"
#include "tests/ocr/pictures.h"
#include "tests/ocr/service_watch.h"
#include "tests/support/test_support.h"
#include "text/base64.h"
#include "text/convert.h"
#include "text/text_between.h"
#include "text/url_md5.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

const QStringList shownLines = {QStringLiteral("图片转文字的测试"),
                                QStringLiteral("Hello Lumoset 2026"),
                                QStringLiteral("中文和English一起识别")};

std::vector<Text> expectedLines() {
    std::vector<Text> lines;
    for (const QString& line : shownLines) {
        lines.push_back(line.toStdString());
    }
    return lines;
}

// The settings that read with the local service.
const Settings localService = [] {
    Settings settings;
    settings.recognitionEndpoint = localEndpointChoice;
    return settings;
}();

std::vector<Text> recognizedLines(const Text& answer) {
    std::vector<Text> lines;
    allTextsBetween(answer, "words\":\"", "\"", lines, TextEncoding::utf8);
    return lines;
}

// The service this test executable shares, started on first use: its port, and the path of its
// endpoint, which holds its key.
int servicePort() {
    return QUrl(QString::fromStdString(localRecognitionEndpoint())).port(0);
}

std::string servicePath() {
    return QUrl(QString::fromStdString(localRecognitionEndpoint())).path().toStdString();
}

// "/<key>"
std::string keyPath() {
    const std::string path = servicePath();
    return path.substr(0, path.rfind('/'));
}

std::string jpegPicture() {
    return test::pictureFile(test::textPicture({QStringLiteral("Lumoset")}), "JPEG");
}

// The body the program sends for an inline picture.
std::string inlineBody(const std::string& picture) {
    return "type=webimage&image=data:image/png;base64," +
           urlEncode(base64Encode(Bytes(picture.begin(), picture.end())), true, true) +
           "&image_url=";
}

const std::string form = "application/x-www-form-urlencoded";

struct Exchange {
    int status = 0;
    std::string body;
};

Exchange post(const std::string& body, const httplib::Headers& headers,
              const std::string& contentType = form, const std::string& path = servicePath()) {
    httplib::Client client("127.0.0.1", servicePort());
    client.set_read_timeout(60);
    const auto result = client.Post(path, headers, body, contentType);
    return result ? Exchange{result->status, result->body} : Exchange{};
}

Exchange postAsProgram(const std::string& body) {
    return post(body, {{"Cookie", "BAIDUID=104211"}});
}

// An answer the window turns into "信息错误！": it has a status word and that word is not
// "success".
void expectRefused(const Exchange& exchange, const std::string& message) {
    const Text status = textBetween(exchange.body, "msg\":\"", "\"");
    EXPECT_FALSE(status.empty()) << exchange.body;
    EXPECT_EQ(status, message) << exchange.body;
    EXPECT_EQ(exchange.body.find("success"), std::string::npos);
}

TEST(LocalRecognitionService, ReadsAPictureSentByTheProgramInlineAndByAddress) {
    ASSERT_GT(servicePort(), 0);
    const std::string png = test::pictureFile(test::textPicture(shownLines), "PNG");
    const test::TempDir dir;
    test::writeFile(dir.path() / "lines.png", png);

    const Text answer = recognizePicture(localService, dir.path() / "lines.png");
    EXPECT_EQ(textBetween(answer, "msg\":\"", "\""), "success") << answer;
    EXPECT_EQ(recognizedLines(answer), expectedLines()) << answer;

    const fake::RawServer pictures(fake::httpResponse(200, {{"Content-Type", "image/png"}}, png));
    // The address goes as typed, in GBK; the service fetches it with what a URL can't hold
    // percent-encoded as UTF-8.
    const Text fetched = recognizeWebPicture(
        localService, pictures.url("/pictures/lines.png?size=1&x=") + toGbk("中文 2"));
    EXPECT_EQ(recognizedLines(fetched), expectedLines()) << fetched;
    ASSERT_EQ(pictures.requests().size(), 1u);
    EXPECT_EQ(pictures.requests()[0].target, "/pictures/lines.png?size=1&x=%E4%B8%AD%E6%96%87%202");
}

// Pictures read side by side each get an engine of their own, up to the limit; one after the
// other they share the first. Every picture is read whole either way.
TEST(LocalRecognitionService, EnginesAreAddedOnlyWhileReadsOverlap) {
    const std::string png = test::pictureFile(test::textPicture(shownLines), "PNG");
    for (const std::size_t limit : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(limit);
        recognition::Recognizer recognizer(limit);
        ASSERT_TRUE(recognizer.load("", 6));
        std::vector<std::string> lines;
        ASSERT_EQ(recognizer.read(png, lines), recognition::PictureOutcome::read);
        ASSERT_EQ(recognizer.read(png, lines), recognition::PictureOutcome::read);
        EXPECT_EQ(lines, expectedLines());
        EXPECT_EQ(recognizer.engines(), 1u);

        std::vector<std::vector<std::string>> read(4);
        std::vector<std::thread> readers;
        for (auto& result : read) {
            readers.emplace_back([&] { recognizer.read(png, result); });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        for (const auto& result : read) {
            EXPECT_EQ(result, lines);
        }
        EXPECT_LE(recognizer.engines(), limit);
    }
}

TEST(LocalRecognitionService, ClosesUpSpacesBetweenHanCharactersOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"图 片 转  文字", "图片转文字"},
        {"使用 Tesseract 识别", "使用 Tesseract 识别"},
        {"Hello  world 2026", "Hello  world 2026"},
        {"连接 , 速度 ? 好 ：是", "连接，速度？好：是"},
        {"Hello, 世界", "Hello, 世界"},
        {"价格: 100 元", "价格: 100 元"},
        {" \t前后 空格 \n", "前后空格"},
        {"（注意 ）", "（注意）"},
        {"   ", ""},
    };
    for (const auto& [read, shown] : cases) {
        EXPECT_EQ(recognition::closeUpHanSpaces(read), shown) << read;
    }
}

TEST(LocalRecognitionService, RefusesRequestsThatAreNotTheProgramsOwn) {
    const std::string picture = jpegPicture();
    const std::string body = inlineBody(picture);
    const std::string encoded =
        urlEncode(base64Encode(Bytes(picture.begin(), picture.end())), true, true);
    std::string lowerEscapes = encoded;
    for (std::size_t at = lowerEscapes.find('%'); at != std::string::npos;
         at = lowerEscapes.find('%', at + 1)) {
        lowerEscapes[at + 1] = static_cast<char>(std::tolower(lowerEscapes[at + 1]));
        lowerEscapes[at + 2] = static_cast<char>(std::tolower(lowerEscapes[at + 2]));
    }
    const std::string png =
        test::pictureFile(test::textPicture({QStringLiteral("Lumoset")}), "PNG");
    const std::string pngBody = inlineBody(png);
    const std::string plainBase64 = base64Encode(Bytes(picture.begin(), picture.end()));
    const std::string prefix = "type=webimage&image=data:image/png;base64,";

    struct Case {
        const char* name;
        std::string body;
        httplib::Headers headers;
        std::string contentType = form;
        bool accepted = false;
    };
    const httplib::Headers cookie = {{"Cookie", "BAIDUID=104211"}};
    const std::vector<Case> cases = {
        {"the program's request", body, cookie, form, true},
        {"the smallest cookie", body, {{"Cookie", "BAIDUID=0"}}, form, true},
        {"fields out of order",
         "image=data:image/png;base64," + encoded + "&type=webimage&image_url=", cookie},
        {"image_url before image",
         "type=webimage&image_url=&image=data:image/png;base64," + encoded, cookie},
        {"no cookie", body, {}},
        {"another cookie", body, {{"Cookie", "BDUSS=104211"}}},
        {"a sum no two draws reach", body, {{"Cookie", "BAIDUID=199999"}}},
        {"a leading zero", body, {{"Cookie", "BAIDUID=0421"}}},
        {"two cookies", body, {{"Cookie", "BAIDUID=1"}, {"Cookie", "BAIDUID=2"}}},
        {"a PNG in the data URI", pngBody, cookie},
        {"Base64 not percent-encoded", prefix + plainBase64 + "&image_url=", cookie},
        {"lower-case escapes", prefix + lowerEscapes + "&image_url=", cookie},
        {"a letter escaped", prefix + "%41" + encoded.substr(1) + "&image_url=", cookie},
        {"no picture at all", prefix + "&image_url=", cookie},
        {"no address", "type=webimage&image_url=", cookie},
        {"not a form", body, cookie, "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange answer = post(c.body, c.headers, c.contentType);
        EXPECT_EQ(answer.status, 200);
        const Text status = textBetween(answer.body, "msg\":\"", "\"");
        EXPECT_FALSE(status.empty()) << answer.body;
        EXPECT_EQ(status == "success", c.accepted) << answer.body;
    }

    // Another path or method is refused in the same shape.
    const Exchange elsewhere = post(body, cookie, form, keyPath() + "/other");
    EXPECT_EQ(elsewhere.status, 404);
    expectRefused(elsewhere, "invalid request");
}

// A JPEG whose header declares `width` x `height`, with the data of a small picture behind it.
std::string jpegDeclaring(int width, int height) {
    std::string jpeg = test::pictureFile(QImage(16, 16, QImage::Format_RGB32), "JPEG");
    const std::size_t frame = jpeg.find("\xFF\xC0");
    EXPECT_NE(frame, std::string::npos);
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xFF);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

TEST(LocalRecognitionService, AnswersPicturesItCantReadWithAnErrorAndKeepsServing) {
    ASSERT_GT(servicePort(), 0);
    const pid_t service = localRecognitionProcess();
    const fake::RawServer text(fake::httpResponse(200, {{"Content-Type", "text/plain"}}, "words"));
    const fake::RawServer missing(fake::httpResponse(404, {}, "gone"));
    // A final 3xx (one without a Location the transport could follow) is no picture either.
    const fake::RawServer notFinal(
        fake::httpResponse(300, {{"Content-Type", "image/jpeg"}}, jpegPicture()));

    expectRefused(postAsProgram(inlineBody("\xFF\xD8\xFF\xE0 not really a JPEG")),
                  "image format error");
    expectRefused(postAsProgram(inlineBody(jpegDeclaring(60000, 60000))), "image size error");
    expectRefused(postAsProgram(inlineBody(jpegDeclaring(12000, 100))), "image size error");
    expectRefused(postAsProgram("type=webimage&image_url=" + text.url("/a.png")),
                  "image format error");
    expectRefused(postAsProgram("type=webimage&image_url=" + missing.url("/a.png")),
                  "image download failed");
    expectRefused(postAsProgram("type=webimage&image_url=" + notFinal.url("/a.jpg")),
                  "image download failed");
    expectRefused(postAsProgram("type=webimage&image_url=file:///etc/passwd"),
                  "image download failed");

    const Exchange after = postAsProgram(inlineBody(jpegPicture()));
    EXPECT_EQ(textBetween(after.body, "msg\":\"", "\""), "success") << after.body;
    EXPECT_EQ(recognizedLines(after.body), std::vector<Text>{"Lumoset"}) << after.body;
    EXPECT_EQ(localRecognitionProcess(), service);
}

// Connects to `address`:`port`; returns the socket, or -1 when the connection is refused.
int connectTo(in_addr address, int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr = address;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(socket);
        return -1;
    }
    timeval wait{60, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return socket;
}

TEST(LocalRecognitionService, RefusesABodyOverTheCapBeforeReadingItAndKeepsServing) {
    const int port = servicePort();
    ASSERT_GT(port, 0);
    const int socket = connectTo(in_addr{htonl(INADDR_LOOPBACK)}, port);
    ASSERT_GE(socket, 0);
    const std::string head =
        "POST " + servicePath() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: BAIDUID=1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
        "Content-Length: " +
        std::to_string(recognition::maxBodyBytes + 1) + "\r\n\r\n" +
        "type=webimage&image=data:image/png;base64,";
    ASSERT_EQ(::send(socket, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    std::string reply;
    char chunk[4096];
    for (ssize_t got; (got = ::recv(socket, chunk, sizeof chunk, 0)) > 0;) {
        reply.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(socket);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << reply;
    const std::size_t bodyStart = reply.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    expectRefused({413, reply.substr(bodyStart + 4)}, "request body too large");

    const Exchange after = postAsProgram(inlineBody(jpegPicture()));
    EXPECT_EQ(textBetween(after.body, "msg\":\"", "\""), "success") << after.body;
}

TEST(LocalRecognitionService, ListensOnLoopbackOnly) {
    const int port = servicePort();
    ASSERT_GT(port, 0);
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    std::vector<in_addr> outside;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if ((ntohl(address.s_addr) >> 24) != 127) {
                outside.push_back(address);
            }
        }
    }
    ::freeifaddrs(interfaces);
    // Another loopback address is not the one bound either.
    EXPECT_EQ(connectTo(in_addr{htonl(0x7F000002)}, port), -1);
    if (outside.empty()) {
        GTEST_SKIP() << "this machine has no address beside loopback";
    }
    for (const in_addr address : outside) {
        EXPECT_EQ(connectTo(address, port), -1) << inet_ntoa(address);
    }
}

// What `command` prints, run through the shell.
std::string outputOf(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            text.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return text;
}

// The service takes requests only at a path holding its key, which it gives whoever started it
// through a pipe and nobody else: another user on the machine gets neither recognition nor a
// fetch of an address of their choosing.
TEST(LocalRecognitionService, ServesOnlyTheProcessThatStartedIt) {
    const int port = servicePort();
    ASSERT_GT(port, 0);
    const std::string png =
        test::pictureFile(test::textPicture({QStringLiteral("Lumoset")}), "PNG");
    const fake::RawServer pictures(fake::httpResponse(200, {{"Content-Type", "image/png"}}, png));
    const std::string body = "type=webimage&image_url=" + pictures.url("/p.png");
    const std::string key = keyPath().substr(1);
    ASSERT_EQ(key.size(), recognition::keyDigits);
    EXPECT_EQ(
        test::readFile("/proc/" + std::to_string(localRecognitionProcess()) + "/cmdline").find(key),
        std::string::npos);

    std::string otherKey = key;
    otherKey[0] = key[0] == '0' ? '1' : '0';
    const std::vector<std::string> guesses = {"/aidemo", "/" + otherKey + "/aidemo",
                                              "/" + key.substr(1) + "/aidemo", keyPath()};
    for (const std::string& path : guesses) {
        SCOPED_TRACE(path);
        const Exchange refused = post(body, {{"Cookie", "BAIDUID=5"}}, form, path);
        EXPECT_EQ(refused.status, 403);
        expectRefused(refused, "403 Forbidden");
    }
    if (::geteuid() == 0) {  // as another user
        for (const std::string& path : {guesses[0], guesses[1]}) {
            SCOPED_TRACE(path);
            const std::string answer = outputOf(
                "setpriv --reuid=65534 --regid=65534 --clear-groups curl -s --max-time 30 "
                "-w ' %{http_code}' -H 'Cookie: BAIDUID=5' --data '" +
                body + "' http://127.0.0.1:" + std::to_string(port) + path);
            EXPECT_THAT(answer, ::testing::EndsWith(" 403"));
            EXPECT_EQ(answer.find("success"), std::string::npos) << answer;
        }
    } else {
        ADD_FAILURE() << "not run as root: no other user tried";
    }
    EXPECT_TRUE(pictures.requests().empty());

    const Exchange served = postAsProgram(body);
    EXPECT_EQ(recognizedLines(served.body), std::vector<Text>{"Lumoset"}) << served.body;
    EXPECT_EQ(pictures.requests().size(), 1u);
}

// Connections that send nothing, or their head a byte at a time, wait where no worker is held:
// the program's request beside them is answered, and a connection whose head doesn't come whole
// in time is closed. One whose body stalls holds a worker only until the body's deadline.
TEST(LocalRecognitionService, IdleAndSlowConnectionsDontHoldUpTheProgramsRequests) {
    const int port = servicePort();
    ASSERT_GT(port, 0);
    const in_addr loopback{htonl(INADDR_LOOPBACK)};
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(connectTo(loopback, port));
        ASSERT_GE(idle.back(), 0);
    }
    const std::string head = "POST " + servicePath() +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: BAIDUID=1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 10\r\n\r\n";
    // One with the key sends its head and the start of its body, then nothing more.
    const int stalledBody = connectTo(loopback, port);
    ASSERT_GE(stalledBody, 0);
    const std::string started = head + "type=";
    ASSERT_EQ(::send(stalledBody, started.data(), started.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(started.size()));
    std::atomic<bool> answered{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < 8; ++i) {
        slow.emplace_back([&] {
            const int socket = connectTo(loopback, port);
            for (std::size_t k = 0; k + 1 < head.size() && !answered; ++k) {
                ::send(socket, &head[k], 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            while (!answered) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(socket);
        });
    }
    const test::TempDir dir;
    test::writeFile(dir.path() / "lines.png",
                    test::pictureFile(test::textPicture(shownLines), "PNG"));
    const Outcome<std::vector<Text>> read =
        recognizePictureLines(localService, dir.path() / "lines.png");
    answered = true;
    for (std::thread& client : slow) {
        client.join();
    }
    ASSERT_TRUE(read) << read.failure().message;
    EXPECT_EQ(read.value(), expectedLines());

    char byte = 0;
    EXPECT_EQ(::recv(idle.front(), &byte, 1, 0), 0) << "closed by the service";
    for (const int socket : idle) {
        ::close(socket);
    }
    // Its body never came whole: the connection is ended, with or without an answer.
    std::string reply;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::recv(stalledBody, chunk, sizeof chunk, 0)) > 0) {
        reply.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_TRUE(got == 0 || errno == ECONNRESET) << std::strerror(errno);
    EXPECT_EQ(reply.find("success"), std::string::npos) << reply;
    ::close(stalledBody);
}

// Killed in the middle of a request, again and again: each failure names the address that
// failed (without its key), and the next request is read by a fresh service, which the log
// tells of.
TEST(LocalRecognitionService, AServiceKilledMidRequestIsFollowedByAFreshOneEachTime) {
    const test::TempDir dir;
    const fs::path file = dir.path() / "lines.png";
    test::writeFile(file, test::pictureFile(test::textPicture(shownLines), "PNG"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const Text endpoint = localRecognitionEndpoint();
        const pid_t service = localRecognitionProcess();
        ASSERT_GT(service, 0);
        const int port = QUrl(QString::fromStdString(endpoint)).port(0);
        // Stopped, it still takes the connection and the request in; killed once it waits there.
        ::kill(service, SIGSTOP);
        std::thread killer([&] {
            test::waitUntil([&] { return test::requestWaitsAt(port); });
            ::kill(service, SIGKILL);
        });
        const Outcome<std::vector<Text>> failed = recognizePictureLines(localService, file);
        killer.join();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.failure().code, serviceUnanswered);
        EXPECT_EQ(failed.failure().message,
                  "no answer from http://127.0.0.1:" + std::to_string(port) + "/aidemo");

        const Outcome<std::vector<Text>> read = recognizePictureLines(localService, file);
        ASSERT_TRUE(read) << read.failure().message;
        EXPECT_EQ(read.value(), expectedLines());
        EXPECT_NE(localRecognitionProcess(), service);
        EXPECT_TRUE(test::reaped(service));
    }
    const std::string log = test::readFile(privateTemporaryFolder() / "recognition.log");
    EXPECT_NE(log.find("killed by signal 9"), std::string::npos) << log;
    EXPECT_NE(log.find("starting a fresh service"), std::string::npos) << log;
}

// The service lives as long as the program, not as the thread that happened to start it.
TEST(LocalRecognitionService, AServiceStartedByAThreadThatEndsOutlivesIt) {
    if (const pid_t running = localRecognitionProcess(); running > 0) {
        ::kill(running, SIGKILL);
        ASSERT_TRUE(test::waitUntil([&] { return test::hasEnded(running); }));
    }
    std::thread([] { localRecognitionEndpoint(); }).join();
    const pid_t started = localRecognitionProcess();
    ASSERT_GT(started, 0);
    const test::TempDir dir;
    test::writeFile(dir.path() / "lines.png",
                    test::pictureFile(test::textPicture(shownLines), "PNG"));
    const Outcome<std::vector<Text>> read =
        recognizePictureLines(localService, dir.path() / "lines.png");
    ASSERT_TRUE(read) << read.failure().message;
    EXPECT_EQ(read.value(), expectedLines());
    EXPECT_EQ(localRecognitionProcess(), started);
}

struct ProbeRun {
    pid_t service = 0;
    std::string endpoint;
};

// Runs the probe in `folder`, which starts a service and ends as told.
ProbeRun runProbe(const char* ending, const fs::path& folder = fs::current_path()) {
    int output[2];
    EXPECT_EQ(::pipe(output), 0);
    const std::string probe = (folder / "local_service_probe").string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::execl(probe.c_str(), probe.c_str(), ending, nullptr);
        ::_exit(127);
    }
    ::close(output[1]);
    std::string line;
    char chunk[64];
    for (ssize_t got; (got = ::read(output[0], chunk, sizeof chunk)) > 0;) {
        line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ProbeRun run;
    const std::size_t lineEnd = line.find('\n');
    if (lineEnd != std::string::npos) {
        run.service = std::stoi(line.substr(0, lineEnd));
        run.endpoint = line.substr(lineEnd + 1);
        while (!run.endpoint.empty() && run.endpoint.back() == '\n') {
            run.endpoint.pop_back();
        }
    }
    return run;
}

// Whether `process` is gone within ten seconds. As the subreaper, this test receives the
// service once the probe has ended, so a service left running would stay visible here.
bool endsSoon(pid_t process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        ::waitpid(process, nullptr, WNOHANG);
        if (::kill(process, 0) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(process, SIGKILL);
    ::waitpid(process, nullptr, 0);
    return false;
}

TEST(LocalRecognitionService, EndsWithTheProgramHoweverItEnds) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const char* ending : {"return", "abrupt"}) {
        SCOPED_TRACE(ending);
        const pid_t service = runProbe(ending).service;
        ASSERT_GT(service, 0);
        EXPECT_TRUE(endsSoon(service));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(LocalRecognitionService, ServiceThatCantStartGivesAnEndpointThatRefuses) {
    // The probe alone in a folder: no service program beside it.
    const test::TempDir dir;
    fs::copy_file(fs::current_path() / "local_service_probe", dir.path() / "local_service_probe");
    const ProbeRun run = runProbe("return", dir.path());
    EXPECT_EQ(run.service, 0);
    EXPECT_EQ(run.endpoint, "http://127.0.0.1:0/aidemo");

    Settings settings;
    settings.recognitionEndpoint = run.endpoint;
    const Text answer = recognizePicture(settings, std::filesystem::path());
    EXPECT_EQ(answer, "没有识别到文本  ");
}

}  // namespace
}  // namespace lumoset
