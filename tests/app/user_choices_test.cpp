// The choices a person makes are kept in the settings file and come back at the next start; a
// file that can't be read gives the defaults, is said once on standard error and is never
// written over.
#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>

#include "app/user_choices.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

fs::path settingsFile() {
    return userChoicesFile().toStdString();
}

void expectSame(const UserChoices& read, const UserChoices& kept) {
    EXPECT_EQ(read.voice.voice, kept.voice.voice);
    EXPECT_EQ(read.voice.speed, kept.voice.speed);
    EXPECT_EQ(read.voice.pitch, kept.voice.pitch);
    EXPECT_EQ(read.voice.volume, kept.voice.volume);
    EXPECT_EQ(read.voice.encoding, kept.voice.encoding);
    EXPECT_EQ(read.dictationLanguage, kept.dictationLanguage);
    EXPECT_EQ(read.modelFolder, kept.modelFolder);
    EXPECT_EQ(read.onlineRecognition, kept.onlineRecognition);
    EXPECT_EQ(read.shortcuts, kept.shortcuts);
    EXPECT_EQ(read.keepInTray, kept.keepInTray);
}

class UserChoicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(settingsFile());
        fs::create_directories(settingsFile().parent_path());
    }
    void TearDown() override { fs::remove_all(settingsFile()); }
};

TEST_F(UserChoicesTest, WhatIsKeptIsReadBackAndOtherKeysStay) {
    // A key of an earlier version, and one this version doesn't know.
    test::writeFile(settingsFile(),
                    "[speech]\nmodelFolder=/home/me/模型\n[other]\nthing=kept as it was\n");
    UserChoices read = userChoices();
    EXPECT_EQ(read.modelFolder, fs::path(u8"/home/me/模型"));
    expectSame(userChoices(), [] {
        UserChoices defaults = defaultChoices();
        defaults.modelFolder = u8"/home/me/模型";
        return defaults;
    }());

    UserChoices kept = defaultChoices();
    kept.voice = {2, "70", "80", "30", "UTF8"};
    kept.dictationLanguage = "en_us";
    kept.modelFolder = "/srv/models";
    kept.onlineRecognition = true;
    kept.shortcuts["speak-selection"] = QStringLiteral("Meta+Shift+S");
    kept.keepInTray = true;
    keepUserChoices(kept);
    expectSame(userChoices(), kept);
    EXPECT_EQ(QSettings(QStringLiteral("lumoset"), QStringLiteral("lumoset"))
                  .value("other/thing")
                  .toString(),
              QStringLiteral("kept as it was"));
}

TEST_F(UserChoicesTest, ValuesThatDontHoldGiveTheirDefaults) {
    test::writeFile(settingsFile(),
                    "[voice]\nname=nobody\nspeed=fast\npitch=101\nvolume=-1\nencoding=EBCDIC\n"
                    "[picture]\nengine=somewhere\n");
    expectSame(userChoices(), defaultChoices());
}

TEST_F(UserChoicesTest, AFileThatCantBeReadGivesTheDefaultsAndIsNeverWrittenOver) {
    const struct {
        const char* what;
        std::string content;  // empty: a folder stands where the file goes
    } cases[] = {
        {"cut off in a section's name", "[voice]\nspeed=70\n[speech\nmodelFolder=/srv/models\n"},
        {"not text", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"a folder", {}},
    };
    UserChoices changed = defaultChoices();
    changed.voice.speed = "90";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(settingsFile());
        if (c.content.empty()) {
            fs::create_directories(settingsFile() / "inside");
        } else {
            test::writeFile(settingsFile(), c.content);
        }
        expectSame(userChoices(), defaultChoices());
        keepUserChoices(changed);
        if (c.content.empty()) {
            EXPECT_TRUE(fs::is_directory(settingsFile() / "inside"));
        } else {
            EXPECT_EQ(test::readFile(settingsFile()), c.content);
        }
    }
}

// The program started with a damaged settings file says so once, whatever reads it.
TEST_F(UserChoicesTest, TheProgramSaysOnceThatItsSettingsFileCantBeRead) {
    const test::TempDir home;
    const fs::path file = home.path() / "lumoset" / "lumoset.conf";
    fs::create_directories(file.parent_path());
    const std::string damaged = "[voice]\nspeed=70\n[tray\n";
    test::writeFile(file, damaged);
    std::map<std::string, std::string> environment = test::currentEnvironment();
    environment["XDG_CONFIG_HOME"] = home.path().string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path cache = fs::current_path() / "缓存";
    fs::remove_all(cache);
    test::ChildProcess program((fs::current_path() / "lumoset").string(), {"--open", "speak"},
                               environment, fs::current_path());
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(cache); }, std::chrono::seconds(60)));
    program.terminate();
    const test::Finished finished = program.finish(std::chrono::seconds(60));
    EXPECT_EQ(finished.status, 0);
    const std::string line = "lumoset: the settings file " + file.string() +
                             " can't be read; the defaults are used and the file is left as it "
                             "is\n";
    EXPECT_EQ(finished.err, line);
    EXPECT_EQ(test::readFile(file), damaged);
}

}  // namespace
}  // namespace lumoset
