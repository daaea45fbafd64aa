#include "visibility/export_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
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

// Private or shared, the temporary folder gets a folder of this run's own:
// two runs never write the same file.
TEST_F(ExportFolder, EachRunHasAFolderOfItsOwnUnderAnUnguessableName) {
    for (const unsigned mode : {0700u, 01777u}) {
        SCOPED_TRACE(mode);
        ::chmod(root.c_str(), mode);
        visibility::ExportFolder run(root);
        visibility::ExportFolder other(root);
        const fs::path folder = run.path();
        EXPECT_EQ(folder.parent_path(), root);
        EXPECT_TRUE(folder.filename().string().starts_with("VeiloRendavo-"));
        EXPECT_NE(folder.filename().string(), "VeiloRendavo-XXXXXX");
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(run.path(), folder) << "made once, then reused";
        EXPECT_NE(other.path(), folder);

        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(run.path(), folder);
        EXPECT_EQ(mode_of(folder), 0700u) << "a loosened folder is made private again";
    }
}

// The run's folder goes with what it holds when the run ends.
TEST_F(ExportFolder, TheRunsFolderGoesWhenTheRunEnds) {
    fs::path folder;
    {
        visibility::ExportFolder run(root);
        folder = run.path();
        std::ofstream(folder / "veilo_edl.txt") << "TRACK NAME:\tA\n";
        visibility::ExportFolder never_used(root);
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(root));
}

// Someone swaps the folder for a link: a new folder is made, the link is
// never followed.
TEST_F(ExportFolder, ALinkInPlaceOfTheFolderIsNeverFollowed) {
    ::chmod(root.c_str(), 01777);
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0777);
    std::ofstream(elsewhere / "keep") << "x";
    fs::path folder;
    {
        visibility::ExportFolder run(root);
        folder = run.path();
        fs::remove(folder);
        fs::create_directory_symlink(elsewhere, folder);
        const fs::path again = run.path();
        EXPECT_NE(again, folder);
        EXPECT_FALSE(fs::is_symlink(again));
    }
    EXPECT_EQ(mode_of(elsewhere), 0777u) << "the link's target is left alone";
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

TEST_F(ExportFolder, AMissingTemporaryFolderIsAnError) {
    visibility::ExportFolder run(root / "missing");
    EXPECT_THROW(run.path(), std::system_error);
}

// What crashed runs left goes at the next start: this user's export
// folders older than a day, with what they hold. Younger ones may be of a
// run still going; the rest is not ours.
TEST_F(ExportFolder, FoldersOfCrashedRunsGoAtTheNextStart) {
    ::chmod(root.c_str(), 01777);
    const auto folder = [&](const std::string& name, std::chrono::hours age) {
        const fs::path path = root / name;
        fs::create_directory(path);
        std::ofstream(path / "veilo_edl.txt") << "x";
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    };
    const fs::path crashed = folder("VeiloRendavo-a1B2c3", std::chrono::hours(25));
    const fs::path going = folder("VeiloRendavo-d4E5f6", std::chrono::hours(23));
    const fs::path foreign = folder("VeiloRendavo-old", std::chrono::hours(48));
    const fs::path other = folder("Other-a1B2c3", std::chrono::hours(48));
    const fs::path target = folder("target", std::chrono::hours(48));
    const fs::path link = root / "VeiloRendavo-l1N2k3";
    fs::create_directory_symlink(target, link);
    std::optional<fs::path> someone_elses;
    if (::geteuid() == 0) {
        someone_elses = folder("VeiloRendavo-g7H8i9", std::chrono::hours(48));
        ASSERT_EQ(::chown(someone_elses->c_str(), 65534, 65534), 0);
    }

    visibility::remove_abandoned_export_folders(root);
    EXPECT_FALSE(fs::exists(crashed));
    for (const fs::path& kept : {going, foreign, other, target, link})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_TRUE(fs::exists(target / "veilo_edl.txt")) << "a link is never followed";
    if (someone_elses) {
        EXPECT_TRUE(fs::exists(*someone_elses));
    }

    visibility::remove_abandoned_export_folders(root / "missing");
}

} // namespace
