// The system's private files and folders, on the real file system.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every test works in a new folder under the system's temporary one, made by the same
// make_private_folder that one of the tests checks, so a failure there fails all tests of this
// fixture.
class PrivateFiles : public testing::Test {
protected:
    void SetUp() override {
        root_ = platform::make_private_folder(fs::temp_directory_path(), "vr-files-test-");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string, so comparing with non-empty text also shows that the file is there.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
};

TEST_F(PrivateFiles, AReplacedFileIsWholeAndOnlyTheUsersToRead) {
    const fs::path file = root_ / "prefs.json";
    // The unnamed stream closes at the end of the statement, so the old text is on disk before it
    // is replaced. Being longer, it would show an overwrite without truncation: "new" would be
    // followed by " contents, longer than the new".
    std::ofstream(file) << "old contents, longer than the new";
    platform::write_private_file(file, "new");
    EXPECT_EQ(read(file), "new");
#if !defined(_WIN32)
    // POSIX modes; Windows' access lists are tests/platform/windows/'s.
    fs::permissions(file, fs::perms::all);
    // The file now has mode 0777, and the second write must not carry that over: the result has to
    // be 0600.
    platform::write_private_file(file, "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    EXPECT_FALSE(fs::exists(root_ / "prefs.json.tmp"));

    // Missing parent folders are not created; the write throws instead.
    EXPECT_THROW(platform::write_private_file(root_ / "gone" / "prefs.json", "x"),
                 std::system_error);
}

// Each write has a temporary of its own: another writer's is never taken
// over, and a write that fails leaves none behind.
TEST_F(PrivateFiles, AWriteSharesNoTemporaryAndLeavesNone) {
    const fs::path file = root_ / "prefs.json";
    const fs::path others = root_ / "prefs.json.tmp";
    std::ofstream(others) << "another writer's";
    platform::write_private_file(file, "new");
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(read(others), "another writer's");

    // A folder in the file's place: the rename fails.
    const fs::path blocked = root_ / "blocked.json";
    // The subfolder keeps blocked.json from being an empty folder, which would be easier to
    // replace.
    fs::create_directories(blocked / "inside");
    EXPECT_THROW(platform::write_private_file(blocked, "x"), std::system_error);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(root_))
        entries.push_back(entry.path().filename());
    // A directory is iterated in no set order, hence the sort. Comparing the full list catches a
    // leftover temporary whatever its name is.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<fs::path>{"blocked.json", "prefs.json", "prefs.json.tmp"}));
}

TEST_F(PrivateFiles, PrivateFoldersAreNewEachTimeAndALinkIsNeverOneOfThem) {
    const fs::path a = platform::make_private_folder(root_, "run-");
    const fs::path b = platform::make_private_folder(root_, "run-");
    EXPECT_NE(a, b);
    // "run-" gives the 4 characters; the rest of the name is the suffix that sets a and b apart.
    EXPECT_EQ(a.filename().string().size(), 4 + platform::PRIVATE_FOLDER_SUFFIX);
    EXPECT_TRUE(platform::own_private_folder(a));
    EXPECT_TRUE(platform::own_folder_modified(a));
#if !defined(_WIN32)
    // POSIX modes, and links that Windows lets only administrators make.
    EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, fs::perms::owner_all);

    // A folder opened to others is made private again.
    fs::permissions(b, fs::perms::all);
    EXPECT_TRUE(platform::own_private_folder(b));
    EXPECT_EQ(fs::status(b).permissions() & fs::perms::all, fs::perms::owner_all);

    // The target passed both checks above, so a refusal here can only come from the path being a
    // link.
    fs::create_directory_symlink(a, root_ / "link");
    EXPECT_FALSE(platform::own_private_folder(root_ / "link"));
    EXPECT_FALSE(platform::own_folder_modified(root_ / "link"));
#endif
    // A missing folder is an answer of false when asked about, but an exception when a new folder
    // should go inside it.
    EXPECT_FALSE(platform::own_private_folder(root_ / "missing"));
    EXPECT_THROW(platform::make_private_folder(root_ / "missing", "run-"), std::system_error);
}

TEST_F(PrivateFiles, AFileIsReadToItsEndAndAMissingOneNamesTheReason) {
    const fs::path file = root_ / "text.txt";
    std::ofstream(file) << "hello";
    platform::InputFile in(file);
    // Smaller than the text, so one read cannot be enough: full reads give "hel", then "lo", then
    // 0, which ends the loop. Only the n bytes just read are appended, as the buffer has no
    // terminator.
    char buffer[3];
    std::string got;
    for (std::size_t n; (n = in.read(buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    EXPECT_EQ(got, "hello");

    try {
        platform::InputFile missing(root_ / "missing.txt");
        ADD_FAILURE() << "opened a missing file";
    } catch (const std::system_error& e) {
        // Comparing with std::errc goes through the portable error condition, so it holds for the
        // system's own error numbers too.
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

} // namespace
