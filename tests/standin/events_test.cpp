// Event subscription and the PollEvents stream.
#include <filesystem>
#include <tuple>

#include "host_fixture.h"

namespace standin::testing {
namespace {

// Drives sessions and tracks through PTSL commands, control routes and direct calls on the host,
// then checks which events reach which connection's stream. subscribe() names the wanted kinds for
// a connection, poll() opens its stream, next() reads one response and event_of() unwraps the
// event inside it. The subscription has to come before the change it should hear, while the stream
// may be opened later, because events wait in a queue. Both subscribe() and poll() act for the
// fixture's own connection unless given another session id.
class Events : public HostTest {
protected:
    // Owns one streaming call. The reader works on the context, so the context is declared first
    // and therefore destroyed last. Finish() may be called once per call, which is why finish()
    // sets a flag that makes the destructor leave the stream alone.
    struct Poll {
        grpc::ClientContext context;
        std::unique_ptr<grpc::ClientReader<ptsl::Response>> reader;
        bool finished = false;

        grpc::Status finish() {
            finished = true;
            return reader->Finish();
        }
        // A stream still open at the end of a test is cancelled and drained.
        ~Poll() {
            if (finished)
                return;
            // Cancelling first makes the reads below come to an end; on a stream the host keeps
            // open they would otherwise block for good.
            context.TryCancel();
            ptsl::Response r;
            while (reader->Read(&r)) {
            }
            reader->Finish();
        }
    };

    // Held by pointer because the running call keeps the address of its context, so a Poll must
    // not move. Returning says nothing about whether the host has seen the call yet.
    std::unique_ptr<Poll> poll(const std::string& command = "CId_PollEvents",
                               std::optional<std::string> sid = std::nullopt) {
        auto p = std::make_unique<Poll>();
        p->reader = stub->SendGrpcStreamingRequest(&p->context, request(command, "", sid));
        return p;
    }

    // The next response, or nullopt once the stream has ended.
    static std::optional<ptsl::Response> next(Poll& p) {
        // Read() blocks and this call has no deadline, so it runs on a second thread where the
        // wait can be limited.
        auto read = std::async(std::launch::async, [&p]() -> std::optional<ptsl::Response> {
            ptsl::Response r;
            if (!p.reader->Read(&r))
                return std::nullopt;
            return r;
        });
        // After a timeout the cancel makes the pending Read() return false, so get() below still
        // returns and the caller sees an ended stream.
        if (read.wait_for(kPatience) != std::future_status::ready) {
            ADD_FAILURE() << "the stream neither delivered nor ended";
            p.context.TryCancel();
        }
        auto r = read.get();
        if (r)
            expect_pro_tools_error_types(*r);
        return r;
    }

    // An ended stream gives a JSON null, on which at() throws, so a test that goes straight to a
    // key fails there instead of reading on.
    static json event_of(const std::optional<ptsl::Response>& r) {
        if (!r)
            return nullptr;
        return json::parse(r->response_body_json()).at("event");
    }

    // Sends one request for the whole list, with "{}" as data so that no kind is narrowed to a
    // track.
    void subscribe(const std::vector<std::string>& ids, std::optional<std::string> sid = {}) {
        json events = json::array();
        for (const auto& id : ids)
            events.push_back({{"event_id", id}, {"event_data_json", "{}"}});
        const auto r = send("CId_SubscribeToEvents", json{{"events", events}}.dump(), sid);
        EXPECT_EQ(status_name(r), "Completed") << r.response_error_json();
    }

    // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not
    // the test that called it.
    void post(const std::string& route, const json& body) {
        const auto res = control().Post(route, body.dump(), "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }
};

// Two connections subscribe to different kinds while the same three requests run. The first should
// hear "Reel 2" opened, the other should hear "Scratch" and then "Again" created.
TEST_F(Events, DeliversOnlySubscribedEventsForSessionsOpenedThroughControl) {
    const std::string other = register_connection();
    subscribe({"EId_SessionOpened"});
    subscribe({"EId_SessionCreated"}, other);
    auto opened = poll();
    auto created = poll("CId_PollEvents", other);

    Session reel = small_session();
    reel.name = "Reel 2";
    const std::string file = ::testing::TempDir() + "standin_events_reel2.json";
    save_session_file(reel, file);
    host->set_session_folder(::testing::TempDir());
    post("/new_session", {{"name", "Scratch"}});
    post("/open_session", {{"file", file}});
    post("/new_session", {{"name", "Again"}});
    std::filesystem::remove(file);

    const json first = event_of(next(*opened));
    EXPECT_EQ(first.at("event_id"), "EId_SessionOpened");
    EXPECT_EQ(json::parse(first.at("event_data_json").get<std::string>()).at("session_name"),
              "Reel 2");
    // In order, with the unsubscribed kind left out.
    EXPECT_EQ(event_of(next(*created)).at("event_id"), "EId_SessionCreated");
    const json second = event_of(next(*created));
    EXPECT_EQ(second.at("event_id"), "EId_SessionCreated");
    EXPECT_EQ(json::parse(second.at("event_data_json").get<std::string>()).at("session_name"),
              "Again");
}

// A script creating, closing and opening sessions over PTSL is heard as one
// doing it at Pro Tools' own screen.
TEST_F(Events, SessionCommandsOverPtslRaiseTheirEvents) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "standin_events_ptsl";
    // Files left by an earlier run that broke off could get in the way of creating "Cue" again, so
    // the folder starts out empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    host->set_session_folder(folder.string());
    subscribe({"EId_SessionOpened", "EId_SessionCreated", "EId_SessionClosed"});
    call("CId_CreateSession", {{"session_name", "Cue"}});
    call("CId_CloseSession", {{"save_on_close", false}});
    call("CId_OpenSession", {{"session_path", "Cue/Cue.ptx"}});
    call("CId_SaveSessionAs", {{"session_name", "Cue v2"}});
    // The stream is opened after the commands, so these events must have been queued at the time
    // they were raised.
    auto p = poll();
    using Heard = std::pair<std::string, std::string>;
    std::vector<Heard> heard;
    for (int i = 0; i < 3; ++i) {
        const json e = event_of(next(*p));
        heard.emplace_back(
            e.at("event_id"),
            json::parse(e.at("event_data_json").get<std::string>()).at("session_name"));
    }
    EXPECT_EQ(heard, (std::vector<Heard>{{"EId_SessionCreated", "Cue"},
                                         {"EId_SessionClosed", "Cue"},
                                         {"EId_SessionOpened", "Cue"}}));
    std::filesystem::remove_all(folder);
}

// Closing the session leaves Pro Tools at its start screen and tells
// whoever listens which session closed.
TEST_F(Events, ClosingAndReopeningAreHeardInOrder) {
    subscribe({"EId_SessionClosed", "EId_SessionOpened"});
    auto p = poll();
    host->set_session_folder(::testing::TempDir());
    Session reel = small_session();
    reel.name = "Reel 2";
    save_session_file(reel, ::testing::TempDir() + "standin_events_reopen.json");
    post("/close_session", json::object());
    // Closing what is already closed tells no one.
    post("/close_session", json::object());
    // The bare file name is looked up in the session folder set above, whereas the first test
    // passes a full path.
    post("/open_session", {{"file", "standin_events_reopen.json"}});
    post("/close_session", json::object());
    std::filesystem::remove(::testing::TempDir() + "standin_events_reopen.json");

    using Heard = std::pair<std::string, std::string>;
    std::vector<Heard> heard;
    for (int i = 0; i < 3; ++i) {
        const json e = event_of(next(*p));
        // Stops at an ended stream, where at() would otherwise throw on the null.
        ASSERT_TRUE(e.is_object());
        heard.emplace_back(
            e.at("event_id"),
            json::parse(e.at("event_data_json").get<std::string>()).at("session_name"));
    }
    EXPECT_EQ(heard, (std::vector<Heard>{{"EId_SessionClosed", "Small Session"},
                                         {"EId_SessionOpened", "Reel 2"},
                                         {"EId_SessionClosed", "Reel 2"}}));
    // Nothing more is queued: a marker event comes next.
    subscribe({"EId_SessionCreated"});
    // A leftover event would come out ahead of this one and fail the comparison, which shows the
    // queue was empty without waiting for a timeout.
    host->new_session("Marker");
    EXPECT_EQ(event_of(next(*p)).at("event_id"), "EId_SessionCreated");
}

// A restarted host knows neither the registration nor what it subscribed
// to; what was queued for it is gone.
TEST_F(Events, RestartForgetsSubscriptionsAndQueues) {
    subscribe({"EId_SessionCreated"});
    host->new_session("Queued Before");
    host->restart();
    // Only the channel is renewed here. The session_id is still the one from before the restart,
    // which is what the next poll needs in order to be refused.
    connect();
    auto stale = poll();
    const auto refused = next(*stale);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(error_entries(*refused).at(0).at("command_error_type"), "SDK_SessionIdParseError");

    // Replacing the fixture's session_id makes the following calls use the new registration by
    // default. Had the old subscription or queue survived, a created event would be read before
    // the opened one.
    session_id = register_connection();
    subscribe({"EId_SessionOpened"});
    auto p = poll();
    host->new_session("Not Subscribed");
    host->open_session(small_session());
    const json e = event_of(next(*p));
    EXPECT_EQ(e.at("event_id"), "EId_SessionOpened");
}

TEST_F(Events, NewPollReplacesTheOlderOne) {
    subscribe({"EId_SessionCreated"});
    auto older = poll();
    // poll() can return before the host has taken the call. Reading an event from the older stream
    // first fixes the order; otherwise the newer one might arrive first and be the one replaced.
    host->new_session("Before");
    ASSERT_TRUE(next(*older).has_value()); // the older stream is established
    auto newer = poll();
    EXPECT_FALSE(next(*older).has_value());
    // Being replaced is a normal end with an OK status, unlike the end caused by stopping the
    // host.
    EXPECT_TRUE(older->finish().ok());

    host->new_session("After");
    EXPECT_EQ(event_of(next(*newer)).at("event_id"), "EId_SessionCreated");
}

TEST_F(Events, StopEndsOpenStreamsWithoutHanging) {
    subscribe({"EId_SessionCreated"});
    auto p = poll();
    host->new_session("Open");
    ASSERT_TRUE(next(*p).has_value()); // the stream is established

    auto stopping = std::async(std::launch::async, [this] { host->stop(); });
    ASSERT_EQ(stopping.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(next(*p).has_value());
    // The stream ends without another response, and its status tells the peer that this was not a
    // regular end.
    EXPECT_FALSE(p->finish().ok());
    EXPECT_FALSE(host->running());
}

// The refusal arrives as one ordinary response, after which the stream ends with an OK status. The
// first case has a valid session but the wrong command, the second the right command but an
// unknown session.
TEST_F(Events, StreamingMethodAnswersOtherCommandsWithAnErrorDocument) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"CId_GetSessionName", session_id, "PT_UnsupportedCommand"},
        {"CId_PollEvents", "not-registered", "SDK_SessionIdParseError"},
    };
    for (const auto& [command, sid, type] : cases) {
        auto p = poll(command, sid);
        const auto r = next(*p);
        ASSERT_TRUE(r.has_value()) << command;
        EXPECT_EQ(status_name(*r), "Failed");
        EXPECT_EQ(error_entries(*r).at(0).at("is_warning"), false);
        EXPECT_EQ(error_entries(*r).at(0).at("command_error_type"), type);
        EXPECT_FALSE(next(*p).has_value());
        EXPECT_TRUE(p->finish().ok());
    }
}

// Mute, solo and record changes from any side are heard by those who
// listen, narrowed to one track where the subscription says so; a later
// session event marks the end of what was queued.
TEST_F(Events, TrackStateChangesAreHeardPerTrackFromEverySide) {
    std::map<std::string, std::string> ids;
    for (const auto& t : tracks())
        ids[t.at("name")] = t.at("id");
    // Empty data and "{}" both leave a subscription open to all tracks, while a track_id narrows
    // it. Here solo is limited to "Dialog", so soloing "Score" must stay unheard.
    const ojson events = {
        {{"event_id", "EId_TrackMuteStateChanged"}, {"event_data_json", ""}},
        {{"event_id", "EId_TrackSoloStateChanged"},
         {"event_data_json", json{{"track_id", ids.at("Dialog")}}.dump()}},
        {{"event_id", "EId_TrackRecordEnabledStateChanged"}, {"event_data_json", "{}"}},
        {{"event_id", "EId_TrackInputMonitorStateChanged"}, {"event_data_json", "{}"}},
        {{"event_id", 2}, {"event_data_json", "{}"}}, // EId_SessionCreated by number
    };
    call("CId_SubscribeToEvents", {{"events", events}});
    call("CId_UnsubscribeFromEvents",
         {{"events", ojson::array({{{"event_id", "EId_TrackRecordEnabledStateChanged"}}})}});

    // One command on two tracks raises one event per track, in the order "Score", "Dialog".
    call("CId_SetTrackMuteState", {{"track_names", {"Score", "Dialog"}}, {"enabled", true}});
    call("CId_SetTrackMuteState", {{"track_names", {"Score"}}, {"enabled", true}}); // no change
    call("CId_SetTrackSoloState", {{"track_names", {"Score", "Dialog"}}, {"enabled", true}});
    call("CId_SetTrackRecordEnableState", {{"track_names", {"Dialog"}}, {"enabled", true}});
    // Changes the session without any command, so the event has to come from the change in state
    // itself.
    host->with_session([](Session& s) { s.tracks[*track_index(s, "Guide")].muted = true; });
    post("/new_session", {{"name", "Marker"}});

    using Heard = std::tuple<std::string, std::string, json>;
    std::vector<Heard> heard;
    auto p = poll();
    for (;;) {
        const json e = event_of(next(*p));
        // The null check ends the loop if the stream breaks off early; the comparison below then
        // shows what was missing.
        if (e.is_null() || e.at("event_id") == "EId_SessionCreated")
            break;
        json data = json::parse(e.at("event_data_json").get<std::string>());
        const std::string name = data.at("track_name");
        // Once id and name are checked and erased, only the state is left, so an unexpected extra
        // key would also fail the comparison.
        EXPECT_EQ(data.at("track_id"), ids.at(name));
        data.erase("track_id");
        data.erase("track_name");
        heard.emplace_back(e.at("event_id"), name, data);
    }
    EXPECT_EQ(heard,
              (std::vector<Heard>{{"EId_TrackMuteStateChanged", "Score", {{"is_muted", true}}},
                                  {"EId_TrackMuteStateChanged", "Dialog", {{"is_muted", true}}},
                                  {"EId_TrackSoloStateChanged", "Dialog", {{"is_soloed", true}}},
                                  {"EId_TrackMuteStateChanged", "Guide", {{"is_muted", true}}}}));

    // The last case names a kind accepted above, but its data parses to an array instead of an
    // object.
    for (const char* bad : {R"({"events": [{"event_id": "EId_TrackVolumeChanged"}]})",
                            R"({"events": [{"event_id": 99}]})",
                            R"({"events": [{"event_id": "EId_TrackMuteStateChanged",
                                            "event_data_json": "[1]"}]})"})
        EXPECT_EQ(failure("CId_SubscribeToEvents", bad), "PT_InvalidParameter") << bad;
}

} // namespace
} // namespace standin::testing
