// The saved speech grows in a temporary file and takes its place whole.
#include "tts/saved_speech.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "speech/wav_header.h"
#include "tests/support/test_support.h"

using namespace lumoset;
namespace fs = std::filesystem;

namespace {

std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(SavedSpeech, IsTheWholeAudioWrappedOnceAndReplacesTheOldFile) {
    test::TempDir dir;
    const fs::path target = dir.path() / u8"音频文件.wav";
    test::writeFile(target, "an older speech");
    const Bytes a(3001, 7);
    const Bytes b{1, 2, 3};
    {
        SavedSpeech saved(dir.path(), wrapWav({}));
        saved.append(a);
        saved.append({});
        saved.append(b);
        EXPECT_EQ(test::readFile(target), "an older speech") << "replaced only at the end";
        ASSERT_TRUE(saved.saveAs(target));
    }
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(readWholeFile(target), wrapWav(all));
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(SavedSpeech, LeavesNothingWhenNotSavedOrWhenSavingFails) {
    test::TempDir dir;
    {
        SavedSpeech abandoned(dir.path(), wrapWav({}));
        abandoned.append(Bytes(100, 1));
    }
    EXPECT_EQ(filesIn(dir.path()), 0u);
    {
        SavedSpeech saved(dir.path(), wrapWav({}));
        EXPECT_FALSE(saved.saveAs(dir.path() / "missing" / "x.wav"));
    }
    EXPECT_EQ(filesIn(dir.path()), 0u);
    SavedSpeech nowhere(dir.path() / "missing", wrapWav({}));
    nowhere.append(Bytes(10, 1));
    EXPECT_FALSE(nowhere.saveAs(dir.path() / "x.wav"));
    EXPECT_FALSE(fs::exists(dir.path() / "x.wav"));
}

// While it grows, the speech has no name in the folder: a killed program leaves nothing there.
TEST(SavedSpeech, HasNoNameWhileItGrows) {
    test::TempDir dir;
    SavedSpeech saved(dir.path(), wrapWav({}));
    ASSERT_TRUE(saved.append(Bytes(5000, 3)));
    EXPECT_EQ(filesIn(dir.path()), 0u);
    ASSERT_TRUE(saved.saveAs(dir.path() / "x.wav"));
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

// Speech longer than a WAV header can say (the limit is made small here) is not saved at all.
TEST(SavedSpeech, SpeechPastTheLimitIsRefusedWhole) {
    test::TempDir dir;
    SavedSpeech saved(dir.path(), wrapWav({}), 10000);
    EXPECT_TRUE(saved.append(Bytes(6000, 1)));
    EXPECT_TRUE(saved.append(Bytes(4000, 1)));  // exactly the limit
    EXPECT_FALSE(saved.tooLong());
    EXPECT_FALSE(saved.append(Bytes(1, 1)));
    EXPECT_TRUE(saved.tooLong());
    EXPECT_FALSE(saved.append(Bytes(1, 1)));
    EXPECT_FALSE(saved.saveAs(dir.path() / "x.wav"));
    EXPECT_EQ(filesIn(dir.path()), 0u);
    EXPECT_EQ(wavAudioLimit, 0xFFFFFFFFu - 36);
}

TEST(SavedSpeech, ANameNeverReachesAnotherFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"音频文件", "音频文件.wav"},
        {"../逃出", ".._逃出.wav"},
        {"a/b\\c", "a_b_c.wav"},
        {"/etc/passwd", "_etc_passwd.wav"},
        {"..", "...wav"},
        {".", "..wav"},
        {"Größe 사진 ..名", "Größe 사진 ..名.wav"},
    };
    for (const auto& [name, file] : cases) {
        EXPECT_EQ(savedSpeechFileName(name), file) << name;
        EXPECT_EQ(fs::path(savedSpeechFileName(name)).filename(), fs::path(file)) << name;
    }
}
