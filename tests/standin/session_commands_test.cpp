// Opening, creating, saving and closing sessions over PTSL, and the
// transport, as a script would drive them.
#include <filesystem>
#include <random>

#include "host_fixture.h"

namespace standin::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a host whose session folder is a fresh directory, so a test can compare full
// paths and look for files on disk. Several tests send commands without opening anything first, so
// they rely on a session being open once SetUp is done.
class SessionCommands : public HostTest {
protected:
    void SetUp() override {
        // Has to run first: the host used at the end of this method comes from the base fixture.
        HostTest::SetUp();
        // ctest runs each test in a process of its own, side by side: a
        // folder of its own for each.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The random number keeps repeated runs of one test apart. The leaf does not exist yet,
        // which weakly_canonical accepts while still resolving links in the part that does; the
        // tests compare these paths as exact strings.
        folder = fs::weakly_canonical(fs::path(::testing::TempDir()) /
                                      ("standin_sessions_" + std::string(test->name()) + "_" +
                                       std::to_string(std::random_device{}())));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Relative locations and paths in the commands, such as "v2" or "Modes.ptx", are resolved
        // against this folder.
        host->set_session_folder(folder.string());
    }
    void TearDown() override { fs::remove_all(folder); }

    // Needs an open session. A missing key makes at() throw, which fails the test.
    std::string session_path() { return call("CId_GetSessionPath").at("session_path").at("path"); }

    fs::path folder;
};

// The tour: a session file opened from outside, closed, opened again by the
// path Pro Tools gives it, changed, saved and reopened with the change.
TEST_F(SessionCommands, TheSessionPathOpensTheSessionAgainAndSavesGoThere) {
    // The file name differs from the session's name on purpose: the path reported below is built
    // from "Small Session", not from "reel".
    const fs::path file = folder / "reel.json";
    save_session_file(small_session(), file.string());
    host->open_session(load_session_file(file.string()), file.string());
    const std::string ptx = session_path();
    EXPECT_EQ(ptx, (folder / "Small Session.ptx").string());

    call("CId_CloseSession", {{"save_on_close", false}});
    EXPECT_FALSE(host->has_session());
    // Nothing has been written at this path, yet the open that follows must succeed, unlike that
    // of an unknown "missing.ptx", which gives PT_FileNotFound.
    EXPECT_FALSE(fs::exists(ptx));
    call("CId_OpenSession", {{"session_path", ptx}});
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Small Session");

    call("CId_SetTrackHiddenState", {{"track_names", {"Dialog"}}, {"enabled", true}});
    call("CId_SaveSession");
    // From here on the file itself must carry the change, so the test stops if the save did not
    // make it.
    ASSERT_TRUE(fs::exists(ptx));
    call("CId_CloseSession");
    call("CId_OpenSession", {{"session_path", ptx}});
    EXPECT_EQ(attribute("is_hidden").at("Dialog"), "SetExplicitly");
    EXPECT_EQ(session_path(), ptx);
}

TEST_F(SessionCommands, SaveAsRenamesTheSessionAndMovesItsFile) {
    fs::create_directories(folder / "v2");
    call("CId_SaveSessionAs", {{"session_name", "Reel 1 v2"}, {"session_location", "v2"}});
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Reel 1 v2");
    const fs::path ptx = folder / "v2" / "Reel 1 v2.ptx";
    EXPECT_EQ(session_path(), ptx.string());
    // Reading the file back, not asking the host, shows that the tracks reached the disk.
    EXPECT_EQ(load_session_file(ptx.string()).tracks.size(), 6u);
}

TEST_F(SessionCommands, CloseSavesOnlyWhenAsked) {
    // Taken while the session is open, as the path can't be asked for after the close. The session
    // opened again below has the same name and so the same path.
    const std::string ptx = session_path();
    call("CId_CloseSession", {{"save_on_close", false}});
    EXPECT_FALSE(fs::exists(ptx));
    EXPECT_EQ(failure("CId_CloseSession", ""), "PT_NoOpenedSession");
    host->open_session(small_session());
    call("CId_CloseSession", {{"save_on_close", true}});
    EXPECT_EQ(load_session_file(ptx).name, "Small Session");
}

// Pro Tools makes a folder named after the session with the .ptx inside.
TEST_F(SessionCommands, CreateMakesAnEmptySessionInItsOwnFolder) {
    // An empty location means the session folder itself, with the "Spot" folder made inside it.
    call("CId_CreateSession",
         {{"session_name", "Spot"}, {"session_location", ""}, {"sample_rate", "SR_96000"}});
    const fs::path ptx = folder / "Spot" / "Spot.ptx";
    EXPECT_EQ(session_path(), ptx.string());
    // Creating writes the file at once; no save was sent.
    EXPECT_TRUE(fs::exists(ptx));
    EXPECT_EQ(call("CId_GetSessionSampleRate").at("sample_rate"), "SR_96000");
    EXPECT_TRUE(tracks().empty());
    // A client's defaults: no rate given is the host's default.
    int n = 0;
    // The enum's zero value is sent once by name and once as a number. The counter gives "Spot 1"
    // and "Spot 2", since a name already in use would be refused.
    for (const ojson& rate : {ojson("SR_None"), ojson(0)}) {
        call("CId_CreateSession",
             {{"session_name", "Spot " + std::to_string(++n)}, {"sample_rate", rate}});
        EXPECT_EQ(call("CId_GetSessionSampleRate").at("sample_rate"), "SR_48000");
    }
}

TEST_F(SessionCommands, RefusesWhatWouldLeadOutOfTheSessionFolderOrClobber) {
    // A valid session file one level above the session folder, so that opening it can fail only
    // because of where it lies, not because it is missing or malformed.
    const fs::path outside = folder.parent_path() / "standin_outside_session.json";
    save_session_file(small_session(), outside.string());
    // Serves two checks: the name the duplicate case runs into, and the open session that must
    // survive every refusal.
    call("CId_CreateSession", {{"session_name", "Taken"}});
    struct Case {
        const char* command;
        ojson body;
        const char* type;
    };
    // The first two cases reach the same outside file, by absolute path and by "..". The codes
    // differ by cause: a bad name is OS_IllegalCharacters, a location outside the folder is
    // PT_InvalidParameter.
    const Case cases[] = {
        {"CId_OpenSession", {{"session_path", outside.string()}}, "PT_InvalidParameter"},
        {"CId_OpenSession",
         {{"session_path", "../standin_outside_session.json"}},
         "PT_InvalidParameter"},
        {"CId_OpenSession", {{"session_path", "missing.ptx"}}, "PT_FileNotFound"},
        {"CId_OpenSession", {{"session_path", ""}}, "PT_InvalidParameter"},
        {"CId_SaveSessionAs", {{"session_name", "a/b"}}, "OS_IllegalCharacters"},
        {"CId_SaveSessionAs", {{"session_name", ".."}}, "OS_IllegalCharacters"},
        {"CId_SaveSessionAs",
         {{"session_name", "x"}, {"session_location", ".."}},
         "PT_InvalidParameter"},
        {"CId_CreateSession", {{"session_name", "Taken"}}, "OS_DuplicateName"},
        {"CId_CreateSession", {{"session_name", ""}}, "PT_InvalidParameter"},
        {"CId_CreateSession",
         {{"session_name", "R"}, {"sample_rate", "SR_32000"}},
         "PT_InvalidParameter"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.command, c.body.dump()), c.type) << c.command << " " << c.body;
    // No refused command closed or replaced the open session.
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Taken");
    fs::remove(outside);
}

// Play runs on the host clock, which a test moves by hand.
TEST_F(SessionCommands, TransportPlaysFromTheSelectionOnTheHostClock) {
    // Reads the host's state directly, so it still works after the session is closed, when the
    // PTSL command behind the next lambda fails.
    auto transport = [&] { return host->state().at("host").at("transport"); };
    auto setting = [&] { return call("CId_GetTransportState").at("current_setting"); };
    call("CId_SetTimelineSelection", {{"in_time", "96000"}, {"out_time", "192000"}});
    EXPECT_EQ(setting(), "TS_TransportStopped");
    EXPECT_EQ(call("CId_GetTransportState").at("possible_settings"),
              json({"TS_TransportPlaying", "TS_TransportStopped"}));
    // Moves the clock by nothing before play starts. The exact positions below hold only if no
    // real time gets into it.
    host->advance_clock(std::chrono::milliseconds(0));

    call("CId_TogglePlayState");
    EXPECT_EQ(setting(), "TS_TransportPlaying");
    EXPECT_EQ(transport().at("position"), 96000);
    // Moves the clock through the control server's route this time, not by a direct call on the
    // host.
    const auto res = control().Post("/clock", R"({"ms": 1500})", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // 1500 ms at 48000 samples a second is 72000 samples, giving 168000. That is short of the
    // selection's end at 192000, so the transport is still playing.
    EXPECT_EQ(transport().at("position"), 96000 + 72000);
    EXPECT_EQ(transport().at("playing"), true);

    call("CId_TogglePlayState");
    EXPECT_EQ(setting(), "TS_TransportStopped");
    // Stopping goes back to the selection's start instead of staying at 168000.
    EXPECT_EQ(transport().at("position"), 96000);
    // Closing stops it.
    call("CId_TogglePlayState");
    host->close_session();
    EXPECT_EQ(transport().at("playing"), false);
    EXPECT_EQ(failure("CId_TogglePlayState", ""), "PT_NoOpenedSession");
    EXPECT_EQ(failure("CId_GetTransportState", ""), "PT_NoOpenedSession");
}

// Edit mode and tool by either of their names; the answers list what may be
// set, and the session file keeps them.
TEST_F(SessionCommands, EditModeAndToolAreSetByEitherNameAndKeptWithTheSession) {
    const json mode = call("CId_GetEditMode");
    EXPECT_EQ(mode.at("current_setting"), "EMO_Slip");
    // An ASSERT, because front() on an empty array is undefined.
    ASSERT_EQ(mode.at("possible_settings").size(), 11u);
    EXPECT_EQ(mode.at("possible_settings").front(), "EMO_Shuffle");
    EXPECT_EQ(call("CId_GetEditTool").at("current_setting"), "ET_SmartTool");
    EXPECT_EQ(call("CId_GetEditTool").at("possible_settings").size(), 19u);

    // Set with the EMode_ spelling, read back with the EMO_ one: answers use a single spelling
    // whichever was sent.
    call("CId_SetEditMode", {{"edit_mode", "EMode_GridRelative"}});
    call("CId_SetEditTool", {{"edit_tool", "ET_Selector"}});
    EXPECT_EQ(call("CId_GetEditMode").at("current_setting"), "EMO_GridRelative");
    EXPECT_EQ(call("CId_GetEditTool").at("current_setting"), "ET_Selector");

    // In turn: the unknown value, a zero number, no field at all, and a name without its prefix.
    for (const char* body : {R"({"edit_mode": "EMO_Unknown"})", R"({"edit_mode": 0})", "{}",
                             R"({"edit_mode": "Slip"})"})
        EXPECT_EQ(failure("CId_SetEditMode", body), "PT_InvalidParameter") << body;
    EXPECT_EQ(call("CId_GetEditMode").at("current_setting"), "EMO_GridRelative");

    call("CId_SaveSessionAs", {{"session_name", "Modes"}});
    // Closing without saving means the values read after reopening can only come from the file
    // Save As wrote.
    call("CId_CloseSession", {{"save_on_close", false}});
    EXPECT_EQ(failure("CId_GetEditTool", ""), "PT_NoOpenedSession");
    call("CId_OpenSession", {{"session_path", "Modes.ptx"}});
    EXPECT_EQ(call("CId_GetEditMode").at("current_setting"), "EMO_GridRelative");
    EXPECT_EQ(call("CId_GetEditTool").at("current_setting"), "ET_Selector");
}

} // namespace
} // namespace standin::testing
