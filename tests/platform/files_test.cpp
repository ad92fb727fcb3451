// Whole files and folder trees.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_support.h"

using namespace lumoset;
namespace fs = std::filesystem;

TEST(WholeFile, WritesReplacesAndReadsBackEveryByteInAFolderWithAChineseName) {
    test::TempDir dir;
    const fs::path folder = dir.path() / u8"缓存";
    ASSERT_TRUE(ensureFolder(folder));
    ASSERT_TRUE(ensureFolder(folder));  // already there
    const fs::path file = folder / "1";

    Bytes first(100000);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<unsigned char>(i * 7);
    }
    ASSERT_TRUE(writeWholeFile(file, first));
    EXPECT_EQ(readWholeFile(file), first);
    ASSERT_TRUE(writeWholeFile(file, Bytes{1, 2, 3}));
    EXPECT_EQ(readWholeFile(file), (Bytes{1, 2, 3}));
    ASSERT_TRUE(writeWholeFile(file, Bytes{}));
    EXPECT_TRUE(readWholeFile(file).empty());
    EXPECT_EQ(fs::file_size(file), 0u);

    // Only the file itself is left: no temporary names.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(WholeFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    test::TempDir dir;
    const fs::path file = dir.path() / "kept";
    ASSERT_TRUE(writeWholeFile(file, Bytes{9, 9}));
    // A folder where the file should go can't be replaced by a file.
    EXPECT_FALSE(writeWholeFile(dir.path(), Bytes{1}));
    EXPECT_FALSE(writeWholeFile(dir.path() / "missing" / "x", Bytes{1}));
    EXPECT_EQ(readWholeFile(file), (Bytes{9, 9}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(readWholeFile(dir.path() / "missing").empty());
}

// The file in progress has no name until it is committed, so a killed process leaves nothing.
TEST(FileInProgress, HasNoNameUntilCommittedAndReplacesItsTargetThen) {
    test::TempDir dir;
    const fs::path target = dir.path() / u8"语音.wav";
    test::writeFile(target, "older");
    {
        FileInProgress file(dir.path());
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(writeAllTo(file.fd(), Bytes{1, 2, 3}));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        EXPECT_EQ(test::readFile(target), "older");
        ASSERT_TRUE(file.commit(target));
        EXPECT_FALSE(file.commit(target));  // once only
    }
    EXPECT_EQ(readWholeFile(target), (Bytes{1, 2, 3}));
    {
        FileInProgress abandoned(dir.path());
        ASSERT_TRUE(writeAllTo(abandoned.fd(), Bytes{4}));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(readWholeFile(target), (Bytes{1, 2, 3}));
}

TEST(FolderTree, RemovesFilesAndFoldersDepthFirstWithoutFollowingLinks) {
    test::TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    test::writeFile(outside / "keep", "k");
    const fs::path tree = dir.path() / u8"缓存";
    fs::create_directories(tree / u8"下载" / "deeper");
    test::writeFile(tree / u8"下载" / "1", "a");
    test::writeFile(tree / u8"下载" / "deeper" / "2", "b");
    fs::create_directory_symlink(outside, tree / "link");

    removeFolderTree(tree);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(test::readFile(outside / "keep"), "k");
    removeFolderTree(tree);  // nothing there: nothing happens
}
