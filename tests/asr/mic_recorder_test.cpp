// The microphone recorder on SDL's disk driver: what reaches the file, in which steps, and the
// failures that leave a file alone.
#include "asr/mic_recorder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <set>
#include <thread>

#include "tests/asr/microphone.h"
#include "tests/support/test_support.h"
#include "text/convert.h"

namespace lumoset::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MicRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        input_ = noiseSound(320000);  // 10 seconds
        useMicrophone(input_);
    }

    // Records for `duration`, noting every size the file shows meanwhile.
    std::set<std::uintmax_t> record(std::chrono::milliseconds duration) {
        Text name;
        Text message;
        EXPECT_EQ(recorder_.startRecording(1, 16, 16000, file_, name, message), 0);
        EXPECT_EQ(message, toGbk("成功录音"));
        EXPECT_EQ(name, "System audio capture device");
        std::set<std::uintmax_t> sizes;
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            std::error_code error;
            sizes.insert(fs::file_size(file_, error));
            std::this_thread::sleep_for(10ms);
        }
        recorder_.stopRecording();
        return sizes;
    }

    // The file holds the input from its start, each byte once, in capture order.
    void expectInputPrefix() {
        const std::string recorded = readFile(file_);
        ASSERT_LE(recorded.size(), input_.size());
        EXPECT_TRUE(recorded == input_.substr(0, recorded.size()))
            << "the recording differs from the input it captured";
        EXPECT_EQ(recorder_.totalRecorded(), static_cast<std::int32_t>(recorded.size()));
    }

    std::unique_ptr<WaveFormatRecord> format_ = std::make_unique<WaveFormatRecord>();
    std::unique_ptr<WaveHeaderRecord> header_ = std::make_unique<WaveHeaderRecord>();
    MicRecorder recorder_{format_, header_};
    TempDir folder_;
    fs::path file_ = folder_.path() / "1";
    std::string input_;
};

TEST_F(MicRecorderTest, APressShorterThanOneAreaWritesOnlyTheFinalPartialArea) {
    writeFile(file_, "an earlier recording, replaced");
    const std::set<std::uintmax_t> sizes = record(1000ms);
    EXPECT_EQ(sizes, std::set<std::uintmax_t>{0}) << "nothing is written while the area fills";
    const std::uintmax_t size = fs::file_size(file_);
    EXPECT_GT(size, 16000u);
    EXPECT_LT(size, MicRecorder::areaSize);
    expectInputPrefix();

    const WaveFormatRecord expected{1, 1, 16000, 32000, 2, 16};
    EXPECT_EQ(std::memcmp(format_.get(), &expected, sizeof expected), 0);
    EXPECT_EQ(recorder_.recording.load(), 0);
}

TEST_F(MicRecorderTest, FiveSecondsWriteTwoFullAreasAndAPartialOneInCaptureOrder) {
    const std::set<std::uintmax_t> sizes = record(5000ms);
    // While capture runs the file grows by whole areas only.
    EXPECT_EQ(sizes, (std::set<std::uintmax_t>{0, 65536, 131072}));
    const std::uintmax_t size = fs::file_size(file_);
    EXPECT_GT(size, 2u * MicRecorder::areaSize);
    EXPECT_LT(size, 3u * MicRecorder::areaSize);
    expectInputPrefix();

    // The next recording starts a new file from the input's start.
    record(300ms);
    EXPECT_LT(fs::file_size(file_), MicRecorder::areaSize);
    expectInputPrefix();
}

TEST_F(MicRecorderTest, AFailedStartOpensNothingAndLeavesTheFileAlone) {
    const fs::path missing = folder_.path() / "missing";
    const struct {
        const char* what;
        void (*setUp)();
        int code;
        const char* message;
        bool named;
    } cases[] = {
        {"no audio system", useNoAudioSystem, 1, "无录音设备", false},
        {"a device that can't be opened",
         [] { ::setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/in.raw", 1); }, 3, "未指定的错误。",
         true},
    };
    for (const auto& c : cases) {
        writeFile(file_, "the earlier recording");
        c.setUp();
        for (const fs::path& path : {file_, missing}) {
            Text name = "unchanged";
            Text message;
            EXPECT_EQ(recorder_.startRecording(1, 16, 16000, path, name, message), c.code)
                << c.what;
            EXPECT_EQ(message, toGbk(c.message)) << c.what;
            EXPECT_EQ(name, c.named ? "System audio capture device" : "unchanged") << c.what;
            recorder_.stopRecording();
        }
        EXPECT_EQ(readFile(file_), "the earlier recording") << c.what;
        EXPECT_FALSE(fs::exists(missing)) << c.what;
        useMicrophone(input_);
    }
    // The recorder is whole again once a device is there.
    record(200ms);
    expectInputPrefix();
}

TEST(RecorderErrorText, KnownCodesAreDescribedAndOthersAreOutOfRange) {
    EXPECT_EQ(recorderErrorText(32), toGbk("不支持此录音格式。"));
    EXPECT_EQ(recorderErrorText(2), toGbk("设备标识超出范围。"));
    for (int code : {0, 9, 12345, -1}) {
        EXPECT_EQ(recorderErrorText(code), toGbk("错误号超界")) << code;
    }
}

}  // namespace
}  // namespace lumoset::test
