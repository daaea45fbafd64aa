/*
 * Exercises private folders and files on the real file system and reads them back through the
 * platform's own reader. Each test gets a new folder under the temp folder, made before it and
 * removed with its contents after it, so a test can list root_ and expect only what it wrote
 * itself. The replace tests play another program by holding a second handle with a chosen share
 * mode, and what they expect depends on how long that handle stays open.
 */
#include "platform/files.h"

#include "platform/windows/core/files.h"
#include "platform/windows/core/security.h"

#include "helper_process.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::win32::Handle;

std::string read_all(const fs::path& path) {
    platform::InputFile in(path);
    std::string out;
    char chunk[7]; // small, so that a read ends mid-file
    // A read of 0 bytes ends the loop, so an empty file gives an empty string. The 100,000-byte
    // case below takes at least 14,286 reads.
    for (std::size_t n; (n = in.read(chunk, sizeof chunk)) > 0;)
        out.append(chunk, n);
    return out;
}

// Gives bare names in whatever order the system lists them; the callers compare with a single
// entry, so order does not matter.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename());
    return out;
}

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = platform::make_private_folder(platform::win32::temp_folder(), "vr-files-test-");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(PrivateFiles, FoldersAreNewUnguessableAndOurs) {
    const fs::path a = platform::make_private_folder(root_, "run-");
    const fs::path b = platform::make_private_folder(root_, "run-");
    EXPECT_NE(a, b);
    for (const fs::path& folder : {a, b}) {
        const std::wstring name = folder.filename().native();
        // The prefix "run-" is 4 characters, and the rest of the name must have exactly the suffix
        // length.
        EXPECT_EQ(name.size(), 4 + platform::PRIVATE_FOLDER_SUFFIX);
        EXPECT_EQ(name.substr(0, 4), L"run-");
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(platform::own_private_folder(folder));
        EXPECT_TRUE(platform::own_folder_modified(folder));
    }
}

TEST_F(PrivateFiles, WhatIsNotAFolderOfOursIsNotTaken) {
    std::ofstream(root_ / "plain.txt") << "not a folder";
    // For a missing path and for a plain file the answer is no, without an exception; making a
    // folder under a missing parent does throw.
    for (const fs::path& path : {root_ / "missing", root_ / "plain.txt"}) {
        EXPECT_FALSE(platform::own_private_folder(path)) << path;
        EXPECT_FALSE(platform::own_folder_modified(path)) << path;
    }
    EXPECT_THROW(platform::make_private_folder(root_ / "missing", "run-"), std::system_error);
}

TEST_F(PrivateFiles, AFolderModifiedTimeIsInTheCalendarsSeconds) {
    const std::time_t before = std::time(nullptr);
    const auto modified =
        platform::own_folder_modified(platform::make_private_folder(root_, "run-"));
    // Asserted because the value is dereferenced below. The 5 seconds leave room for the time
    // between reading the clock and making the folder.
    ASSERT_TRUE(modified);
    // The file system's clock counts from 1601 in 100 ns ticks; a slip in
    // that conversion is off by centuries, not seconds.
    EXPECT_LE(std::abs(*modified - before), 5);
}

TEST_F(PrivateFiles, AReplaceLeavesTheNewContentWholeAndNoTemporary) {
    const fs::path file = root_ / "state — Ü.json";
    // Each case replaces the one before it in the same file. Going from 40 bytes to 5, and from
    // 100,000 to none, shows that no tail of the longer content stays behind.
    const std::string cases[] = {"the first, longer content\nwith two lines", "short",
                                 std::string(100'000, 'x'), ""};
    for (const std::string& content : cases) {
        platform::write_private_file(file, content);
        EXPECT_EQ(read_all(file), content);
        EXPECT_EQ(entries_of(root_), std::vector<fs::path>{file.filename()});
    }
}

TEST_F(PrivateFiles, AWrittenFileGrantsThisUserAlone) {
    const fs::path file = root_ / "prefs.json";
    platform::write_private_file(file, "{}");
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &acl, nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    // The access list points into this descriptor, so one LocalFree releases both, and neither may
    // be used after it.
    const std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
    // A null access list would mean full access for everyone, and the loop below reads through the
    // pointer.
    ASSERT_NE(acl, nullptr);
    const platform::win32::Sid user = platform::win32::current_user();
    std::vector<PSID> granted;
    bool user_has_all = false;
    for (WORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Other entry types can be laid out differently, so the type is settled before the SID and
        // the mask are used.
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        granted.push_back(&allowed->SidStart);
        // A single entry must carry every bit of FILE_ALL_ACCESS for this user; read access alone
        // would leave the flag false.
        user_has_all |= user == PSID(&allowed->SidStart) &&
                        (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    }
    EXPECT_TRUE(user_has_all);
    if (testing_windows::running_under_wine()) {
        // Wine keeps no access list on a Unix file system: it answers with
        // one made from the Unix mode (SYSTEM, the user, read for Everyone),
        // whatever was set.
        std::cout << "Wine: the file's access list is made from its Unix mode\n";
        return;
    }
    EXPECT_EQ(granted.size(), 1u);
}

// A virus scanner or the indexer opens a file just written, without
// letting it be replaced meanwhile: the replace waits for it.
TEST_F(PrivateFiles, AReplaceWaitsForAReaderThatHoldsTheFileBriefly) {
    const fs::path file = root_ / "prefs.json";
    platform::write_private_file(file, "old");
    // The handle shares reading but neither writing nor deleting, which is what keeps the file
    // from being replaced.
    Handle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    std::thread scanner([&held] {
        ::Sleep(300);
        held = Handle();
    });
    EXPECT_NO_THROW(platform::write_private_file(file, "new"));
    // The thread changes held by reference, so it has to end before held goes out of scope.
    scanner.join();
    EXPECT_EQ(read_all(file), "new");
    EXPECT_EQ(entries_of(root_), std::vector<fs::path>{file.filename()});
}

TEST_F(PrivateFiles, AReplaceHeldForGoodFailsAndNamesTheFile) {
    const fs::path file = root_ / "prefs.json";
    platform::write_private_file(file, "old");
    // This handle stays open to the end of the test, so waiting cannot help: the write must give
    // up and leave the old content.
    const Handle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    try {
        platform::write_private_file(file, "new");
        ADD_FAILURE() << "replaced a file held open";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("prefs.json"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_all(file), "old");
}

// Pro Tools may still hold the export it has just written open for writing.
TEST_F(PrivateFiles, AFileOpenForWritingElsewhereCanBeRead) {
    const fs::path file = root_ / "veilo_edl.txt";
    const Handle writer(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    const std::string text = "SESSION NAME:\tDemo\n";
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(writer.get(), text.data(), DWORD(text.size()), &written, nullptr));
    // The writer is still open here. Windows refuses a reader that does not share writing with it,
    // so this passes only if InputFile does.
    EXPECT_EQ(read_all(file), text);
}

TEST_F(PrivateFiles, AMissingFileCannotBeOpened) {
    EXPECT_THROW(platform::InputFile(root_ / "missing"), std::system_error);
}

} // namespace
