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

    fs::path own() const { return root / ("VeiloRendavo-" + std::to_string(::getuid())); }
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

TEST_F(ExportFolder, ASharedTemporaryFolderGetsAFolderOfOurOwn) {
    ::chmod(root.c_str(), 01777);
    const fs::path folder = visibility::private_export_folder(root);
    EXPECT_EQ(folder, own());
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(visibility::private_export_folder(root), folder) << "made once, then reused";

    ::chmod(folder.c_str(), 0755);
    visibility::private_export_folder(root);
    EXPECT_EQ(mode_of(folder), 0700u) << "a loosened folder is made private again";
}

TEST_F(ExportFolder, APlantedLinkIsRefused) {
    ::chmod(root.c_str(), 01777);
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, own());
    EXPECT_THROW(visibility::private_export_folder(root), std::runtime_error);

    fs::remove(own());
    { std::ofstream(own()) << "not a folder"; }
    EXPECT_THROW(visibility::private_export_folder(root), std::runtime_error);
}

TEST_F(ExportFolder, AMissingTemporaryFolderIsAnError) {
    EXPECT_THROW(visibility::private_export_folder(root / "missing"), std::system_error);
}

} // namespace
