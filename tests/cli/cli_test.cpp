// lumoset-cli run as a person runs it: a separate process without a display, its arguments,
// standard input and output, its exit status, what it says on standard error and what it leaves
// on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/asr/mandarin.h"
#include "tests/audio/wav_builder.h"
#include "tests/fakes/translation_service/fake_translation_service.h"
#include "tests/ocr/pictures.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

using test::ChildProcess;
using test::Finished;

// The folder's entries, names only.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The 32-bit little-endian number at `offset`.
std::uint32_t sizeAt(const std::string& wav, std::size_t offset) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[offset]) |
                                      static_cast<unsigned char>(wav[offset + 1]) << 8 |
                                      static_cast<unsigned char>(wav[offset + 2]) << 16 |
                                      static_cast<unsigned char>(wav[offset + 3]) << 24);
}

// The largest file below `folder` the process `pid` holds open (an unnamed one included); -1
// when it holds none there.
long long openFileSize(pid_t pid, const fs::path& folder) {
    long long largest = -1;
    std::error_code error;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
        const fs::path target = fs::read_symlink(it->path(), error);
        if (!error && target.string().rfind(folder.string() + "/", 0) == 0) {
            struct stat info {};
            if (::stat(it->path().c_str(), &info) == 0) {
                largest = std::max<long long>(largest, info.st_size);
            }
        }
        error.clear();
    }
    return largest;
}

// The command run under `prlimit` with at most `bytes` of address space. Sanitizers reserve
// far more address space than they use, so their builds run without the bound.
std::vector<std::string> boundedInMemory(std::vector<std::string> command, long long bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)bytes;
    return command;
#else
    command.insert(command.begin(), {"/usr/bin/prlimit", "--as=" + std::to_string(bytes), "--"});
    return command;
#endif
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// 16 kHz mono 16-bit PCM (the data of a speech WAV) as 44.1 kHz stereo float, interpolated.
Bytes asStereoFloat44k(const std::string& wav) {
    const std::size_t count = (wav.size() - 44) / 2;
    std::vector<double> mono(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto low = static_cast<unsigned char>(wav[44 + 2 * i]);
        const auto high = static_cast<unsigned char>(wav[45 + 2 * i]);
        mono[i] = static_cast<std::int16_t>(low | high << 8) / 32768.0;
    }
    const std::size_t frames = count * 44100 / 16000;
    std::vector<double> stereo;
    for (std::size_t f = 0; f + 1 < frames; ++f) {
        const double at = static_cast<double>(f) * 16000 / 44100;
        const auto i = static_cast<std::size_t>(at);
        const double next = i + 1 < count ? mono[i + 1] : mono[i];
        const double value = mono[i] + (next - mono[i]) * (at - static_cast<double>(i));
        stereo.push_back(value);
        stereo.push_back(value);
    }
    return test::makeWav({44100, 32, 2, test::Encoding::floating}, stereo);
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        environment.erase("DISPLAY");
        environment.erase("WAYLAND_DISPLAY");
        environment.erase("QT_QPA_PLATFORM");
        environment["LUMOSET_SPEECH_MODELS"] = emptyModels.path().string();
    }

    std::vector<std::string> texts(const QStringList& arguments) const {
        std::vector<std::string> list;
        for (const QString& argument : arguments) {
            list.push_back(argument.toStdString());
        }
        return list;
    }

    Finished run(const QStringList& arguments, const std::string& input = {}) {
        return runBytes(texts(arguments), input);
    }

    // Arguments as bytes, which need not be UTF-8.
    Finished runBytes(const std::vector<std::string>& arguments, const std::string& input = {}) {
        ChildProcess child(LUMOSET_CLI, arguments, environment, dir.path());
        child.send(input);
        const Finished finished = child.finish(std::chrono::seconds(240));
        EXPECT_NE(finished.status, -1) << arguments.front();
        return finished;
    }

    QString path(const std::string& name) const {
        return QString::fromStdString((dir.path() / name).string());
    }

    std::map<std::string, std::string> environment = test::currentEnvironment();
    test::TempDir dir;
    test::TempDir emptyModels;
};

TEST_F(CliTest, SpeaksMandarinToAWavAndTranscribesItBackAtAnyRate) {
    if (const std::string why = test::missingMandarinModel(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::TempDir models;
    ASSERT_TRUE(test::useMandarinModels(models.path(), {"今天 的 天气 很 好", "打开 文件"}));
    environment["LUMOSET_SPEECH_MODELS"] = models.path().string();

    const Finished spoken =
        run({"speak", QStringLiteral("今天的天气很好"), "-o", path("今天.wav")});
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_EQ(spoken.err, "");  // no progress when standard error is no terminal
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"今天.wav"});
    const std::string wav = test::readFile(dir.path() / "今天.wav");
    ASSERT_GT(wav.size(), 44u + 16000u);  // more than half a second of speech
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(22, 2), std::string("\x01\x00", 2));          // mono
    EXPECT_EQ(wav.substr(24, 4), std::string("\x80\x3e\x00\x00", 4));  // 16,000 Hz

    const Finished heard = run({"transcribe", path("今天.wav")});
    EXPECT_EQ(heard.status, 0) << heard.err;
    EXPECT_EQ(heard.out, "今天的天气很好\n");

    const Bytes converted = asStereoFloat44k(wav);
    test::writeFile(dir.path() / "stereo.wav", std::string(converted.begin(), converted.end()));
    const Finished heardAgain = run({"transcribe", path("stereo.wav"), "--language", "zh_cn"});
    EXPECT_EQ(heardAgain.status, 0) << heardAgain.err;
    EXPECT_EQ(heardAgain.out, "今天的天气很好\n");
}

TEST_F(CliTest, SpeaksStandardInputToStandardOutput) {
    const Finished spoken = run({"speak", "-o", "-", "--voice", "John", "--speed", "80"},
                                "Open the file. Then close it.\n");
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_EQ(spoken.out.substr(0, 4), "RIFF");
    ASSERT_GT(spoken.out.size(), 44u + 16000u);
    // Streamed: the sizes are the ones streaming tools take for a length not known ahead.
    EXPECT_EQ(sizeAt(spoken.out, 4), 0xFFFFFFFFu);
    EXPECT_EQ(sizeAt(spoken.out, 40), 0xFFFFFFFFu);
    EXPECT_TRUE(entries(dir.path()).empty());

    // Standard output that is a file gets the true sizes at the end.
    ChildProcess shell(
        "/bin/sh", {"-c", "exec \"$0\" speak -o - --voice John --speed 80 > out.wav", LUMOSET_CLI},
        environment, dir.path());
    shell.send("Open the file. Then close it.\n");
    ASSERT_EQ(shell.finish(std::chrono::seconds(240)).status, 0);
    const std::string wav = test::readFile(dir.path() / "out.wav");
    ASSERT_GT(wav.size(), 44u + 16000u);
    EXPECT_EQ(sizeAt(wav, 4), wav.size() - 8);
    EXPECT_EQ(sizeAt(wav, 40), wav.size() - 44);
}

// A character GBK lacks reaches the engine as it is, which speaks it, where the "?" GBK would
// have made of it is all but silent, which speak refuses as nothing to speak.
TEST_F(CliTest, SpeaksCharactersGbkLacks) {
    const struct {
        const char* text;
        const char* voice;
    } cases[] = {{"한", "普通话_小燕_青年女声"}, {"ŋ", "xiaoyan"}, {"😀", "john"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Finished question = run({"speak", "?", "-o", "-", "--voice", c.voice});
        const Finished spoken = run(
            {"speak", QString::fromUtf8(c.text), "-o", "-", "--voice", QString::fromUtf8(c.voice)});
        EXPECT_EQ(question.status, 1) << question.err;
        ASSERT_EQ(spoken.status, 0) << spoken.err;
        EXPECT_GT(spoken.out.size(), 44u + 6400u);  // a fifth of a second of speech at least
    }
}

// A FIFO or a device is written into as a stream; a symbolic link is followed and the file it
// names replaced; nothing but a regular file is ever replaced.
TEST_F(CliTest, OutputNamesAreStreamedIntoFollowedOrRefusedNeverReplaced) {
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    const bool device = ::mknod((dir.path() / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    test::writeFile(dir.path() / "real.wav", "older");
    fs::create_symlink("real.wav", dir.path() / "link.wav");
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink("sub/new.wav", dir.path() / "dangling.wav");
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir.path() / "socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // The reader never blocks, so that it ends whatever became of the FIFO.
    std::string fromPipe;
    std::atomic<bool> over{false};
    const int pipe = ::open((dir.path() / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    std::thread reader([&] {
        char block[65536];
        while (!over.load()) {
            const ssize_t got = ::read(pipe, block, sizeof block);
            if (got > 0) {
                fromPipe.append(block, static_cast<std::size_t>(got));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });
    const struct {
        std::string name;
        int status;
        fs::file_type after;  // what stands at the name afterwards
        std::string wav;      // where the WAV lands; empty: nowhere in the folder
        std::string said;     // part of standard error
    } cases[] = {
        {"pipe", 0, fs::file_type::fifo, "", ""},
        {"null", 0, fs::file_type::character, "", ""},
        {"link.wav", 0, fs::file_type::symlink, "real.wav", ""},
        {"dangling.wav", 0, fs::file_type::symlink, "sub/new.wav", ""},
        {"socket", 1, fs::file_type::socket, "", "socket: neither a file nor a stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == "null" && !device) {
            continue;  // making a device needs root
        }
        const Finished spoken = run({"speak", "Hello.", "-o", path(c.name)});
        EXPECT_EQ(spoken.status, c.status);
        EXPECT_NE(spoken.err.find(c.said), std::string::npos) << spoken.err;
        EXPECT_EQ(fs::symlink_status(dir.path() / c.name).type(), c.after);
        if (!c.wav.empty()) {
            EXPECT_EQ(test::readFile(dir.path() / c.wav).substr(0, 4), "RIFF");
        }
    }
    over = true;
    reader.join();
    char rest[65536];
    for (ssize_t got; (got = ::read(pipe, rest, sizeof rest)) > 0;) {
        fromPipe.append(rest, static_cast<std::size_t>(got));
    }
    ::close(pipe);
    ::close(socket);
    EXPECT_EQ(fromPipe.substr(0, 4), "RIFF");
    EXPECT_EQ(sizeAt(fromPipe, 40), 0xFFFFFFFFu);
    EXPECT_GT(fromPipe.size(), 44u + 8000u);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"dangling.wav", "link.wav", "null",
                                                             "pipe", "real.wav", "socket", "sub"}));
}

// Terminated or killed while the speech grows, it abandons it: no file of the name, no
// temporary file. The speech grows unnamed, seen only among the files the process holds.
TEST_F(CliTest, ATerminatedOrKilledSpeakLeavesNoFileBehind) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "今天下午三点在会议室讨论新版本的发布计划。";
    }
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        ChildProcess child(LUMOSET_CLI, {"speak", "-o", path("long.wav").toStdString()},
                           environment, dir.path());
        child.send(text);
        ASSERT_TRUE(test::waitUntil([&] { return openFileSize(child.pid(), dir.path()) > 44; },
                                    std::chrono::seconds(60)));
        ::kill(child.pid(), signal);
        const Finished finished = child.finish(std::chrono::seconds(60));
        if (signal == SIGTERM) {
            EXPECT_EQ(finished.status, 130);
            EXPECT_EQ(finished.err, "lumoset-cli: " + path("long.wav").toStdString() +
                                        ": interrupted; nothing saved\n");
        }
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

// Interrupted while it waits for standard input, speak leaves no scratch folder behind.
TEST_F(CliTest, AnInterruptionWhileStandardInputIsReadLeavesNoScratchFolder) {
    const fs::path scratch = dir.path() / "tmp";
    fs::create_directory(scratch);
    environment["TMPDIR"] = scratch.string();
    ChildProcess child(LUMOSET_CLI, {"speak", "--play"}, environment, dir.path());
    // Its first thread reads standard input (system call 0 on file 0) and has opened nothing.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return test::readFile("/proc/" + std::to_string(child.pid()) + "/syscall")
                       .rfind("0 0x0 ", 0) == 0;
        },
        std::chrono::seconds(60)));
    child.terminate();
    EXPECT_EQ(child.finish(std::chrono::seconds(60)).status, 130);
    // The per-user private folder (lumoset-<uid>), which holds the companion libraries from one
    // run to the next, may be there already: a termination can come after the end of the input.
    for (const std::string& entry : entries(scratch)) {
        EXPECT_FALSE(entry.starts_with("lumoset-cli-")) << entry;
    }
}

// Standard input has a bound, and text without "。" is spoken a piece at a time, so that neither
// /dev/zero nor a long English text makes the command grow: both run within 512 MiB of address
// space, of which the program and its threads take about half.
TEST_F(CliTest, EndlessOrLongInputStaysWithinAMemoryBound) {
    constexpr long long bound = 512LL << 20;
    std::vector<std::string> zeros =
        boundedInMemory({LUMOSET_CLI, "speak", "-o", path("zero.wav").toStdString()}, bound);
    zeros.insert(zeros.begin(), {"-c", "exec \"$@\" < /dev/zero", "sh"});
    const Finished endless =
        test::runToEnd("/bin/sh", zeros, environment, std::chrono::seconds(120));
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err,
              "lumoset-cli: standard input: more than 16 MiB of text; give it in parts\n");

    std::string english;
    while (english.size() < (4u << 20)) {
        english += "and the quick brown fox jumps over the lazy dog while the night goes on ";
    }
    const std::vector<std::string> command = boundedInMemory(
        {LUMOSET_CLI, "speak", "--voice", "John", "-o", path("long.wav").toStdString()}, bound);
    ChildProcess child(command.front(), {command.begin() + 1, command.end()}, environment,
                       dir.path());
    child.send(english);
    // Speech streams into the file piece by piece long before the text could be spoken whole.
    ASSERT_TRUE(test::waitUntil([&] { return openFileSize(child.pid(), dir.path()) > (1 << 20); },
                                std::chrono::seconds(120)));
    child.terminate();
    const Finished finished = child.finish(std::chrono::seconds(60));
    EXPECT_EQ(finished.status, 130) << finished.err;
    EXPECT_TRUE(entries(dir.path()).empty());

    // An hour of 48 kHz stereo (a sparse file of 691 MB) is read and resampled a piece at a time.
    const std::uint32_t hour = 48000u * 4u * 3600u;
    const Bytes header = test::makeWav16(48000, 2, {});
    std::string wav(header.begin(), header.end());
    for (const std::size_t at : {std::size_t{4}, std::size_t{40}}) {
        const std::uint32_t size = hour + (at == 4 ? 36u : 0u);
        for (int i = 0; i < 4; ++i) {
            wav[at + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
        }
    }
    test::writeFile(dir.path() / "hour.wav", wav);
    fs::resize_file(dir.path() / "hour.wav", wav.size() + hour);
    const std::vector<std::string> transcribe = boundedInMemory(
        {LUMOSET_CLI, "transcribe", path("hour.wav").toStdString(), "--language", "en_us"}, bound);
    const Finished heard =
        test::runToEnd(transcribe.front(), {transcribe.begin() + 1, transcribe.end()}, environment,
                       std::chrono::seconds(120));
    EXPECT_EQ(heard.status, 0) << heard.err;
    fs::remove(dir.path() / "hour.wav");
}

TEST_F(CliTest, ReadsTwoPicturesThroughTheLocalServiceWithAHeaderEach) {
    const QStringList first = {QStringLiteral("图片转文字的测试"),
                               QStringLiteral("Hello Lumoset 2026")};
    const QStringList second = {QStringLiteral("中文和English一起识别")};
    test::writeFile(dir.path() / "一.png", test::pictureFile(test::textPicture(first), "PNG"));
    test::writeFile(dir.path() / "two.jpg", test::pictureFile(test::textPicture(second), "JPEG"));
    environment.erase("LUMOSET_OCR_ENDPOINT");  // the local service by default

    const Finished read = run({"read", path("一.png"), path("two.jpg")});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "==> " + path("一.png").toStdString() + " <==\n" +
                            first.join('\n').toStdString() + "\n\n==> " +
                            path("two.jpg").toStdString() + " <==\n" +
                            second.join('\n').toStdString() + "\n");

    const Finished one = run({"read", path("two.jpg")});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, second.join('\n').toStdString() + "\n");
}

// PP-OCRv4 by default, Tesseract when asked for: each picture's lines in reading order.
TEST_F(CliTest, ReadsWithEitherEngineInReadingOrder) {
    if (!fs::exists(fs::path(LUMOSET_CLI).parent_path() / "ppocr" / "ch_PP-OCRv4_rec_infer.onnx")) {
        GTEST_SKIP() << "the PP-OCRv4 models are not beside the build's service (scripts/setup)";
    }
    const QStringList page = {QStringLiteral("离线识别不需要网络连接，速度也很快。"),
                              QStringLiteral("请在设置中选择默认的语言和字体大小")};
    const QStringList columns = {QStringLiteral("竖排文字从右往左读"),
                                 QStringLiteral("每一列从上往下读")};
    const QStringList english = {QStringLiteral("Please send the final report before Friday.")};
    test::writeFile(dir.path() / "page.png", test::pictureFile(test::textPicture(page), "PNG"));
    test::writeFile(dir.path() / "photo.jpg",
                    test::pictureFile(test::photographed(test::textPicture(page, 32), -5), "JPEG"));
    test::writeFile(dir.path() / "columns.png",
                    test::pictureFile(test::standingPicture(columns), "PNG"));
    test::writeFile(dir.path() / "english.png",
                    test::pictureFile(test::textPicture(english), "PNG"));
    environment.erase("LUMOSET_OCR_ENDPOINT");
    const struct {
        QStringList arguments;
        QStringList lines;
    } cases[] = {
        {{"read", path("page.png")}, page},
        {{"read", path("photo.jpg"), "--engine", "ppocr"}, page},
        {{"read", path("columns.png")}, columns},
        {{"read", path("english.png")}, english},
        {{"read", "--engine", "tesseract", path("page.png")}, page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Finished read = run(c.arguments);
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, c.lines.join('\n').toStdString() + "\n");
    }
}

// Without its models the service reads with Tesseract, and the command says so once, not for
// each picture; asked for Tesseract, it has nothing to say.
TEST_F(CliTest, WithoutThePpocrModelsTesseractReadsAndThatIsSaidOnce) {
    const QStringList page = {QStringLiteral("离线识别不需要网络连接，速度也很快。"),
                              QStringLiteral("请在设置中选择默认的语言和字体大小")};
    test::writeFile(dir.path() / "page.png", test::pictureFile(test::textPicture(page), "PNG"));
    environment.erase("LUMOSET_OCR_ENDPOINT");
    const fs::path empty = dir.path() / "no models";
    fs::create_directory(empty);
    environment["LUMOSET_OCR_MODELS"] = empty.string();

    const Finished both = run({"read", path("page.png"), path("page.png")});
    EXPECT_EQ(both.status, 0) << both.err;
    const std::string lines = page.join('\n').toStdString() + "\n";
    const std::string header = "==> " + path("page.png").toStdString() + " <==\n";
    EXPECT_EQ(both.out, header + lines + "\n" + header + lines);
    EXPECT_EQ(both.err, "lumoset-cli: PP-OCRv4 can't be used: " +
                            (empty / "ch_PP-OCRv4_det_infer.onnx").string() +
                            " is missing; pictures are read with Tesseract\n");

    const Finished tesseract = run({"read", "--engine", "tesseract", path("page.png")});
    EXPECT_EQ(tesseract.status, 0) << tesseract.err;
    EXPECT_EQ(tesseract.out, lines);
    EXPECT_EQ(tesseract.err, "");
}

TEST_F(CliTest, TranslatesWithTheWindowsClientAndEndpoint) {
    test::FakeTranslationService service;
    service.addTranslation("你好，世界", "EN", {"Hello, world", "Hi, world"});
    environment["LUMOSET_TRANSLATE_ENDPOINT"] = service.endpoint();

    const Finished argument = run({"translate", QStringLiteral("你好，世界"), "--to", "en"});
    EXPECT_EQ(argument.status, 0) << argument.err;
    EXPECT_EQ(argument.out, "Hello, world\n");
    const Finished input = run({"translate", "--to", "vi"}, "Xin chào ở đây\n");
    EXPECT_EQ(input.status, 0) << input.err;
    EXPECT_EQ(input.out, "[vi] Xin chào ở đây\n");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].problems.empty());
    EXPECT_EQ(requests[0].to, "EN");
    EXPECT_EQ(requests[1].text, "Xin chào ở đây");
}

// Each bad input ends with its status and one line that names the input and the cause, and
// leaves no file behind.
TEST_F(CliTest, BadInputsEndWithTheirStatusAndOneLine) {
    test::writeFile(dir.path() / "text.wav", "hello, not a wav");
    test::writeFile(dir.path() / "broken.png", "\x89PNG\r\n\x1a\n not really a picture");
    const Bytes quiet = test::makeWav16(16000, 1, std::vector<std::int16_t>(16000, 0));
    test::writeFile(dir.path() / "quiet.wav", std::string(quiet.begin(), quiet.end()));
    test::writeFile(dir.path() / "empty.wav", "");
    environment["LUMOSET_TRANSLATE_ENDPOINT"] = "http://127.0.0.1:1/api";
    environment["SDL_AUDIODRIVER"] = "no-such-driver";  // no sound device
    const std::vector<std::string> before = entries(dir.path());

    const struct {
        QStringList arguments;
        int status;
        std::string said;  // part of the one line on standard error
    } cases[] = {
        {{"speak", "你好", "-o", path("no/such/folder.wav")},
         1,
         "no/such/folder.wav: no such folder"},
        {{"speak", "你好", "-o", "/proc/speech.wav"},
         1,
         "/proc/speech.wav: can't be saved: No such file or directory"},
        {{"speak", "😀😀", "-o", path("x.wav")}, 1, "x.wav: nothing to speak"},
        {{"speak", "", "-o", path("x.wav")}, 1, "x.wav: nothing to speak"},
        {{"speak", "-o", "-"}, 1, "standard output: nothing to speak"},
        {{"speak", "你好", "--play"}, 1, "lumoset-cli: --play: no sound output device"},
        {{"transcribe", path("empty.wav")}, 1, "empty.wav: the file is empty"},
        {{"speak", "你好", "-o", path("x.wav"), "--voice", "nobody"}, 2, "nobody: no such voice"},
        {{"speak", "你好", "-o", path("x.wav"), "--speed", "101"},
         2,
         "--speed takes a whole number"},
        {{"speak", "你好"}, 2, "give -o FILE.wav"},
        {{"transcribe", path("missing.wav")}, 1, "missing.wav: no such file"},
        // The model is checked first: en_us has Debian's.
        {{"transcribe", path("text.wav"), "--language", "en_us"}, 1, "text.wav: not a WAV file"},
        {{"transcribe", path("quiet.wav"), "--language", "klingon"},
         2,
         "klingon: no such language"},
        {{"transcribe", path("quiet.wav")}, 1, "quiet.wav: no speech model for zh_cn"},
        {{"read", path("missing.png")}, 1, "missing.png: no such file"},
        {{"read", path("broken.png")}, 1, "broken.png: not a picture that can be read"},
        {{"read", path("broken.png"), "--engine", "paddle"}, 2, "--engine is ppocr or tesseract"},
        {{"translate", "hello", "--to", "tlh"}, 2, "tlh: no such language"},
        {{"translate", "hello"}, 2, "give the language with --to"},
        {{"translate", "hello", "--to", "ja"},
         1,
         "translation: no answer from http://127.0.0.1:1/api"},
        {{"dance"}, 2, "unknown command \"dance\""},
        {{"speak", "--loud"}, 2, "Unknown option 'loud'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Finished result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(entries(dir.path()), before);
    }

    // A picture service that doesn't answer.
    environment["LUMOSET_OCR_ENDPOINT"] = "http://127.0.0.1:1/aidemo";
    const Finished unanswered = run({"read", path("broken.png")});
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(unanswered.err, "lumoset-cli: " + path("broken.png").toStdString() +
                                  ": no answer from http://127.0.0.1:1/aidemo\n");
}

// A model that can't be used ends the command with status 1 and one line naming what is wrong,
// before any audio is read or any file made: one the runtime would end the process on
// (tried in a process of its own), and one refused by its files.
TEST_F(CliTest, AModelThatCantBeUsedIsOneLineAndNoFile) {
    const fs::path models = std::getenv("LUMOSET_NEURAL_TEST_MODELS");
    const char* runtime = std::getenv("LUMOSET_SPEECH_RUNTIME");
    if (runtime == nullptr) {
        GTEST_SKIP() << "the sherpa-onnx runtime is not in this build: scripts/setup fetches it";
    }
    const Bytes quiet = test::makeWav16(16000, 1, std::vector<std::int16_t>(16000, 0));
    test::writeFile(dir.path() / "quiet.wav", std::string(quiet.begin(), quiet.end()));
    const std::vector<std::string> before = entries(dir.path());
    const std::string brokenGraph =
        "is refused: the runtime ends the process that loads it (Load model from ";
    const struct {
        const char* models;
        QStringList arguments;
        std::string said;
    } cases[] = {
        {"asr-broken-graph",
         {"transcribe", path("quiet.wav")},
         "quiet.wav: no usable recognition model: " +
             (models / "asr-broken-graph/zh_cn ").string() + brokenGraph},
        {"tts-broken-graph",
         {"speak", "你好。我们。", "-o", path("x.wav")},
         "x.wav: no usable voice model: " + (models / "tts-broken-graph/tts/tone ").string() +
             brokenGraph},
        {"tts-broken-graph", {"speak", "你好", "--play"}, "--play: no usable voice model: "},
        {"asr-no-tokens",
         {"transcribe", path("quiet.wav")},
         "quiet.wav: no usable recognition model: " +
             (models / "asr-no-tokens/zh_cn/tokens.txt").string() + " is missing"},
        {"tts-no-lexicon",
         {"speak", "你好。我们。", "-o", path("x.wav")},
         "x.wav: no usable voice model: " +
             (models / "tts-no-lexicon/tts/tone/lexicon.txt").string() + " is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " with " + c.models);
        environment["LUMOSET_SPEECH_MODELS"] = (models / c.models).string();
        const Finished result = run(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("lumoset-cli: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(entries(dir.path()), before);
    }
    // The working models beside them still speak and hear.
    environment["LUMOSET_SPEECH_MODELS"] = (models / "asr").string();
    const Finished heard = run({"transcribe", path("quiet.wav")});
    EXPECT_EQ(heard.status, 0) << heard.err;
    EXPECT_EQ(heard.out, "今天天气很好\n");
    environment["LUMOSET_SPEECH_MODELS"] = (models / "tts").string();
    const Finished spoken = run({"speak", "你好", "-o", path("x.wav")});
    EXPECT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_GT(fs::file_size(dir.path() / "x.wav"), 44u);
}

// A file name is bytes: one that is not UTF-8 is saved under itself and opens again.
TEST_F(CliTest, AFileNameThatIsNotUtf8IsKeptByteForByte) {
    const std::string name = (dir.path() / "\xff\xfe.wav").string();
    const Finished spoken = runBytes({"speak", "Hello.", "-o", name});
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"\xff\xfe.wav"});
    EXPECT_EQ(test::readFile(name).substr(0, 4), "RIFF");
    const Finished heard = runBytes({"transcribe", name});
    EXPECT_EQ(heard.status, 1);
    EXPECT_EQ(heard.err, "lumoset-cli: " + name +
                             ": no speech model for zh_cn (name a folder of models in "
                             "LUMOSET_SPEECH_MODELS)\n");
}

// A service's answer can't drive the terminal: on one, its control characters other than line
// end and tab are left out; into a pipe it goes as it came.
TEST_F(CliTest, ServiceTextOnATerminalLosesItsControlCharacters) {
    test::FakeTranslationService service;
    service.addTranslation("hello", "EN", {"\x1b]0;title\x07Hi\x1b[31m there\xc2\x9b\tthen\x7f!"});
    environment["LUMOSET_TRANSLATE_ENDPOINT"] = service.endpoint();

    const Finished piped = run({"translate", "hello", "--to", "en"});
    EXPECT_EQ(piped.out, "\x1b]0;title\x07Hi\x1b[31m there\xc2\x9b\tthen\x7f!\n");
    // script gives the command a terminal and copies what it shows (line ends as CR LF).
    const Finished shown =
        test::runToEnd("/usr/bin/script",
                       {"-qec", std::string(LUMOSET_CLI) + " translate hello --to en", "/dev/null"},
                       environment, std::chrono::seconds(120));
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "]0;titleHi[31m there\tthen!\r\n");
}

TEST_F(CliTest, EveryCommandHasHelpAndTheProgramAVersion) {
    for (const char* command : {"speak", "transcribe", "read", "translate", "voices"}) {
        SCOPED_TRACE(command);
        const Finished help = run({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: lumoset-cli " + std::string(command), 0), 0u) << help.out;
    }
    const Finished help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("translate [TEXT] --to zh|ja|en|ko|fr|ru|pt|es|vi"), std::string::npos);
    EXPECT_EQ(run({"--version"}).out, "lumoset-cli 1.0\n");
    const Finished none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Usage: lumoset-cli COMMAND"), std::string::npos);

    const Finished voices = run({"voices"});
    EXPECT_EQ(lineCount(voices.out), 17u);
    EXPECT_EQ(voices.out.rfind("普通话_小燕_青年女声\txiaoyan\t", 0), 0u);
}

TEST_F(CliTest, VoicesNameTheEngineAndModelEachSpeaksWith) {
    // Named from the model folders alone: the neural runtime is not needed for it.
    const fs::path models = std::getenv("LUMOSET_NEURAL_TEST_MODELS");
    const struct {
        fs::path folder;  // the folder of models, empty of voices in the first case
        std::vector<std::string> lines;
    } cases[] = {
        {emptyModels.path(),
         {"普通话_小燕_青年女声\txiaoyan\teSpeak NG · cmn-latn-pinyin+f2\n",
          "普通话_晓峰_青年男声\txiaofeng\teSpeak NG · cmn-latn-pinyin+m1\n",
          "美式纯英文_John_青年男声\tjohn\teSpeak NG · en-us+m1\n"}},
        {models / "speakers",
         {"普通话_小燕_青年女声\txiaoyan\tVITS · voices, speaker 1\n",
          "普通话_晓峰_青年男声\txiaofeng\tVITS · voices, speaker 0\n",
          "湖南话_小强_青年男声\txiaoqiang\tVITS · voices, speaker 5\n",
          "粤语_晓美_青年女声\txiaomei\teSpeak NG · yue+f2\n"}},
        {models / "matcha",
         {"普通话_晓梦_青年女声\txiaomeng\tMatcha · tone\n",
          "美式纯英文_Catherine_青年女声\tcatherine\teSpeak NG · en-us+f2\n"}},
    };
    for (const auto& c : cases) {
        environment["LUMOSET_SPEECH_MODELS"] = c.folder.string();
        const Finished voices = run({"voices"});
        EXPECT_EQ(voices.status, 0);
        EXPECT_EQ(lineCount(voices.out), 17u) << voices.out;
        for (const std::string& line : c.lines) {
            EXPECT_NE(voices.out.find(line), std::string::npos) << line << "in:\n" << voices.out;
        }
    }
}

// The command line needs no display: neither Qt Gui nor Qt Widgets is linked in.
TEST_F(CliTest, NeedsNeitherQtGuiNorQtWidgets) {
    ChildProcess readelf("/usr/bin/readelf", {"-d", LUMOSET_CLI}, environment, dir.path());
    const std::string needed = readelf.finish(std::chrono::seconds(60)).out;
    EXPECT_NE(needed.find("[libQt6Core.so.6]"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt6Gui"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt6Widgets"), std::string::npos) << needed;
}

}  // namespace
}  // namespace lumoset
