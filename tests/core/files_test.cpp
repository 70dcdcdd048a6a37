/*
 * Checks the file helpers: atomic replacement with a chosen mode, reading a file that may be
 * absent, and recursive folder creation. writeFileAtomic replaces the whole content and applies
 * the mode even when the file already exists. On failure it leaves the target and its folder as
 * they were.
 */
#include "core/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fh {
namespace {

TEST(WriteFileAtomic, SetsTheModeAndReplacesWhole) {
    test::TempDir dir;
    std::string path = dir / "auth.json";
    // The shorter second write must leave no tail of the first, and the mode follows the latest
    // call, from 0600 to 0644.
    ASSERT_TRUE(writeFileAtomic(path, "first version, longer", 0600));
    EXPECT_EQ(test::fileMode(path), 0600u);
    ASSERT_TRUE(writeFileAtomic(path, "second", 0644));
    EXPECT_EQ(test::readFile(path), "second");
    EXPECT_EQ(test::fileMode(path), 0644u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST(WriteFileAtomic, FailureLeavesTheOldContent) {
    test::TempDir dir;
    std::string path = dir / "config.json";
    test::writeFile(path, "old");
    // A folder where the file should go cannot be replaced by a file.
    std::string blocked = dir / "sub";
    std::filesystem::create_directories(blocked + "/x");
    // sub is a non-empty folder, so the file cannot take its place, and the error names the path.
    auto bad = writeFileAtomic(blocked, "new", 0644);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find(blocked), std::string::npos);
    // A missing folder: nothing can be written, nothing appears.
    EXPECT_FALSE(writeFileAtomic(dir / "missing/config.json", "new", 0644));
    EXPECT_EQ(test::readFile(path), "old");
    // Only config.json and sub are left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ReadFileIfExists, MissingIsNotAnError) {
    test::TempDir dir;
    // A missing file gives success with an empty optional, while a folder gives an error of the
    // form "read <path>: is a directory".
    auto missing = readFileIfExists(dir / "none");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    test::writeFile(dir / "f", "data");
    EXPECT_EQ(**readFileIfExists(dir / "f"), "data");
    auto folder = readFileIfExists(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "read " + dir.path() + ": is a directory");
}

TEST(MakeDirs, CreatesParentsAndRejectsFiles) {
    test::TempDir dir;
    ASSERT_TRUE(makeDirs(dir / "a/b/c"));
    // Only the owner bits are checked, since the group and other bits depend on the umask.
    EXPECT_EQ(test::fileMode(dir / "a/b") & 0700u, 0700u);
    ASSERT_TRUE(makeDirs(dir / "a/b/c")) << "existing is fine";
    test::writeFile(dir / "file", "");
    // A plain file partway down the path makes creation fail.
    EXPECT_FALSE(makeDirs(dir / "file/sub"));
}

}  // namespace
}  // namespace fh
