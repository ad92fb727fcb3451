// Writing the companion libraries into the private library folder and binding them by name.
#include "platform/companion_library.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/run_directory.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace lumoset;
using lumoset::test::readFile;
using lumoset::test::runInChild;
using lumoset::test::TempDir;
using lumoset::test::writeFile;

namespace {

std::string imageText(std::span<const unsigned char> image) {
    return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

std::vector<unsigned char> imageOf(const std::string& bytes) {
    return {bytes.begin(), bytes.end()};
}

// One build of the probe library; probe_origin() answers the name it was built with.
std::vector<unsigned char> probeImage(const std::string& origin) {
    return imageOf(readFile(fs::path(PROBE_DIR) / ("libprobe_" + origin + ".so")));
}

std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Points $TMPDIR at a fresh folder for one test and gives back the private folder below it.
class LibraryFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("TMPDIR", tmp_.path().c_str(), 1); }
    fs::path privateFolder() const {
        return tmp_.path() / ("lumoset-" + std::to_string(::getuid()));
    }
    TempDir tmp_;
};

}  // namespace

TEST_F(LibraryFolderTest, FirstRunWritesBothLibrariesByteForByteEachInTheFolderOfItsDigest) {
    ASSERT_GT(audioLibraryImage().size(), 1000u);
    ASSERT_GT(speechLibraryImage().size(), 1000u);
    // The images are the libraries this build made.
    EXPECT_EQ(imageText(audioLibraryImage()), readFile(runDirectory() / "../../libbass.so"));
    EXPECT_EQ(imageText(speechLibraryImage()), readFile(runDirectory() / "../../libmsc.so"));

    ensureCompanionLibrary(audioLibraryFile, audioLibraryImage());
    ensureCompanionLibrary(speechLibraryFile, speechLibraryImage());

    const fs::path audioFolder =
        companionLibraryPath(audioLibraryFile, audioLibraryImage()).parent_path();
    const fs::path speechFolder =
        companionLibraryPath(speechLibraryFile, speechLibraryImage()).parent_path();
    EXPECT_EQ(readFile(audioFolder / "libbass.so"), imageText(audioLibraryImage()));
    EXPECT_EQ(readFile(speechFolder / "libmsc.so"), imageText(speechLibraryImage()));
    EXPECT_EQ(libraryFolder(audioLibraryFile), audioFolder);
    EXPECT_EQ(libraryFolder(speechLibraryFile), speechFolder);
    for (const fs::path& folder : {privateFolder(), audioFolder, speechFolder}) {
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    // No leftovers of the write.
    EXPECT_EQ(entriesIn(privateFolder()), 2u);
    EXPECT_EQ(entriesIn(audioFolder), 1u);
    EXPECT_EQ(entriesIn(speechFolder), 1u);
}

TEST_F(LibraryFolderTest, PlaceIsNamedByTheFirstSixteenHexDigitsOfTheImagesSha256) {
    const std::string abc = "abc";
    EXPECT_EQ(companionLibraryPath("libx.so", {}),
              privateFolder() / "e3b0c44298fc1c14" / "libx.so");
    EXPECT_EQ(companionLibraryPath("libx.so", imageOf(abc)),
              privateFolder() / "ba7816bf8f01cfea" / "libx.so");
}

TEST_F(LibraryFolderTest, PresentFileIsNeverComparedOrReplaced) {
    const fs::path audio = companionLibraryPath(audioLibraryFile, audioLibraryImage());
    const fs::path speech = companionLibraryPath(speechLibraryFile, speechLibraryImage());
    for (const fs::path& folder : {audio.parent_path(), speech.parent_path()}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    const std::string truncated = imageText(audioLibraryImage()).substr(0, 100);
    writeFile(audio, truncated);
    writeFile(speech, "");

    ensureCompanionLibrary(audioLibraryFile, audioLibraryImage());
    ensureCompanionLibrary(speechLibraryFile, speechLibraryImage());

    EXPECT_EQ(readFile(audio), truncated);
    EXPECT_EQ(readFile(speech), "");
}

TEST_F(LibraryFolderTest, FolderOpenToOthersIsNotUsed) {
    fs::create_directory(privateFolder());
    fs::permissions(privateFolder(), fs::perms::all, fs::perm_options::replace);

    ensureCompanionLibrary(audioLibraryFile, audioLibraryImage());

    EXPECT_EQ(entriesIn(privateFolder()), 0u);
    EXPECT_TRUE(libraryFolder(audioLibraryFile).empty());
}

TEST_F(LibraryFolderTest, FolderOwnedByAnotherAccountIsNotUsed) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "handing a folder to another account needs root";
    }
    fs::create_directory(privateFolder());
    fs::permissions(privateFolder(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(privateFolder().c_str(), 65534, 65534), 0);

    ensureCompanionLibrary(audioLibraryFile, audioLibraryImage());

    EXPECT_EQ(entriesIn(privateFolder()), 0u);
    EXPECT_TRUE(libraryFolder(audioLibraryFile).empty());
}

// Each binding case runs in a child process: a process keeps a library once it is loaded.
TEST_F(LibraryFolderTest, SearchBeginsInTheLibraryFolderThenTheRunDirectory) {
    TempDir run;
    const fs::path place = companionLibraryPath("libprobe.so", {});
    fs::create_directory(place.parent_path());
    fs::permissions(place.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(fs::path(PROBE_DIR) / "libprobe_library_folder.so", place);
    fs::copy_file(fs::path(PROBE_DIR) / "libprobe_run_directory.so", run.path() / "libprobe.so");

    auto originInChild = [&](bool withLibraryFolder) {
        return runInChild([&] {
            setRunDirectory(run.path());
            if (withLibraryFolder) {
                ensureCompanionLibrary("libprobe.so", {});
            }
            auto origin = bindFunction<const char*()>("libprobe.so", "probe_origin");
            std::fprintf(stderr, "%s", origin());
        });
    };

    const auto both = originInChild(true);
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_EQ(both.errorOutput, "library_folder");

    // Before any library was ensured there is no library folder yet.
    const auto runOnly = originInChild(false);
    EXPECT_EQ(runOnly.exitCode, 0);
    EXPECT_EQ(runOnly.errorOutput, "run_directory");
}

TEST_F(LibraryFolderTest, ChangedImageIsWrittenBesideTheOldOneAndBound) {
    auto startWith = [](const std::vector<unsigned char>& image) {
        return runInChild([&] {
            ensureCompanionLibrary("libprobe.so", image);
            std::fprintf(stderr, "%s",
                         bindFunction<const char*()>("libprobe.so", "probe_origin")());
        });
    };
    const auto before = probeImage("library_folder");
    const auto after = probeImage("updated");

    EXPECT_EQ(startWith(before).errorOutput, "library_folder");
    const auto updated = startWith(after);
    EXPECT_EQ(updated.exitCode, 0);
    EXPECT_EQ(updated.errorOutput, "updated");

    EXPECT_EQ(entriesIn(privateFolder()), 2u);
    EXPECT_EQ(readFile(companionLibraryPath("libprobe.so", before)), imageText(before));
    EXPECT_EQ(readFile(companionLibraryPath("libprobe.so", after)), imageText(after));
    // Going back to the older program binds its own file again.
    EXPECT_EQ(startWith(before).errorOutput, "library_folder");
}

TEST_F(LibraryFolderTest, FoldersOfOtherBuildsGoUnlessARunningLumosetHoldsThem) {
    ensureCompanionLibrary(audioLibraryFile, audioLibraryImage());
    const fs::path own = companionLibraryPath(audioLibraryFile, audioLibraryImage());
    // Left by an earlier version; beside it, what is no library folder.
    const fs::path earlier = privateFolder() / "0123456789abcdef";
    fs::create_directory(earlier);
    writeFile(earlier / "libmsc.so", "old library");
    fs::create_directory(privateFolder() / "runtime");
    writeFile(privateFolder() / "recognition.log", "log");

    // Another build, running in another process, holds its own folder.
    const auto other = probeImage("updated");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t running = ::fork();
    if (running == 0) {
        ensureCompanionLibrary("libprobe.so", other);
        char byte = 1;
        [[maybe_unused]] const auto said = ::write(ready[1], &byte, 1);
        [[maybe_unused]] const auto heard = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    removeUnusedCompanionFolders();
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(readFile(companionLibraryPath("libprobe.so", other)), imageText(other));
    EXPECT_EQ(readFile(own), imageText(audioLibraryImage()));
    EXPECT_TRUE(fs::is_directory(privateFolder() / "runtime"));
    EXPECT_EQ(readFile(privateFolder() / "recognition.log"), "log");

    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) {
        ::close(fd);
    }
    removeUnusedCompanionFolders();
    EXPECT_FALSE(fs::exists(companionLibraryPath("libprobe.so", other).parent_path()));
    EXPECT_EQ(readFile(own), imageText(audioLibraryImage()));  // its own folder always stays
    EXPECT_EQ(entriesIn(privateFolder()), 3u);
}

namespace {

// The ways another account could plant a library in our path. Each one is set up after the
// probe was written as the program writes it; `afterEnsure` runs between the program's checks at
// start and its first call into the library.
struct Planting {
    const char* name;
    std::function<void(const fs::path& privateFolder, const fs::path& file)> plant;
    bool afterEnsure = false;
};

void own(const fs::path& path, fs::perms perms) {
    fs::permissions(path, perms, fs::perm_options::replace);
}

// A copy of the private folder elsewhere, holding the same files, for a symlink to point at.
fs::path copyOfFolder(const fs::path& privateFolder) {
    const fs::path copy = privateFolder.parent_path() / "elsewhere";
    fs::copy(privateFolder, copy, fs::copy_options::recursive);
    return copy;
}

const Planting plantings[] = {
    {"private folder is a symlink",
     [](const fs::path& folder, const fs::path&) {
         const fs::path copy = copyOfFolder(folder);
         fs::remove_all(folder);
         fs::create_directory_symlink(copy, folder);
     }},
    {"private folder writable by the group",
     [](const fs::path& folder, const fs::path&) { own(folder, fs::perms(0770)); }},
    {"private folder writable by others",
     [](const fs::path& folder, const fs::path&) { own(folder, fs::perms(0707)); }},
    {"image folder is a symlink",
     [](const fs::path&, const fs::path& file) {
         const fs::path copy = file.parent_path().parent_path() / "other";
         fs::rename(file.parent_path(), copy);
         fs::create_directory_symlink(copy, file.parent_path());
     }},
    {"image folder writable by others",
     [](const fs::path&, const fs::path& file) { own(file.parent_path(), fs::perms(0703)); }},
    {"library file is a symlink",
     [](const fs::path&, const fs::path& file) {
         const fs::path real = file.parent_path() / "real.so";
         fs::rename(file, real);
         fs::create_symlink(real, file);
     }},
    {"library file writable by the group",
     [](const fs::path&, const fs::path& file) { own(file, fs::perms(0760)); }},
    {"library file is a folder",
     [](const fs::path&, const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
     }},
    {"private folder swapped for a symlink after the check",
     [](const fs::path& folder, const fs::path&) {
         const fs::path copy = copyOfFolder(folder);
         fs::rename(folder, folder.parent_path() / "checked");
         fs::create_directory_symlink(copy, folder);
     },
     true},
    {"private folder swapped for one open to others after the check",
     [](const fs::path& folder, const fs::path&) {
         const fs::path copy = copyOfFolder(folder);
         fs::rename(folder, folder.parent_path() / "checked");
         fs::rename(copy, folder);
         own(folder, fs::perms(0777));
     },
     true},
    {"library file replaced by a group-writable one after the check",
     [](const fs::path&, const fs::path& file) {
         const fs::path copy = file.parent_path() / "copy.so";
         fs::copy_file(file, copy);
         own(copy, fs::perms(0770));
         fs::rename(copy, file);
     },
     true},
};

}  // namespace

TEST_F(LibraryFolderTest, PlantedFoldersAndFilesAreNeverLoadedAndLookupGoesOnAtTheRunDirectory) {
    TempDir run;
    fs::copy_file(fs::path(PROBE_DIR) / "libprobe_run_directory.so", run.path() / "libprobe.so");
    const auto planted = probeImage("library_folder");

    auto bindInChild = [&](const std::function<void()>& afterEnsure) {
        return runInChild([&] {
            setRunDirectory(run.path());
            ensureCompanionLibrary("libprobe.so", planted);
            afterEnsure();
            const char* origin = bindFunction<const char*()>("libprobe.so", "probe_origin")();
            std::fprintf(stderr, "%s from %s", origin, loadedLibraryPath("libprobe.so").c_str());
        });
    };
    const std::string fromRun = "run_directory from " + (run.path() / "libprobe.so").string();

    // Untouched, the probe in the library folder is the one bound.
    ensureCompanionLibrary("libprobe.so", planted);
    const fs::path untouched = companionLibraryPath("libprobe.so", planted);
    EXPECT_EQ(bindInChild([] {}).errorOutput, "library_folder from " + untouched.string());

    for (const Planting& planting : plantings) {
        SCOPED_TRACE(planting.name);
        TempDir caseTemporary;
        ::setenv("TMPDIR", caseTemporary.path().c_str(), 1);
        ensureCompanionLibrary("libprobe.so", planted);
        const fs::path file = companionLibraryPath("libprobe.so", planted);
        ASSERT_EQ(readFile(file), imageText(planted));
        const std::function<void()> plant = [&] {
            planting.plant(file.parent_path().parent_path(), file);
        };
        if (!planting.afterEnsure) {
            plant();
        }
        const auto result = bindInChild(planting.afterEnsure ? plant : [] {});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.errorOutput, fromRun);
    }
}

TEST_F(LibraryFolderTest, LibraryOwnedByAnotherAccountIsNotLoaded) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "handing a file to another account needs root";
    }
    TempDir run;
    fs::copy_file(fs::path(PROBE_DIR) / "libprobe_run_directory.so", run.path() / "libprobe.so");
    const auto planted = probeImage("library_folder");
    ensureCompanionLibrary("libprobe.so", planted);
    ASSERT_EQ(::chown(companionLibraryPath("libprobe.so", planted).c_str(), 65534, 65534), 0);

    const auto result = runInChild([&] {
        setRunDirectory(run.path());
        ensureCompanionLibrary("libprobe.so", planted);
        std::fprintf(stderr, "%s", bindFunction<const char*()>("libprobe.so", "probe_origin")());
    });
    EXPECT_EQ(result.errorOutput, "run_directory");
}

namespace {

// Makes every later hard link of this process fail as a file system without them does.
bool refuseHardLinks() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

TEST_F(LibraryFolderTest, WhereHardLinksAreRefusedTheLibraryIsRenamedIntoPlace) {
    const auto result = runInChild([] {
        if (!refuseHardLinks() || ::link("/proc/self/exe", "never") != -1 || errno != EPERM) {
            std::fprintf(stderr, "hard links still allowed");
            return;
        }
        ensureCompanionLibrary(audioLibraryFile, audioLibraryImage());
    });
    ASSERT_EQ(result.errorOutput, "");

    const fs::path written = companionLibraryPath(audioLibraryFile, audioLibraryImage());
    EXPECT_EQ(readFile(written), imageText(audioLibraryImage()));
    EXPECT_EQ(entriesIn(written.parent_path()), 1u) << "no partial file left behind";
}

TEST_F(LibraryFolderTest, RunDirectoryIsNeverTakenFromTheCurrentFolder) {
    TempDir current;
    fs::create_directory(current.path() / "run");
    fs::copy_file(fs::path(PROBE_DIR) / "libprobe_run_directory.so",
                  current.path() / "run" / "libprobe.so");

    const auto result = runInChild([&] {
        fs::current_path(current.path());
        setRunDirectory("run");
        bindLibraryFunction("libprobe.so", "probe_origin");
    });
    EXPECT_EQ(result.exitCode, 255) << result.errorOutput;
}

TEST_F(LibraryFolderTest, MissingFunctionOrLibraryStopsWithMinusOne) {
    TempDir run;
    fs::copy_file(fs::path(PROBE_DIR) / "libprobe_run_directory.so", run.path() / "libprobe.so");

    const auto missingFunction = runInChild([&] {
        setRunDirectory(run.path());
        bindLibraryFunction("libprobe.so", "probe_absent");
    });
    EXPECT_EQ(missingFunction.exitCode, 255);
    EXPECT_NE(missingFunction.errorOutput.find("libprobe.so"), std::string::npos);
    EXPECT_NE(missingFunction.errorOutput.find("probe_absent"), std::string::npos);

    const auto missingLibrary = runInChild([&] {
        setRunDirectory(run.path());
        bindLibraryFunction("libnowhere.so", "anything");
    });
    EXPECT_EQ(missingLibrary.exitCode, 255);
    EXPECT_NE(missingLibrary.errorOutput.find("libnowhere.so"), std::string::npos);
    EXPECT_NE(missingLibrary.errorOutput.find("anything"), std::string::npos);
}
