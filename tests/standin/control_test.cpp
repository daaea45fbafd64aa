// The HTTP control interface and the faults it injects into PTSL answers.
#include "host_fixture.h"

#include <filesystem>

namespace standin::testing {
namespace {

// Drives a running host from two sides: HTTP requests to its control routes change or report its
// state, and PTSL commands sent by the test show the effect. The helpers cover the HTTP side, with
// post leaving the status for the caller to judge, ok expecting a 200, and get recording a failure
// for other answers. Some tests also use host directly, to add faults or to compare its session
// with what a route reported. Faults are used up by the commands they hit, so the order and number
// of sends in a test matter.
class Control : public HostTest {
protected:
    // Status and parsed body of one request.
    std::pair<int, json> post(const std::string& route, const std::string& body) {
        auto res = control().Post(route, body, "application/json");
        // No answer at all gives status 0, which is no HTTP status, so a caller's own comparison
        // fails as well.
        if (!res) {
            ADD_FAILURE() << route << ": no answer";
            return {0, nullptr};
        }
        // Parsing with exceptions off turns a body that is not JSON into a discarded value instead
        // of ending the test with a throw.
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    json get(const std::string& route) {
        auto res = control().Get(route);
        if (!res || res->status != 200) {
            ADD_FAILURE() << route << ": no good answer";
            // A null value makes a following at() throw, so a test that reads on ends there
            // instead of checking made-up data.
            return nullptr;
        }
        return json::parse(res->body);
    }
    void ok(const std::string& route, const json& body) {
        const auto [status, answer] = post(route, body.dump());
        EXPECT_EQ(status, 200) << route << " " << answer;
    }
    // Keeps the order of tracks(), which the folder test compares along with the names.
    std::vector<std::string> track_names() {
        std::vector<std::string> out;
        for (const auto& t : tracks())
            out.push_back(t.at("name"));
        return out;
    }
};

TEST_F(Control, FaultsFailWarnOrDelayTheNextCallsOfOneCommand) {
    struct Case {
        std::string mode;
        int count;
        int ms;
    };
    const Case cases[] = {{"error", 2, 0}, {"warning", 2, 0}, {"delay", 2, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ok("/fault",
           {{"command", "CId_GetSessionName"}, {"mode", c.mode}, {"count", c.count}, {"ms", c.ms}});
        // The count is 2, so both sends must meet the fault. The unrelated command at the end of
        // each round shows that it does not use up the count.
        for (int i = 0; i < c.count; ++i) {
            const auto began = std::chrono::steady_clock::now();
            const auto r = send("CId_GetSessionName");
            const auto took = std::chrono::steady_clock::now() - began;
            const json errors = error_entries(r);
            if (c.mode == "error") {
                EXPECT_EQ(status_name(r), "Failed");
                // Asserted rather than expected, since errors[0] is read next.
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0].at("command_error_type"), "PT_UnknownError");
                EXPECT_EQ(errors[0].at("is_warning"), false);
                EXPECT_EQ(r.response_body_json(), "");
            } else {
                EXPECT_EQ(status_name(r), "Completed");
                EXPECT_EQ(json::parse(r.response_body_json()).at("session_name"), "Small Session");
                // A warning leaves the normal answer in place and adds one entry; a delay adds
                // none, so the loop below has nothing to check.
                EXPECT_EQ(errors.size(), c.mode == "warning" ? 1u : 0u);
                for (const auto& e : errors) {
                    EXPECT_EQ(e.at("is_warning"), true);
                    EXPECT_EQ(e.at("command_error_type"), "PT_UnknownError");
                }
                // For a warning ms is 0 and this always holds; for a delay each of the two calls
                // must take at least 300 ms. There is no upper bound, as a loaded machine may take
                // longer.
                EXPECT_GE(took, std::chrono::milliseconds(c.ms));
            }
            // Other commands are not touched.
            call("CId_GetSessionSampleRate");
        }
        // The two sends above have used up the count of 2, so this third one is expected to go
        // through.
        call("CId_GetSessionName");
    }
}

// A fault may fail or warn with any of Pro Tools' types, named by any alias.
TEST_F(Control, FaultsNameTheirErrorType) {
    struct Case {
        std::string mode;
        std::string type;
        std::string status;
        // The name expected in both the state and the answer, which differs from type when an
        // alias was posted: CEType_PT_NoTrackFound reads back as PT_NoTrackFound.
        std::string reads;
    };
    const Case cases[] = {
        {"error", "PT_HostIsBusy", "Failed", "PT_HostIsBusy"},
        {"error", "CEType_PT_NoTrackFound", "Failed", "PT_NoTrackFound"},
        {"warning", "PT_Info", "Completed", "PT_Info"},
    };
    for (const auto& c : cases) {
        ok("/fault", {{"command", "CId_GetTrackList"}, {"mode", c.mode}, {"type", c.type}});
        // Read before the send, which uses the fault up. A leftover from the previous case at
        // index 0 would show that case's type here.
        EXPECT_EQ(get("/state").at("host").at("faults")[0].at("type"), c.reads);
        const auto r = send("CId_GetTrackList");
        EXPECT_EQ(status_name(r), c.status) << c.type;
        const json errors = error_entries(r);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].at("command_error_type"), c.reads);
        EXPECT_EQ(errors[0].at("is_warning"), c.mode == "warning");
    }

    // In process, and with the type numbered 0, which a host that leaves
    // defaults out leaves out too.
    host->add_fault("CId_GetSessionName", FaultMode::Error, 2, 0, ptsl::OS_WritePermissions);
    EXPECT_EQ(failure("CId_GetSessionName", ""), "OS_WritePermissions");
    // An error the host finds itself, on another command, keeps its own type and leaves the
    // pending fault alone.
    EXPECT_EQ(error_entries(send("CId_GetTrackList", "{bad")).at(0).at("command_error_type"),
              "PT_InvalidParameter");
    host->set_omit_defaults(true);
    const json sparse = error_entries(send("CId_GetSessionName"));
    ASSERT_EQ(sparse.size(), 1u);
    EXPECT_FALSE(sparse[0].contains("command_error_type")) << sparse;
    // The missing field must still be read as the type numbered 0.
    EXPECT_EQ(error_type(sparse[0]), "OS_WritePermissions");
}

// A host that hung past the caller's deadline and finished later: the call
// fails as a passed deadline, and the command was done; with skip as well,
// it was not.
TEST_F(Control, TimeoutFailsTheCallAsAPassedDeadlineDoneOrNot) {
    // Returns the bare gRPC code, because the outcome under test is that of the call and not of a
    // response. The track name goes into the JSON unescaped, so it must hold no quotes or
    // backslashes.
    const auto hide = [&](const std::string& track) {
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + kPatience);
        ptsl::Response r;
        return stub
            ->SendGrpcRequest(&ctx,
                              request("CId_SetTrackHiddenState",
                                      R"({"track_names": [")" + track + R"("], "enabled": true})"),
                              &r)
            .error_code();
    };
    host->add_fault("CId_SetTrackHiddenState", FaultMode::Timeout, 1);
    EXPECT_EQ(hide("Dialog"), grpc::StatusCode::DEADLINE_EXCEEDED);
    // The call failed, yet the track's hidden state changed: the command ran.
    EXPECT_NE(attribute("is_hidden").at("Dialog"), "None");

    // Two faults on the same command, both meant to act on the one call that follows.
    host->add_fault("CId_SetTrackHiddenState", FaultMode::Timeout, 1);
    host->add_fault("CId_SetTrackHiddenState", FaultMode::Skip, 1);
    EXPECT_EQ(hide("Strings"), grpc::StatusCode::DEADLINE_EXCEEDED);
    EXPECT_EQ(attribute("is_hidden").at("Strings"), "None");
    // Succeeds only if the previous call used up both faults; one left over would fail this call
    // or skip its work.
    EXPECT_EQ(hide("Strings"), grpc::StatusCode::OK);
}

// Counted from now, whatever the commands are: the second and third fail.
TEST_F(Control, AFaultAtTheKthCommandHitsThatCommandWhateverItIs) {
    // The first 2 is the position, the second the number of commands hit: command 1 completes, 2
    // and 3 fail, 4 completes. Each command name appears once on either side, so the name cannot
    // be what decides.
    host->add_fault_at(2, FaultMode::Error, 2, 0, ptsl::PT_HostIsBusy);
    EXPECT_EQ(status_name(send("CId_GetSessionName")), "Completed");
    EXPECT_EQ(failure("CId_GetTrackList", ""), "PT_HostIsBusy");
    EXPECT_EQ(failure("CId_GetSessionName", ""), "PT_HostIsBusy");
    EXPECT_EQ(status_name(send("CId_GetTrackList")), "Completed");
}

TEST_F(Control, StateShowsTheWholeModel) {
    const json state = get("/state");
    EXPECT_EQ(state.at("session_open"), true);
    EXPECT_EQ(state.at("name"), "Small Session");
    EXPECT_EQ(state.at("tracks").size(), 6u);
    EXPECT_EQ(state.at("tracks")[1].at("clips")[0].at("fade_out"), 960);
    EXPECT_EQ(state.at("window_configurations")[1].at("name"), "Mix Full");
    const json& h = state.at("host");
    EXPECT_EQ(h.at("ptsl_address"), host->address());
    EXPECT_EQ(h.at("ptsl_running"), true);
    EXPECT_EQ(h.at("registrations"), 1);

    // A saved state loads back as the same session.
    EXPECT_EQ(session_from_json(state), host->session().value());

    host->close_session();
    const json closed = get("/state");
    EXPECT_EQ(closed.at("session_open"), false);
    // With no session the key is absent, not an empty list.
    EXPECT_FALSE(closed.contains("tracks"));
}

TEST_F(Control, SelectionRouteMovesTheTimelineSelection) {
    ok("/selection", {{"in", 100}, {"out", 48000}});
    const json sel = call("CId_GetTimelineSelection", {{"location_type", "TLType_Samples"}});
    // The route takes sample positions as numbers, while the PTSL answer gives them as strings.
    EXPECT_EQ(sel.at("in_time"), "100");
    EXPECT_EQ(sel.at("out_time"), "48000");
    EXPECT_EQ(get("/state").at("selection"), json({{"in", 100}, {"out", 48000}}));
}

TEST_F(Control, BadInputAnswers400WithAnError) {
    // Among the bodies are missing fields, wrong types, a reversed range, a name already taken and
    // unknown names. An error type given as a number is refused too, as is Dialog for a parent
    // although that track exists.
    const std::pair<std::string, std::string> cases[] = {
        {"/selection", R"({"in": 5})"},
        {"/selection", R"({"in": "x", "out": 9})"},
        {"/selection", R"({"in": 9, "out": 5})"},
        {"/selection", "not json"},
        {"/edit_selection", R"({"tracks": ["Nope"]})"},
        {"/open_session", R"({"file": "/nonexistent/session.json"})"},
        {"/new_session", R"({"name": ""})"},
        {"/tracks/add", R"({"name": "Dialog"})"},
        {"/tracks/add", R"({"name": "X", "parent": "Dialog"})"},
        {"/tracks/add", R"({"name": "X", "type": "TT_Bogus"})"},
        {"/tracks/rename", R"({"name": "Nope", "new_name": "X"})"},
        {"/tracks/remove", R"({"name": "Nope"})"},
        {"/fault", R"({"command": "CId_Bogus", "mode": "error", "count": 1})"},
        {"/fault", R"({"command": "CId_GetSessionName", "mode": "explode"})"},
        {"/fault", R"({"command": "CId_GetSessionName", "mode": "delay", "count": 0})"},
        {"/fault", R"({"command": "CId_GetSessionName", "mode": "error", "type": "PT_Bogus"})"},
        {"/fault", R"({"command": "CId_GetSessionName", "mode": "error", "type": 138})"},
        {"/busy", R"({"ms": -1})"},
        {"/busy", R"({})"},
        {"/hang", R"({"ms": "long"})"},
        {"/restart", R"({"keep_registrations": "yes"})"},
    };
    for (const auto& [route, body] : cases) {
        const auto [status, answer] = post(route, body);
        EXPECT_EQ(status, 400) << route << " " << body;
        EXPECT_TRUE(answer.is_object() && answer.contains("error")) << route << " " << body;
    }
    // Nothing half-applied.
    EXPECT_EQ(track_names().size(), 6u);
    const json state = get("/state").at("host");
    EXPECT_TRUE(state.at("faults").empty());
    EXPECT_EQ(state.at("busy_ms"), 0);
    EXPECT_EQ(state.at("hang_ms"), 0);
    // Still 1, so the refused /restart did not restart: one without keep_registrations drops the
    // count to 0.
    EXPECT_EQ(state.at("registrations"), 1);
}

TEST_F(Control, CommandLogKeepsOrderSessionIdsAndBodies) {
    // Starts from an empty log, so that the size and indexes below count just the three sends.
    ok("/commands/clear", json::object());
    send("CId_GetSessionName");
    const std::string body = R"({"location_type":"TLType_Samples"})";
    send("CId_GetTimelineSelection", body);
    // The id was never registered; the call must be logged with it all the same.
    send("CId_GetSessionName", "", "stranger");

    const json log = get("/commands").at("commands");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0],
              json({{"command", "CId_GetSessionName"}, {"session_id", session_id}, {"body", ""}}));
    EXPECT_EQ(log[1].at("command"), "CId_GetTimelineSelection");
    // Compared as text: the log holds the body as a string, not as parsed JSON.
    EXPECT_EQ(log[1].at("body"), body);
    EXPECT_EQ(log[2].at("session_id"), "stranger");

    ok("/commands/clear", json::object());
    EXPECT_TRUE(get("/commands").at("commands").empty());
}

TEST_F(Control, TrackRoutesKeepFoldersTogether) {
    ok("/tracks/add", {{"name", "Choir"}, {"type", "TT_Audio"}, {"parent", "Music"}});
    // Choir lands after Strings, at the end of what Music holds, and not at the end of the whole
    // list.
    EXPECT_EQ(track_names(), (std::vector<std::string>{"Music", "Score", "Stems", "Strings",
                                                       "Choir", "Dialog", "Guide"}));
    ok("/tracks/rename", {{"name", "Stems"}, {"new_name", "Stem Folder"}});
    // Index 3 is Strings, whose parent is named by the folder, so a rename has to reach the
    // children too.
    EXPECT_EQ(tracks()[3].at("parent_folder_name"), "Stem Folder");
    ok("/tracks/remove", {{"name", "Music"}});
    // Removing Music takes its whole subtree along, nested folder included: seven tracks become
    // two.
    EXPECT_EQ(track_names(), (std::vector<std::string>{"Dialog", "Guide"}));

    const auto [status, answer] = post("/fit", "");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer.at("height"), 900); // Dialog alone; Guide is hidden
    EXPECT_EQ(host->session()->tracks[0].height, 900);
}

// A registration belongs to one run of Pro Tools.
TEST_F(Control, RestartServesAgainOnTheSameAddressForNewRegistrations) {
    const std::string before = host->address();
    const auto [status, answer] = post("/restart", "");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(answer.at("address"), before);
    EXPECT_EQ(get("/state").at("host").at("registrations"), 0);
    // The restart ended the old connection. The session id is deliberately left as it was, to show
    // that the new run does not know it.
    connect();
    EXPECT_EQ(failure("CId_GetSessionName", ""), "SDK_SessionIdParseError");
    session_id = register_connection();
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Small Session");

    EXPECT_EQ(post("/restart", R"({"keep_registrations": true})").first, 200);
    connect();
    // Works without registering again, since the id was kept across this restart.
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Small Session");
    EXPECT_EQ(get("/state").at("host").at("registrations"), 1);
}

TEST_F(Control, BindsToLoopbackOnly) {
    Host other(small_session());
    EXPECT_THROW(other.start_control("0.0.0.0:0"), std::runtime_error);
    EXPECT_THROW(other.start("0.0.0.0:0"), std::runtime_error);
    EXPECT_THROW(other.start("192.168.1.20:0"), std::runtime_error);
    // Port 0 lets the system choose, so just the start of the address can be checked. The refused
    // attempts above must leave the same object able to start.
    other.start_control("127.0.0.1:0");
    EXPECT_TRUE(other.control_address().starts_with("127.0.0.1:"));
    other.start("localhost:0");
    EXPECT_TRUE(other.running());
}

// A web page can send requests to a loopback port, but only under a name
// of its own choosing; big bodies are refused before they are read.
TEST_F(Control, RefusesAnotherHostNameAndOversizedBodies) {
    httplib::Client c("http://" + host->control_address());
    // The connection goes to the real loopback address; just the Host header names another
    // machine.
    httplib::Headers rebound{{"Host", "attacker.example:80"}};
    const auto refused = c.Post("/close_session", rebound, "", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    // Closing the session would be a visible effect, so an open one shows that the request was
    // refused before it was carried out.
    EXPECT_TRUE(host->has_session());

    // 2 << 20 is 2,097,152 bytes. Spaces alone are not valid JSON, so a 413 instead of a 400 shows
    // that the size was judged first.
    const auto big = c.Post("/selection", std::string(2 << 20, ' '), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
}

TEST_F(Control, OpensSessionFilesFromItsFolderOnly) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "standin_sessions";
    fs::create_directories(folder / "inner");
    Session reel = small_session();
    // A name other than Small Session, so that the state tells whether the file was really opened.
    reel.name = "Reel 3";
    save_session_file(reel, (folder / "inner" / "reel3.json").string());
    // A valid session outside the folder, so that a refusal cannot come from a missing or broken
    // file.
    save_session_file(reel, (fs::path(::testing::TempDir()) / "outside.json").string());
    host->set_session_folder(folder.string());

    EXPECT_EQ(post("/open_session", R"({"file": "inner/reel3.json"})").first, 200);
    EXPECT_EQ(get("/state").at("name"), "Reel 3");
    // A leading "..", an absolute path, and a path that enters inner first:
    // inner/../../outside.json climbs two levels and ends beside the folder, so looking at the
    // start of the path is not enough.
    const std::vector<std::string> outside = {
        "../outside.json", (fs::path(::testing::TempDir()) / "outside.json").string(),
        "inner/../../outside.json"};
    for (const std::string& file : outside) {
        const auto [status, answer] = post("/open_session", json{{"file", file}}.dump());
        EXPECT_EQ(status, 400) << file;
        // The message is checked as well, because other bad input, such as a file that does not
        // exist, also answers 400.
        EXPECT_TRUE(answer.at("error").get<std::string>().find("outside the session folder") !=
                    std::string::npos)
            << answer;
    }
    fs::remove_all(folder);
    fs::remove(fs::path(::testing::TempDir()) / "outside.json");
}

} // namespace
} // namespace standin::testing
