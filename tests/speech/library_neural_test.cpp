// The speech library's neural recognition through the real sherpa-onnx runtime, with small
// models of the real kinds' shapes built for the tests (tests/speech/neural/make_models.py), and
// the model folders that must be refused before the runtime ever sees them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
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
    void TearDown() override { loginWithModels(); }
    static void useModels(const char* name) { loginWithModels(testModels() / name); }
};

TEST_F(NeuralRecognition, TheSentenceComesBackInTheRequestedEncodingFromEachModelKind) {
    SKIP_WITHOUT_RUNTIME();
    const struct {
        const char* models;  // SenseVoice-, Paraformer- and Whisper-shaped models
        const char* encoding;
        std::string text;
    } cases[] = {{"asr", "utf8", sentence + "。"},
                 {"asr", "gb2312", gbk(sentence + "。")},
                 {"paraformer", "utf8", sentence + "。"},
                 {"paraformer", "gb2312", gbk(sentence + "。")},
                 {"whisper", "utf8", sentence + "。"},
                 {"whisper", "gb2312", gbk(sentence + "。")},
                 {"whisper-multilingual", "utf8", sentence + "。"}};
    for (const auto& c : cases) {
        useModels(c.models);
        // Two seconds in chunks, as the speech engine writes them.
        const Recognition result = recognize("", chineseRecognition(c.encoding), silence(2.0));
        EXPECT_EQ(result.error, 0) << c.models << " " << c.encoding;
        EXPECT_EQ(result.text, c.text) << c.models << " " << c.encoding;
    }
}

TEST_F(NeuralRecognition, TheSessionNamesTheEngineThatHeardIt) {
    SKIP_WITHOUT_RUNTIME();
    const std::pair<std::string, const char*> kinds[] = {
        {"SenseVoice", "asr"}, {"Paraformer", "paraformer"}, {"Whisper", "whisper"}};
    for (const auto& [kind, models] : kinds) {
        useModels(models);
        int error = 0;
        const std::string parameters = chineseRecognition("utf8");
        const std::string id = LUMOSET_MSC(QISRSessionBegin)("", parameters.c_str(), &error);
        const std::string audio = silence(0.5);
        int endpoint = 0;
        int recognition = 0;
        ASSERT_EQ(LUMOSET_MSC(QISRAudioWrite)(id.c_str(), audio.data(),
                                              static_cast<unsigned>(audio.size()), MSC_AUDIO_LAST,
                                              &endpoint, &recognition),
                  0);
        char engine[512] = {};
        unsigned int length = sizeof engine;
        ASSERT_EQ(LUMOSET_MSC(QISRGetParam)(id.c_str(), "engine", engine, &length), 0);
        EXPECT_EQ(std::string(engine), kind + " · " + (testModels() / models / "zh_cn").string());
        LUMOSET_MSC(QISRSessionEnd)(id.c_str(), "");
    }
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
        {"asr-huge-tokens",
         "/asr-huge-tokens/zh_cn/tokens.txt is larger than 16 MiB, the most a token list may "
         "hold"},
        // The runtime ends the process on each of these.
        {"paraformer-no-end", "/paraformer-no-end/zh_cn/tokens.txt lacks the token \"</s>\""},
        {"whisper-without-blank_id",
         "/whisper-without-blank_id/zh_cn/tiny-encoder.onnx lacks the metadata key \"blank_id\""},
        {"whisper-without-translate",
         "/whisper-without-translate/zh_cn/tiny-encoder.onnx lacks the metadata key "
         "\"translate\""},
        {"whisper-fewer-codes",
         "/whisper-fewer-codes/zh_cn/tiny-encoder.onnx has not as many language codes as tokens"},
        {"whisper-no-chinese",
         "/whisper-no-chinese/zh_cn/tiny-encoder.onnx names no language \"zh\""},
        {"whisper-without-transcribe",
         "/whisper-without-transcribe/zh_cn/tiny-encoder.onnx lacks the metadata key "
         "\"transcribe\""},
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

// An utterance ends after a minute: the model hears what it holds, and the rest of a long
// recording is neither kept nor asked for.
TEST_F(NeuralRecognition, AnUtteranceEndsAfterAMinute) {
    SKIP_WITHOUT_RUNTIME();
    useModels("asr");
    const std::size_t fiveSeconds = 5 * 16000 * 2;
    const Recognition result =
        recognize("", chineseRecognition("utf8"), silence(70.0), fiveSeconds);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.text, sentence + "。");
    EXPECT_TRUE(result.endpointBeforeLast);
    EXPECT_EQ(result.chunksWritten, 12);  // a minute with the library's lead of 0.3 s
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The session's "problem", asked through `query` (QISRGetParam or QTTSGetParam).
std::string problemOf(int (*query)(const char*, const char*, char*, unsigned int*),
                      const char* session) {
    std::string answer(4096, '\0');
    auto length = static_cast<unsigned int>(answer.size());
    EXPECT_EQ(query(session, "problem", answer.data(), &length), 0);
    answer.resize(length);
    return answer;
}

// What the library says of a model whose graph the runtime can't build.
std::string refusedGraph(const fs::path& folder, const std::string& model) {
    return folder.string() + " is refused: the runtime ends the process that loads it (Load " +
           "model from " + (folder / model).string() + " failed:";
}

// A model whose graph the runtime can't build passes every metadata check, and the runtime
// would end the process that loads it. It is tried in a process of its own first, then refused
// as no model, said once however often it is asked for, and its session's "problem" says why.
TEST_F(NeuralRecognition, AModelTheRuntimeFailsOnIsRefusedOnceAndTheProcessGoesOn) {
    SKIP_WITHOUT_RUNTIME();
    useModels("asr-broken-graph");
    const fs::path folder = testModels() / "asr-broken-graph" / "zh_cn";
    ::testing::internal::CaptureStderr();
    const Recognition first = recognize("", chineseRecognition("utf8"), silence(0.5));
    const Recognition second = recognize("", chineseRecognition("utf8"), silence(0.5));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.error, MSC_ERROR_NO_MODEL);
    EXPECT_EQ(second.error, MSC_ERROR_NO_MODEL);
    EXPECT_EQ(occurrences(logged, "libmsc: "), 1u) << logged;
    EXPECT_NE(
        logged.find("libmsc: no usable recognition model: " + refusedGraph(folder, "model.onnx")),
        std::string::npos)
        << logged;

    int error = 0;
    const std::string parameters = chineseRecognition("utf8");
    const char* session = LUMOSET_MSC(QISRSessionBegin)("", parameters.c_str(), &error);
    ASSERT_NE(session, nullptr);
    const std::string id = session;
    EXPECT_EQ(problemOf(LUMOSET_MSC(QISRGetParam), id.c_str())
                  .rfind("no usable recognition model: " + refusedGraph(folder, "model.onnx"), 0),
              0u);
    LUMOSET_MSC(QISRSessionEnd)(id.c_str(), "");

    useModels("asr");
    session = LUMOSET_MSC(QISRSessionBegin)("", parameters.c_str(), &error);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(problemOf(LUMOSET_MSC(QISRGetParam), session), "");
    LUMOSET_MSC(QISRSessionEnd)(session, "");
    EXPECT_EQ(recognize("", parameters, silence(0.5)).text, sentence + "。");
}

// Hands `config` to the runtime's `create` with the struct's first `size` bytes ending where an
// inaccessible page begins: a runtime that reads further than `size` bytes faults. Exits 0 when
// the runtime made the object.
template <typename Config>
void createAtPageEnd(const char* create, const Config& config, std::size_t size) {
    void* library = ::dlopen((runtimeFolder() / "libsherpa-onnx-c-api.so").c_str(), RTLD_NOW);
    auto function = reinterpret_cast<const void* (*)(const Config*)>(::dlsym(library, create));
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<char*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ::mprotect(pages + page, page, PROT_NONE);
    char* place = pages + page - size;
    std::memcpy(place, &config, size);
    std::_Exit(function(reinterpret_cast<const Config*>(place)) != nullptr ? 0 : 3);
}

bool failed(int status) {
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

TEST(SherpaInterface, TheConfigsAreReadToTheirDeclaredEndAndNoFurther) {
    SKIP_WITHOUT_RUNTIME();
    // The runtime reads each whole declared struct (its last field included) and nothing past
    // it; a struct one field short of the runtime's is read into the inaccessible page.
    const std::string folder = (testModels() / "asr" / "zh_cn").string();
    const std::string model = folder + "/model.onnx";
    const std::string tokens = folder + "/tokens.txt";
    msc::sherpa::OfflineRecognizerConfig recognizer{};
    recognizer.feat_config = {16000, 80};
    recognizer.model_config.sense_voice.model = model.c_str();
    recognizer.model_config.tokens = tokens.c_str();
    recognizer.model_config.num_threads = 1;
    recognizer.model_config.provider = "cpu";
    recognizer.decoding_method = "greedy_search";
    const char* createRecognizer = "SherpaOnnxCreateOfflineRecognizer";
    const std::size_t recognizerSize = sizeof recognizer;
    EXPECT_EXIT(createAtPageEnd(createRecognizer, recognizer, recognizerSize),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(createAtPageEnd(createRecognizer, recognizer, recognizerSize - sizeof(void*)),
                failed, "");

    const std::string voice = (testModels() / "tts" / "tts" / "tone").string();
    const std::string voiceModel = voice + "/model.onnx";
    const std::string voiceTokens = voice + "/tokens.txt";
    const std::string lexicon = voice + "/lexicon.txt";
    msc::sherpa::TtsConfig tts{};
    tts.model.vits.model = voiceModel.c_str();
    tts.model.vits.tokens = voiceTokens.c_str();
    tts.model.vits.lexicon = lexicon.c_str();
    tts.model.vits.length_scale = 1.0F;
    tts.model.num_threads = 1;
    tts.model.provider = "cpu";
    tts.max_num_sentences = 1;
    tts.silence_scale = 0.2F;
    const char* createTts = "SherpaOnnxCreateOfflineTts";
    // Its last field is followed by padding; the struct ends, for the runtime, with that field.
    const std::size_t ttsEnd = offsetof(msc::sherpa::TtsConfig, silence_scale) + sizeof(float);
    EXPECT_EXIT(createAtPageEnd(createTts, tts, ttsEnd), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(createAtPageEnd(createTts, tts, ttsEnd - sizeof(float)), failed, "");
}

class NeuralSynthesis : public NeuralRecognition {};

// The frequency of a tone, from its zero crossings.
double frequency(const std::string& audio) {
    const auto* samples = reinterpret_cast<const short*>(audio.data());
    const std::size_t count = audio.size() / 2;
    int crossings = 0;
    for (std::size_t i = 1; i < count; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    }
    return crossings / 2.0 / seconds(audio);
}

TEST_F(NeuralSynthesis, EachVoiceModelKindSpeaksAt16KilohertzWithALengthFollowingItsTokens) {
    SKIP_WITHOUT_RUNTIME();
    // Both test voices answer every token with 2205 samples at 22050 Hz, that is 1600 samples
    // at 16 kHz: VITS directly, Matcha through its vocoder. VITS hears a token for each
    // character of its lexicon; Matcha a blank beside each as well.
    for (const auto& [models, perCharacter] : {std::pair("tts", 1600), std::pair("matcha", 3200)}) {
        useModels(models);
        const Synthesis two = synthesize(synthesisParameters("xiaoyan"), gbk("你好"));
        const Synthesis four = synthesize(synthesisParameters("xiaoyan"), gbk("你好今天"));
        ASSERT_EQ(two.error, 0) << models;
        ASSERT_EQ(four.error, 0) << models;
        const double extra = static_cast<double>(four.audio.size() - two.audio.size()) / 2;
        EXPECT_NEAR(extra, 2 * perCharacter, 16) << models;
        EXPECT_NEAR(frequency(four.audio), 440, 5) << models;
        // English stays with eSpeak NG.
        EXPECT_EQ(synthesize(synthesisParameters("catherine"), "hello").error, 0) << models;
    }
}

// What QTTSGetParam answers for "engine" in a session of `voice`.
std::string synthesisEngine(const std::string& voice) {
    int error = 0;
    const std::string parameters = synthesisParameters(voice);
    const char* id = LUMOSET_MSC(QTTSSessionBegin)(parameters.c_str(), &error);
    EXPECT_NE(id, nullptr) << error;
    if (id == nullptr) {
        return {};
    }
    const std::string session = id;
    char engine[512] = {};
    unsigned int length = sizeof engine;
    EXPECT_EQ(LUMOSET_MSC(QTTSGetParam)(session.c_str(), "engine", engine, &length), 0);
    EXPECT_EQ(length, std::strlen(engine));
    LUMOSET_MSC(QTTSSessionEnd)(session.c_str(), "");
    return engine;
}

TEST_F(NeuralSynthesis, TheSessionNamesTheEngineAndModelItsVoiceSpeaksWith) {
    // Named from the folders alone: no runtime is needed for it.
    const struct {
        const char* models;  // empty: no folder of models
        const char* voice;
        std::string engine;
    } cases[] = {
        {"", "xiaoyan", "eSpeak NG · cmn-latn-pinyin+f2"},
        {"tts", "xiaoyan", "VITS · tone"},
        {"tts", "catherine", "eSpeak NG · en-us+f2"},
        {"tts", "xiaomei", "eSpeak NG · yue+f2"},
        {"matcha", "xiaofeng", "Matcha · tone"},
        {"speakers", "xiaofeng", "VITS · voices, speaker 0"},
        {"matcha-no-vocoder", "xiaoyan", "sherpa-onnx · tone (unusable)"},
    };
    for (const auto& c : cases) {
        if (*c.models != '\0') {
            useModels(c.models);
        } else {
            loginWithModels();
        }
        EXPECT_EQ(synthesisEngine(c.voice), c.engine) << c.models << " " << c.voice;
    }
}

TEST_F(NeuralSynthesis, VoicesTakeSpeakersOfTheirSexWhereTheFolderNamesThem) {
    SKIP_WITHOUT_RUNTIME();
    // The test model's speaker N speaks at 300 + 40 N Hz. speakers.txt names 1, 3 and 4 female,
    // 0, 2 and 5 male, and says nothing of 6 and 7: the female voices take 1, 3, 4 in turn, the
    // male ones 0, 2, 5, and the child and cartoon voices the speakers left, 6 and 7. Without
    // the file each voice takes the speaker of its place in the list, modulo 8. The child
    // voices speak 3 semitones higher than their speaker, the cartoon voice 4.
    const struct {
        const char* voice;
        int withSexes;
        int withoutSexes;
        int semitones = 0;
    } cases[] = {
        {"xiaoyan", 1, 0},       {"yanping", 3, 1},   {"jinger", 4, 2},   {"xiaomeng", 1, 3},
        {"babyxu", 6, 4, 3},     {"nannan", 7, 5, 3}, {"xiaorong", 3, 6}, {"xiaolin", 4, 7},
        {"xiaoqian", 1, 0},      {"xiaofeng", 0, 1},  {"xiaokun", 2, 2},  {"xiaoqiang", 5, 3},
        {"donaldduck", 6, 4, 4},
    };
    for (const auto& c : cases) {
        for (const auto& [models, speaker] :
             {std::pair("speakers", c.withSexes), std::pair("speakers-unknown", c.withoutSexes)}) {
            useModels(models);
            const Synthesis speech = synthesize(synthesisParameters(c.voice), gbk("你好今天"));
            ASSERT_EQ(speech.error, 0) << models << " " << c.voice;
            EXPECT_NEAR(frequency(speech.audio),
                        (300 + 40 * speaker) * std::pow(2.0, c.semitones / 12.0), 6)
                << models << " " << c.voice;
            EXPECT_EQ(synthesisEngine(c.voice), "VITS · voices, speaker " + std::to_string(speaker))
                << models;
        }
    }
}

TEST_F(NeuralSynthesis, AVoiceTheRuntimeFailsOnIsRefusedOnceAndTheProcessGoesOn) {
    SKIP_WITHOUT_RUNTIME();
    useModels("tts-broken-graph");
    const fs::path folder = testModels() / "tts-broken-graph" / "tts" / "tone";
    const std::string parameters = synthesisParameters("xiaoyan");
    ::testing::internal::CaptureStderr();
    const Synthesis first = synthesize(parameters, gbk("你好"));
    const Synthesis second = synthesize(parameters, gbk("我们"));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.error, MSC_ERROR_NO_MODEL);
    EXPECT_EQ(second.error, MSC_ERROR_NO_MODEL);
    EXPECT_EQ(occurrences(logged, "libmsc: "), 1u) << logged;
    EXPECT_NE(logged.find("libmsc: no usable voice model: " + refusedGraph(folder, "model.onnx")),
              std::string::npos)
        << logged;

    for (const char* models : {"tts-broken-graph", "tts"}) {
        useModels(models);
        int error = 0;
        const char* session = LUMOSET_MSC(QTTSSessionBegin)(parameters.c_str(), &error);
        ASSERT_NE(session, nullptr);
        const std::string id = session;
        const std::string problem = problemOf(LUMOSET_MSC(QTTSGetParam), id.c_str());
        LUMOSET_MSC(QTTSSessionEnd)(id.c_str(), "");
        EXPECT_EQ(problem.empty() ? "" : problem.substr(0, problem.find(" (")),
                  std::string(models) == "tts"
                      ? ""
                      : "no usable voice model: " + folder.string() +
                            " is refused: the runtime ends the process that loads it");
    }
    EXPECT_EQ(synthesize(parameters, gbk("你好")).error, 0);
}

TEST_F(NeuralSynthesis, BrokenVoiceFoldersGiveTheModelCodeAndSayWhy) {
    const struct {
        const char* models;
        std::string logged;
    } cases[] = {
        {"tts-no-lexicon", "/tts-no-lexicon/tts/tone/lexicon.txt is missing"},
        {"tts-no-metadata",
         "/tts-no-metadata/tts/tone/model.onnx lacks the metadata key "
         "\"comment\""},
        {"tts-random", "/tts-random/tts/tone/model.onnx is not an ONNX model"},
        {"tts-huge-lexicon",
         "/tts-huge-lexicon/tts/tone/lexicon.txt is larger than 64 MiB, the most a lexicon may "
         "hold"},
        // The runtime ends the process on this one.
        {"tts-old-melo",
         "/tts-old-melo/tts/tone/model.onnx is a MeloTTS model older than version 2"},
        {"matcha-no-vocoder", "/matcha-no-vocoder/tts/tone has no vocoder for its Matcha model "},
        {"matcha-unknown-vocoder",
         "/matcha-unknown-vocoder/tts/tone/hifigan_v2.onnx lacks the metadata key \"model_type\" "
         "of a vocoder"},
        {"matcha-no-metadata",
         "/matcha-no-metadata/tts/tone/model-steps-3.onnx lacks the metadata key \"pad_id\""},
    };
    for (const auto& c : cases) {
        useModels(c.models);
        ::testing::internal::CaptureStderr();
        const Synthesis result = synthesize(synthesisParameters("xiaoyan"), gbk("你好"));
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.error, MSC_ERROR_NO_MODEL) << c.models;
        EXPECT_NE(logged.find("libmsc: no usable voice model: "), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

}  // namespace
}  // namespace lumoset::test
