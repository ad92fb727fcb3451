// The speech library's neural recognition through the real sherpa-onnx runtime, with small
// models of the real kinds' shapes built for the tests (tests/speech/neural/make_models.py), and
// the model folders that must be refused before the runtime ever sees them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engines/speech/sherpa_api.h"
#include "speech/msc_binding.h"
#include "tests/speech/library_support.h"
#include "tests/support/test_support.h"

namespace lumoset::test {
namespace {

namespace fs = std::filesystem;

// The sentence the test recognizer's logits spell.
const std::string sentence = "今天天气很好";

fs::path testModels() {
    return std::getenv("LUMOSET_NEURAL_TEST_MODELS");
}

// The folder of the runtime, or empty when the build has none (the npm registry could not be
// reached when scripts/setup ran).
fs::path runtimeFolder() {
    const char* folder = std::getenv("LUMOSET_SPEECH_RUNTIME");
    std::error_code error;
    if (folder == nullptr ||
        !fs::is_regular_file(fs::path(folder) / "libsherpa-onnx-c-api.so", error)) {
        return {};
    }
    return folder;
}

#define SKIP_WITHOUT_RUNTIME()                                                                    \
    if (runtimeFolder().empty()) {                                                                \
        GTEST_SKIP() << "the sherpa-onnx runtime is not in this build: scripts/setup fetches it " \
                        "from the npm registry, which it could not reach";                        \
    }

std::string chineseRecognition(const std::string& encoding) {
    return ",ptt=1,sub=iat,aue=speex-wb;7,result_type=plain,result_encoding=" + encoding +
           ",language=zh_cn,accent=mandarin,sample_rate=16000,domain=iat,vad_bos=10000,"
           "vad_eos=2000";
}

class NeuralRecognition : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { useRealSpeechLibrary(); }
    void TearDown() override { ::unsetenv("LUMOSET_SPEECH_MODELS"); }
    static void useModels(const char* name) {
        ::setenv("LUMOSET_SPEECH_MODELS", (testModels() / name).c_str(), 1);
    }
};

TEST_F(NeuralRecognition, TheSenseVoiceSentenceComesBackInTheRequestedEncoding) {
    SKIP_WITHOUT_RUNTIME();
    useModels("asr");
    const struct {
        const char* encoding;
        std::string text;
    } cases[] = {{"utf8", sentence + "。"}, {"gb2312", gbk(sentence + "。")}};
    for (const auto& c : cases) {
        // Two seconds in chunks, as the speech engine writes them.
        const Recognition result = recognize("", chineseRecognition(c.encoding), silence(2.0));
        EXPECT_EQ(result.error, 0) << c.encoding;
        EXPECT_EQ(result.text, c.text) << c.encoding;
    }
}

TEST_F(NeuralRecognition, TheSessionNamesTheEngineThatHeardIt) {
    SKIP_WITHOUT_RUNTIME();
    useModels("asr");
    int error = 0;
    const std::string parameters = chineseRecognition("utf8");
    const std::string id = LUMOSET_MSC(QISRSessionBegin)("", parameters.c_str(), &error);
    const std::string audio = silence(0.5);
    int endpoint = 0;
    int recognition = 0;
    ASSERT_EQ(
        LUMOSET_MSC(QISRAudioWrite)(id.c_str(), audio.data(), static_cast<unsigned>(audio.size()),
                                    MSC_AUDIO_LAST, &endpoint, &recognition),
        0);
    char engine[512] = {};
    unsigned int length = sizeof engine;
    ASSERT_EQ(LUMOSET_MSC(QISRGetParam)(id.c_str(), "engine", engine, &length), 0);
    EXPECT_EQ(std::string(engine),
              "sherpa-onnx SenseVoice (" + (testModels() / "asr" / "zh_cn").string() + ")");
    LUMOSET_MSC(QISRSessionEnd)(id.c_str(), "");
}

TEST_F(NeuralRecognition, BrokenModelFoldersGiveTheModelCodeAndSayWhy) {
    // None of these reaches the runtime, so they need none; a working model still works after.
    const struct {
        const char* models;
        std::string logged;
    } cases[] = {
        {"asr-no-tokens", "/asr-no-tokens/zh_cn/tokens.txt is missing"},
        {"asr-no-metadata",
         "/asr-no-metadata/zh_cn/model.onnx lacks the metadata key "
         "\"lfr_window_size\""},
        {"asr-random", "/asr-random/zh_cn/model.onnx is not an ONNX model"},
    };
    for (const auto& c : cases) {
        useModels(c.models);
        ::testing::internal::CaptureStderr();
        const Recognition result = recognize("", chineseRecognition("utf8"), silence(0.5));
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.error, MSC_ERROR_NO_MODEL) << c.models;
        EXPECT_NE(logged.find("libmsc: no usable recognition model: "), std::string::npos)
            << logged;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    if (!runtimeFolder().empty()) {
        useModels("asr");
        EXPECT_EQ(recognize("", chineseRecognition("utf8"), silence(0.5)).text, sentence + "。");
    }
}

// Creates a recognizer from a config whose last `size` bytes end where an inaccessible page
// begins: a runtime that reads further than `size` bytes faults. Exits 0 when the recognizer is
// made.
void createAtPageEnd(std::size_t size) {
    void* library = ::dlopen((runtimeFolder() / "libsherpa-onnx-c-api.so").c_str(), RTLD_NOW);
    auto create = reinterpret_cast<msc::sherpa::CreateOfflineRecognizer>(
        ::dlsym(library, "SherpaOnnxCreateOfflineRecognizer"));
    const std::string folder = (testModels() / "asr" / "zh_cn").string();
    const std::string model = folder + "/model.onnx";
    const std::string tokens = folder + "/tokens.txt";
    msc::sherpa::OfflineRecognizerConfig config{};
    config.feat_config = {16000, 80};
    config.model_config.sense_voice.model = model.c_str();
    config.model_config.tokens = tokens.c_str();
    config.model_config.num_threads = 1;
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<char*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ::mprotect(pages + page, page, PROT_NONE);
    char* place = pages + page - size;
    std::memcpy(place, &config, size);
    const bool made =
        create(reinterpret_cast<const msc::sherpa::OfflineRecognizerConfig*>(place)) != nullptr;
    std::_Exit(made ? 0 : 3);
}

TEST(SherpaInterface, TheRecognizerConfigIsReadToItsDeclaredEndAndNoFurther) {
    SKIP_WITHOUT_RUNTIME();
    // The runtime reads the whole declared struct (its last field included) and nothing past it;
    // a struct one field short of the runtime's is read into the inaccessible page.
    const std::size_t size = sizeof(msc::sherpa::OfflineRecognizerConfig);
    EXPECT_EXIT(createAtPageEnd(size), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        createAtPageEnd(size - sizeof(const char*)),
        [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
}

}  // namespace
}  // namespace lumoset::test
