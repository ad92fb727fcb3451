// Fetching, checking, unpacking, placing and removing models against loopback servers, with
// archives of the small neural test models and the speech library's own model checks.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "models/installer.h"
#include "net/transport.h"
#include "speech/model_check.h"
#include "tests/fakes/http/tls_identity.h"
#include "tests/models/model_server.h"
#include "tests/support/test_support.h"
#include "text/url_md5.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;
using models::CatalogueModel;
using models::ModelKind;
using test::ArchiveEntry;

// A dictation model for zh_cn and en_us made of the SenseVoice-shaped test model, as the
// archive `path` on `server`.
CatalogueModel dictationModel(const std::string& url) {
    CatalogueModel model;
    model.id = "test-sense-voice";
    model.kind = ModelKind::dictation;
    model.languages = {"zh_cn", "en_us"};
    model.parts = {{url, 0, 0, "", true}};
    model.files = {"model.onnx", "tokens.txt"};
    return model;
}

std::vector<ArchiveEntry> dictationEntries() {
    std::vector<ArchiveEntry> entries =
        test::entriesOf(test::neuralModels() / "asr/zh_cn", "sherpa-test");
    entries.push_back({"sherpa-test/README.md", "not kept"});
    entries.push_back({"sherpa-test/test_wavs", {}, ArchiveEntry::Type::folder, {}});
    entries.push_back({"sherpa-test/test_wavs/0.wav", "RIFF not kept either"});
    return entries;
}

class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test::neuralModels().empty() ||
            !fs::exists(test::neuralModels() / "asr/zh_cn/model.onnx")) {
            GTEST_SKIP() << "LUMOSET_NEURAL_TEST_MODELS names no neural test models";
        }
        setTransport({&curlExchange, {}});
        trusted.emplace(identity);
        options.modelsFolder = dir.path() / "models";
        options.check = [](const fs::path& folder, ModelKind kind) {
            return checkSpeechModel(folder, kind == ModelKind::voice);
        };
    }
    void TearDown() override {
        trusted.reset();
        setTransport({});
    }

    fake::TlsIdentity identity;
    std::optional<fake::TrustedIdentity> trusted;
    test::ModelServer https{&identity};
    test::TempDir dir;
    models::InstallOptions options;
};

TEST_F(InstallerTest, InstallsOverHttpsKeepingOnlyTheListedFilesThenRemoves) {
    https.serve("/asr.tar.bz2", test::makeArchive(dictationEntries()));
    const CatalogueModel model = dictationModel(https.url("/asr.tar.bz2"));
    std::vector<models::InstallProgress> seen;
    options.progress = [&](const models::InstallProgress& progress) { seen.push_back(progress); };

    const Outcome<bool> done = models::installModel(model, options);
    ASSERT_TRUE(done) << done.failure().message;
    const std::string modelSize =
        std::to_string(fs::file_size(test::neuralModels() / "asr/zh_cn/model.onnx"));
    const std::string tokensSize =
        std::to_string(fs::file_size(test::neuralModels() / "asr/zh_cn/tokens.txt"));
    EXPECT_EQ(test::snapshot(options.modelsFolder),
              (std::vector<std::string>{
                  "en_us -", "en_us/.lumoset-model 17", "en_us/model.onnx " + modelSize,
                  "en_us/tokens.txt " + tokensSize, "zh_cn -", "zh_cn/.lumoset-model 17",
                  "zh_cn/model.onnx " + modelSize, "zh_cn/tokens.txt " + tokensSize}));
    EXPECT_TRUE(models::isInstalled(model, options.modelsFolder));
    // The second language's folder shares the files instead of copying them.
    EXPECT_EQ(fs::hard_link_count(options.modelsFolder / "zh_cn/model.onnx"), 2u);
    // The engine takes what was installed.
    EXPECT_EQ(checkSpeechModel(options.modelsFolder / "zh_cn", false), std::nullopt);
    // Progress went from the first bytes to the whole download, then on through the stages.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().stage, models::InstallStage::downloading);
    EXPECT_EQ(seen.back().stage, models::InstallStage::placing);
    const std::uint64_t archiveSize = test::makeArchive(dictationEntries()).size();
    bool whole = false;
    for (const auto& progress : seen) {
        whole = whole || (progress.stage == models::InstallStage::downloading &&
                          progress.done == archiveSize && progress.total == archiveSize);
    }
    EXPECT_TRUE(whole);

    ASSERT_TRUE(models::removeModel(model, options.modelsFolder));
    EXPECT_EQ(test::snapshot(options.modelsFolder), std::vector<std::string>{});
    EXPECT_FALSE(models::isInstalled(model, options.modelsFolder));
    const Outcome<bool> again = models::removeModel(model, options.modelsFolder);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.failure().code, models::installNotInstalled);
}

TEST_F(InstallerTest, ResumesADownloadThatBrokeOffBehindARedirect) {
    const std::string archive = test::makeArchive(dictationEntries());
    https.serve("/asr.tar.bz2", archive);
    https.redirect("/release/asr.tar.bz2", https.url("/asr.tar.bz2"));
    https.cut = [](int request, std::size_t body) { return request == 0 ? body / 2 : body; };
    CatalogueModel model = dictationModel(https.url("/release/asr.tar.bz2"));
    model.parts[0].size = archive.size();
    model.parts[0].sha256 = sha256Hex(archive);

    const Outcome<bool> done = models::installModel(model, options);
    ASSERT_TRUE(done) << done.failure().message;
    const auto requests = https.requests();
    ASSERT_EQ(requests.size(), 4u);  // each time the redirect, then the file
    EXPECT_EQ(requests[1].header("Range"), std::nullopt);
    EXPECT_EQ(requests[3].target, "/asr.tar.bz2");
    EXPECT_EQ(requests[3].header("Range"), "bytes=" + std::to_string(archive.size() / 2) + "-");
    EXPECT_TRUE(models::isInstalled(model, options.modelsFolder));
}

// A model whose archive holds `entries` (or `bytes` when set), with `change` made to it.
struct FailureCase {
    const char* name;
    std::function<std::string()> bytes;
    std::function<void(CatalogueModel&, const std::string& archive)> change;
    int code;
    std::string says;
};

TEST_F(InstallerTest, EachFailureLeavesTheModelsFolderAsItWasAndSaysWhy) {
    const std::string good = test::makeArchive(dictationEntries());
    auto with = [](std::vector<ArchiveEntry> extra) {
        return [extra] {
            std::vector<ArchiveEntry> entries = dictationEntries();
            entries.insert(entries.begin() + 1, extra.begin(), extra.end());
            return test::makeArchive(entries);
        };
    };
    auto keep = [](const std::string& file) {
        return [file](CatalogueModel& model, const std::string&) { model.files.push_back(file); };
    };
    const auto nothing = [](CatalogueModel&, const std::string&) {};
    const FailureCase cases[] = {
        {"wrong sha256", [&] { return good; },
         [](CatalogueModel& model, const std::string&) {
             model.parts[0].sha256 = std::string(64, 'a');
         },
         models::installBadArchive, "sha256"},
        {"wrong size", [&] { return good; },
         [](CatalogueModel& model, const std::string& archive) {
             model.parts[0].size = archive.size() + 1;
         },
         models::installBadArchive, "bytes; the catalogue says"},
        {"truncated archive", [&] { return good.substr(0, good.size() / 2); }, nothing,
         models::installBadArchive, "damaged or cut short"},
        {"../ in a path", with({{"sherpa-test/../../escaped.txt", "out"}}), nothing,
         models::installBadArchive, "climbs out"},
        {"absolute path", with({{"/tmp/lumoset-escaped.txt", "out"}}), nothing,
         models::installBadArchive, "absolute path"},
        {"link leaving the folder",
         with({{"sherpa-test/data", {}, ArchiveEntry::Type::symlink, "../../../etc"}}),
         keep("data"), models::installBadArchive, "link leading out"},
        {"writing through a link it made",
         with({{"sherpa-test/data", {}, ArchiveEntry::Type::symlink, "."},
               {"sherpa-test/data/x.txt", "through"}}),
         keep("data/"), models::installBadArchive, "writes through a link"},
        {"unpacks past its size", with({{"sherpa-test/big.bin", std::string(1 << 20, 'z')}}),
         [](CatalogueModel& model, const std::string&) { model.parts[0].unpacked = 300000; },
         models::installBadArchive, "unpacks to more than the 300000 bytes declared"},
        {"a listed file missing", [&] { return good; }, keep("lexicon.txt"),
         models::installBadArchive, "lacks lexicon.txt"},
        {"not a model the engine loads",
         [] {
             return test::makeArchive(
                 test::entriesOf(test::neuralModels() / "asr-no-metadata/zh_cn", "m"));
         },
         nothing, models::installBadModel, "lfr_window_size"},
        {"not found", [] { return std::string(); },
         [&](CatalogueModel& model, const std::string&) {
             model.parts[0].url = https.url("/none.tar.bz2");
         },
         models::installDownload, "the server answered 404"},
        {"http without sha256", [&] { return good; },
         [](CatalogueModel& model, const std::string&) {
             model.parts[0].url = "http://127.0.0.1:9/m.tar.bz2";
         },
         models::installRefused, "gives no sha256"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A model put there before, which must stay as it is.
        fs::create_directories(options.modelsFolder / "ja_jp");
        test::writeFile(options.modelsFolder / "ja_jp/tokens.txt", "kept");
        const std::vector<std::string> before = test::snapshot(options.modelsFolder);
        const std::string archive = c.bytes();
        https.serve("/case.tar.bz2", archive);
        CatalogueModel model = dictationModel(https.url("/case.tar.bz2"));
        c.change(model, archive);
        const Outcome<bool> done = models::installModel(model, options);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.failure().code, c.code) << done.failure().message;
        EXPECT_NE(done.failure().message.find(c.says), std::string::npos) << done.failure().message;
        EXPECT_EQ(test::snapshot(options.modelsFolder), before);
    }
    EXPECT_FALSE(fs::exists("/tmp/lumoset-escaped.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt"));
}

TEST_F(InstallerTest, AFolderPutThereByHandIsNeverReplaced) {
    https.serve("/asr.tar.bz2", test::makeArchive(dictationEntries()));
    fs::create_directories(options.modelsFolder / "en_us");
    test::writeFile(options.modelsFolder / "en_us/model.onnx", "mine");
    const std::vector<std::string> before = test::snapshot(options.modelsFolder);
    const Outcome<bool> done =
        models::installModel(dictationModel(https.url("/asr.tar.bz2")), options);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.failure().code, models::installForeign);
    EXPECT_NE(done.failure().message.find("by hand"), std::string::npos);
    EXPECT_EQ(test::snapshot(options.modelsFolder), before);
}

TEST_F(InstallerTest, PlainHttpIsUsedOnlyWithAMatchingSha256) {
    test::ModelServer http;
    const std::string archive = test::makeArchive(dictationEntries());
    http.serve("/asr.tar.bz2", archive);
    CatalogueModel model = dictationModel(http.url("/asr.tar.bz2"));
    model.parts[0].sha256 = sha256Hex(archive);
    const Outcome<bool> done = models::installModel(model, options);
    ASSERT_TRUE(done) << done.failure().message;
    EXPECT_TRUE(models::isInstalled(model, options.modelsFolder));

    // A server whose certificate no one vouches for is not used.
    fake::TlsIdentity stranger;
    test::ModelServer untrusted(&stranger);
    untrusted.serve("/asr.tar.bz2", archive);
    model.id = "other";
    model.languages = {"ko_kr"};
    model.parts[0].url = untrusted.url("/asr.tar.bz2");
    const Outcome<bool> refused = models::installModel(model, options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().code, models::installDownload);
    EXPECT_FALSE(fs::exists(options.modelsFolder / "ko_kr"));
}

TEST_F(InstallerTest, CancellingLeavesNothing) {
    const std::string archive = test::makeArchive(dictationEntries());
    https.serve("/asr.tar.bz2", archive);
    https.holdAfter = archive.size() / 3;  // then the server stalls
    std::atomic<bool> cancel{false};
    options.cancelled = &cancel;
    options.progress = [&](const models::InstallProgress& progress) {
        if (progress.done > 0) {
            cancel = true;  // as "取消" does from another thread
        }
    };
    const Outcome<bool> done =
        models::installModel(dictationModel(https.url("/asr.tar.bz2")), options);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.failure().code, models::installCancelled);
    EXPECT_EQ(done.failure().message, "cancelled");
    // The models folder was not there before and is not there now.
    EXPECT_EQ(test::snapshot(options.modelsFolder), std::vector<std::string>{"(none)"});
}

// A small tmpfs, mounted for the test (the tests run as root; elsewhere this is skipped).
class SmallDisk {
  public:
    explicit SmallDisk(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }

  private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(InstallerTest, AFullDiskIsSeenBeforeOrWhileWritingAndLeavesNothing) {
    SmallDisk disk(dir.path() / "small");
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here (the tests need to run as root)";
    }
    options.modelsFolder = dir.path() / "small/models";
    fs::create_directories(options.modelsFolder);
    // 1.5 MB that won't compress: the download fits, its unpacked copy does not.
    std::vector<ArchiveEntry> entries = dictationEntries();
    entries.push_back({"sherpa-test/big.bin", test::incompressible(1500000)});
    const std::string archive = test::makeArchive(entries);
    https.serve("/big.tar.bz2", archive);
    CatalogueModel model = dictationModel(https.url("/big.tar.bz2"));
    model.files.push_back("big.bin");

    // Declared honestly, it is refused before anything is fetched.
    model.parts[0].size = archive.size();
    const Outcome<bool> early = models::installModel(model, options);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.failure().code, models::installNoSpace);
    EXPECT_NE(early.failure().message.find("not enough free space"), std::string::npos);
    EXPECT_TRUE(https.requests().empty());
    EXPECT_EQ(test::snapshot(options.modelsFolder), std::vector<std::string>{});

    // Without sizes, the disk fills up while unpacking.
    model.parts[0].size = 0;
    const Outcome<bool> late = models::installModel(model, options);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.failure().code, models::installNoSpace) << late.failure().message;
    EXPECT_NE(late.failure().message.find("No space left on device"), std::string::npos);
    EXPECT_EQ(test::snapshot(options.modelsFolder), std::vector<std::string>{});
}

TEST_F(InstallerTest, AVoiceWithAVocoderFetchedBesideIt) {
    // The Matcha test voice: its acoustic model and lexicon in an archive, its vocoder a file
    // of its own.
    const fs::path matcha = test::neuralModels() / "matcha/tts/tone";
    std::vector<ArchiveEntry> entries{{"matcha-test", {}, ArchiveEntry::Type::folder, {}}};
    std::string vocoderName;
    std::string vocoder;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(matcha)) {
        const std::string name = entry.path().filename().string();
        if (name.find("hifigan") != std::string::npos ||
            name.find("vocoder") != std::string::npos || name.find("vocos") != std::string::npos) {
            vocoderName = name;
            vocoder = test::readFile(entry.path());
        } else {
            entries.push_back({"matcha-test/" + name, test::readFile(entry.path())});
        }
        files.push_back(name);
    }
    ASSERT_FALSE(vocoderName.empty());
    https.serve("/matcha.tar.bz2", test::makeArchive(entries));
    https.serve("/" + vocoderName, vocoder);
    CatalogueModel model;
    model.id = "matcha-test";
    model.kind = ModelKind::voice;
    model.parts = {{https.url("/matcha.tar.bz2"), 0, 0, "", true},
                   {https.url("/" + vocoderName), vocoder.size(), 0, sha256Hex(vocoder), false}};
    model.files = files;
    const Outcome<bool> done = models::installModel(model, options);
    ASSERT_TRUE(done) << done.failure().message;
    EXPECT_EQ(checkSpeechModel(options.modelsFolder / "tts/matcha-test", true), std::nullopt);
    EXPECT_EQ(test::readFile(options.modelsFolder / "tts/matcha-test" / vocoderName), vocoder);
}

TEST(CatalogueTest, TheShippedCatalogueListsTheModelsOverHttps) {
    const fs::path file = fs::path(std::getenv("LUMOSET_SOURCE_DIR")) / "data/models.json";
    const auto catalogue = models::readCatalogue(file);
    ASSERT_TRUE(catalogue) << catalogue.failure().message;
    std::vector<std::string> ids;
    for (const CatalogueModel& model : catalogue.value()) {
        ids.push_back(model.id);
        for (const models::ModelPart& part : model.parts) {
            EXPECT_EQ(part.url.rfind("https://github.com/k2-fsa/sherpa-onnx/releases/download/", 0),
                      0u)
                << part.url;
        }
        EXPECT_NE(models::downloadSize(model), 0u) << model.id;
        EXPECT_NE(models::titleOf(model, "zh"), model.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"sense-voice-zh-en-ja-ko-yue-int8", "paraformer-zh",
                                             "whisper-tiny", "whisper-base", "vits-zh-aishell3",
                                             "matcha-zh-baker"}));
}

TEST(CatalogueTest, RefusesEntriesThatCouldNotBeInstalledSafely) {
    test::TempDir dir;
    const struct {
        std::string json;
        std::string says;
    } cases[] = {
        {R"({"model": []})", "no \"models\" list"},
        {R"({"models": [{"id": "../up", "kind": "voice", "url": "https://a/b.tar.bz2", "files": ["m.onnx"]}]})",
         "not a plain name"},
        {R"({"models": [{"id": "a", "kind": "voice", "url": "ftp://a/b.tar.bz2", "files": ["m.onnx"]}]})",
         "not an http or https address"},
        {R"({"models": [{"id": "a", "kind": "voice", "url": "https://a/b.tar.bz2", "files": ["../m.onnx"]}]})",
         "not a relative path inside the model"},
        {R"({"models": [{"id": "a", "kind": "dictation", "url": "https://a/b.tar.bz2", "files": ["m"]}]})",
         "names no language"},
        {R"({"models": [{"id": "a", "kind": "dictation", "languages": ["tts"], "url": "https://a/b.tar.bz2", "files": ["m"]}]})",
         "a language is not a plain name"},
        {R"({"models": [{"id": "a", "kind": "voice", "url": "https://a/b.tar.bz2", "size": 1.5, "files": ["m"]}]})",
         "whole number"},
        {R"({"models": [{"id": "a", "kind": "voice", "url": "https://a/b.tar.bz2", "sha256": "xyz", "files": ["m"]}]})",
         "64 hexadecimal digits"},
        {R"({"models": [{"id": "a", "kind": "voice", "url": "https://a/b.tar.bz2", "files": ["m"]},
                        {"id": "a", "kind": "voice", "url": "https://a/c.tar.bz2", "files": ["m"]}]})",
         "listed twice"},
        {"{not json", "not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        test::writeFile(dir.path() / "c.json", c.json);
        const auto catalogue = models::readCatalogue(dir.path() / "c.json");
        ASSERT_FALSE(catalogue);
        EXPECT_NE(catalogue.failure().message.find(c.says), std::string::npos)
            << catalogue.failure().message;
    }
}

}  // namespace
}  // namespace lumoset
