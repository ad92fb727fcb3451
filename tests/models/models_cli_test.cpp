// lumoset-cli models as a person runs it: the catalogue listed, models installed over HTTPS and
// from an archive already downloaded, then heard and spoken through the real runtime, and
// removed; failures one line each with their exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/fakes/http/tls_identity.h"
#include "tests/models/model_server.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::Finished;

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ModelsCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test::neuralModels().empty() ||
            !fs::exists(test::neuralModels() / "asr/zh_cn/model.onnx")) {
            GTEST_SKIP() << "LUMOSET_NEURAL_TEST_MODELS names no neural test models";
        }
        environment = test::currentEnvironment();
        environment.erase("DISPLAY");
        environment["LUMOSET_TEST_CA_FILE"] = trusted.file();
        environment["LUMOSET_SPEECH_MODELS"] = (dir.path() / "models").string();
        environment["LUMOSET_MODEL_CATALOGUE"] = (dir.path() / "catalogue.json").string();

        https.serve("/asr.tar.bz2", test::makeArchive(test::entriesOf(
                                        test::neuralModels() / "asr/zh_cn", "asr-test")));
        voiceArchive =
            test::makeArchive(test::entriesOf(test::neuralModels() / "tts/tts/tone", "tone"));
        https.serve("/tone.tar.bz2", voiceArchive);
        std::string voiceFiles;
        for (const auto& entry : fs::directory_iterator(test::neuralModels() / "tts/tts/tone")) {
            voiceFiles += std::string(voiceFiles.empty() ? "" : ", ") + "\"" +
                          entry.path().filename().string() + "\"";
        }
        test::writeFile(dir.path() / "catalogue.json",
                        R"({"models": [
  {"id": "asr-test", "kind": "dictation", "languages": ["zh_cn"], "url": ")" +
                            https.url("/asr.tar.bz2") + R"(",
   "files": ["model.onnx", "tokens.txt"], "licence": "MIT", "title": {"en": "Test dictation"}},
  {"id": "tone-voice", "kind": "voice", "url": ")" +
                            https.url("/tone.tar.bz2") + R"(",
   "files": [)" + voiceFiles +
                            R"(], "licence": "MIT"},
  {"id": "plain-http", "kind": "voice", "url": "http://127.0.0.1:9/x.tar.bz2", "files": ["m"]}
]})");
    }

    Finished run(const std::vector<std::string>& arguments) {
        test::ChildProcess child(LUMOSET_CLI, arguments, environment, dir.path());
        return child.finish(std::chrono::seconds(240));
    }

    fake::TlsIdentity identity;
    fake::TrustedIdentity trusted{identity};
    test::ModelServer https{&identity};
    std::string voiceArchive;
    test::TempDir dir;
    std::map<std::string, std::string> environment;
};

TEST_F(ModelsCliTest, InstallsHearsSpeaksAndRemoves) {
    const Finished listed = run({"models"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("asr-test"), std::string::npos);
    EXPECT_EQ(listed.out.find(" yes "), std::string::npos) << listed.out;

    const Finished dictation = run({"models", "install", "asr-test"});
    ASSERT_EQ(dictation.status, 0) << dictation.err;
    EXPECT_EQ(dictation.err, "");  // no progress when standard error is no terminal
    // The voice from an archive already downloaded, as on a machine without internet.
    test::writeFile(dir.path() / "tone.tar.bz2", voiceArchive);
    const Finished voice =
        run({"models", "install", (dir.path() / "tone.tar.bz2").string(), "--as", "tone-voice"});
    ASSERT_EQ(voice.status, 0) << voice.err;
    EXPECT_EQ(https.requests().size(), 1u);  // only the dictation model was fetched

    const Finished installed = run({"models"});
    EXPECT_NE(installed.out.find("asr-test                           yes"), std::string::npos)
        << installed.out;
    EXPECT_NE(installed.out.find("tone-voice                         yes"), std::string::npos)
        << installed.out;

    // Spoken with the installed voice, heard with the installed dictation model.
    const Finished voices = run({"voices"});
    EXPECT_NE(voices.out.find("普通话_小燕_青年女声\txiaoyan\tVITS · tone-voice"),
              std::string::npos)
        << voices.out;
    const Finished spoken =
        run({"speak", "今天天气很好", "-o", "spoken.wav", "--voice", "xiaoyan"});
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    const Finished heard = run({"transcribe", "spoken.wav", "--language", "zh_cn"});
    EXPECT_EQ(heard.status, 0) << heard.err;
    EXPECT_EQ(heard.out, "今天天气很好\n");

    for (const char* id : {"asr-test", "tone-voice"}) {
        const Finished removed = run({"models", "remove", id});
        EXPECT_EQ(removed.status, 0) << removed.err;
    }
    const Finished again = run({"models", "remove", "asr-test"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "lumoset-cli: asr-test: asr-test is not installed\n");
    EXPECT_EQ(test::snapshot(dir.path() / "models"), (std::vector<std::string>{"tts -"}));
}

TEST_F(ModelsCliTest, ATerminalSeesProgressAndAnInterruptionLeavesNothing) {
    // On a terminal (script gives it one) the download's progress shows on standard error.
    const Finished shown =
        test::runToEnd("/usr/bin/script",
                       {"-qec", std::string(LUMOSET_CLI) + " models install asr-test", "/dev/null"},
                       environment, std::chrono::seconds(120));
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_NE(shown.out.find("\rdownloading "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("asr-test installed in"), std::string::npos) << shown.out;
    const std::vector<std::string> installed = test::snapshot(dir.path() / "models");

    // Terminated in the middle of a download, it cleans up and ends as interrupted.
    https.holdAfter = 100;
    test::ChildProcess child(LUMOSET_CLI, {"models", "install", "tone-voice"}, environment,
                             dir.path());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& entry : fs::directory_iterator(dir.path() / "models")) {
                if (entry.path().filename().string().rfind(".lumoset-install-tone-voice", 0) == 0) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(
        test::waitUntil([&] { return https.requests().size() == 2; }, std::chrono::seconds(30)));
    child.terminate();
    const Finished ended = child.finish(std::chrono::seconds(60));
    EXPECT_EQ(ended.status, 130);
    EXPECT_EQ(ended.err, "lumoset-cli: tone-voice: cancelled\n");
    EXPECT_EQ(test::snapshot(dir.path() / "models"), installed);
}

TEST_F(ModelsCliTest, FailuresAreOneLineWithTheirStatus) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {{"models", "install", "nothing-such"}, 1, "nothing-such: no such model in the catalogue"},
        {{"models", "install", "plain-http"},
         1,
         "plain-http: refused: http://127.0.0.1:9/x.tar.bz2"},
        {{"models", "install", "missing.tar.bz2", "--as", "asr-test"},
         1,
         "asr-test: missing.tar.bz2: no such file"},
        {{"models", "install"}, 2, "models takes nothing, install ID"},
        {{"models", "remove", "asr-test", "--as", "x"}, 2, "--as goes with install ARCHIVE"},
    };
    const Finished help = run({"models", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: lumoset-cli models", 0), 0u) << help.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[2 % c.arguments.size()]);
        const Finished finished = run(c.arguments);
        EXPECT_EQ(finished.status, c.status);
        EXPECT_EQ(lines(finished.err), 1u) << finished.err;
        EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
        EXPECT_EQ(finished.out, "");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "models"));
    environment["LUMOSET_MODEL_CATALOGUE"] = (dir.path() / "none.json").string();
    const Finished noCatalogue = run({"models"});
    EXPECT_EQ(noCatalogue.status, 1);
    EXPECT_EQ(lines(noCatalogue.err), 1u);
}

}  // namespace
}  // namespace lumoset
