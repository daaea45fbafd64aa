#include "visibility/export_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ExportFolder : public testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        char pattern[] = "/tmp/vr-export-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root); }

    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(ExportFolder, APrivateTemporaryFolderIsUsedAsItIs) {
    ::chmod(root.c_str(), 0700);
    EXPECT_EQ(visibility::private_export_folder(root), root);
}

TEST_F(ExportFolder, ASharedTemporaryFolderGetsAFolderOfOurOwnUnderAnUnguessableName) {
    ::chmod(root.c_str(), 01777);
    const fs::path folder = visibility::private_export_folder(root);
    EXPECT_EQ(folder.parent_path(), root);
    EXPECT_TRUE(folder.filename().string().starts_with("VeiloRendavo-"));
    EXPECT_NE(folder.filename().string(), "VeiloRendavo-XXXXXX");
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(visibility::private_export_folder(root), folder) << "made once, then reused";

    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(visibility::private_export_folder(root), folder);
    EXPECT_EQ(mode_of(folder), 0700u) << "a loosened folder is made private again";
}

// Someone swaps the folder for a link: a new folder is made, the link is
// never followed.
TEST_F(ExportFolder, ALinkInPlaceOfTheFolderIsNeverFollowed) {
    ::chmod(root.c_str(), 01777);
    const fs::path folder = visibility::private_export_folder(root);
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0777);
    fs::remove(folder);
    fs::create_directory_symlink(elsewhere, folder);
    const fs::path again = visibility::private_export_folder(root);
    EXPECT_NE(again, folder);
    EXPECT_FALSE(fs::is_symlink(again));
    EXPECT_EQ(mode_of(elsewhere), 0777u) << "the link's target is left alone";
}

TEST_F(ExportFolder, AMissingTemporaryFolderIsAnError) {
    EXPECT_THROW(visibility::private_export_folder(root / "missing"), std::system_error);
}

} // namespace
