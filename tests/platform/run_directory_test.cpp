// Where the working folders lie: beside the program in a build folder, in the user's XDG folders
// when installed.
#include "platform/run_directory.h"

#include <cstdlib>

#include "platform/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/test_support.h"

using namespace lumoset;
namespace fs = std::filesystem;

TEST(WorkingRoots, BuildFolderKeepsThemBesideTheProgramAndAnInstallUsesXdgFolders) {
    const test::TempDir dir;
    const fs::path build = dir.path() / "build";
    const fs::path installed = dir.path() / "usr" / "bin";
    fs::create_directories(build);
    fs::create_directories(installed);
    test::writeFile(build / buildFolderMarker, "");

    struct Case {
        const char* what;
        fs::path folder;
        std::map<std::string, std::string> environment;
        fs::path cache;
        fs::path data;
    };
    const Case cases[] = {
        {"build folder, XDG ignored",
         build,
         {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/c"}},
         build,
         build},
        {"installed, defaults below HOME",
         installed,
         {{"HOME", "/home/u"}},
         "/home/u/.cache/lumoset",
         "/home/u/.local/share/lumoset"},
        {"installed, XDG folders set",
         installed,
         {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/x/cache"}, {"XDG_DATA_HOME", "/x/data"}},
         "/x/cache/lumoset",
         "/x/data/lumoset"},
        {"installed, relative XDG values are ignored",
         installed,
         {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "rel/cache"}, {"XDG_DATA_HOME", ""}},
         "/home/u/.cache/lumoset",
         "/home/u/.local/share/lumoset"},
    };
    for (const Case& c : cases) {
        const WorkingRoots roots = workingRootsFor(c.folder, [&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(roots.cache, c.cache) << c.what;
        EXPECT_EQ(roots.data, c.data) << c.what;
    }
}

TEST(WorkingRoots, WithoutHomeTheAccountsHomeFolderIsUsed) {
    const test::TempDir dir;
    const WorkingRoots roots = workingRootsFor(dir.path(), [](const char*) { return nullptr; });
    EXPECT_TRUE(roots.cache.is_absolute());
    EXPECT_EQ(roots.cache.filename(), "lumoset");
    EXPECT_EQ(roots.data.parent_path().filename(), "share");
}

TEST(WorkingRoots, TheTestsRunFromABuildFolder) {
    EXPECT_FALSE(runsInstalled());
    EXPECT_EQ(helperProgram("lumoset-recognition"), programFolder() / "lumoset-recognition");
}

// The front ends' settings: the user's models and the catalogue are found without any setting,
// and the environment overrides both.
TEST(Settings, TheModelsFolderAndCatalogueHaveDefaultsTheEnvironmentOverrides) {
    const char* saved[] = {std::getenv("XDG_DATA_HOME"), std::getenv(speechModelsVariable),
                           std::getenv(modelCatalogueVariable)};
    const std::string kept[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                saved[2] ? saved[2] : ""};
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    ::unsetenv(speechModelsVariable);
    ::unsetenv(modelCatalogueVariable);
    Settings settings = settingsFromEnvironment();
    EXPECT_EQ(settings.speech.models, fs::path("/data/home/lumoset/models"));
    EXPECT_EQ(settings.modelCatalogue, programFolder() / "models.json");  // a build folder's

    ::setenv(speechModelsVariable, "/elsewhere/models", 1);
    ::setenv(modelCatalogueVariable, "/elsewhere/list.json", 1);
    settings = settingsFromEnvironment();
    EXPECT_EQ(settings.speech.models, fs::path("/elsewhere/models"));
    EXPECT_EQ(settings.modelCatalogue, fs::path("/elsewhere/list.json"));

    const char* names[] = {"XDG_DATA_HOME", speechModelsVariable, modelCatalogueVariable};
    for (int i = 0; i < 3; ++i) {
        if (saved[i] != nullptr) {
            ::setenv(names[i], kept[i].c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}
