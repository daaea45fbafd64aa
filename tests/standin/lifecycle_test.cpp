// Pro Tools' own condition as a peer meets it: the start screen, a modal
// dialog that keeps it busy, a host that stopped answering.
#include <condition_variable>
#include <iterator>
#include <mutex>

#include "host_fixture.h"

namespace standin::testing {
namespace {

class Lifecycle : public HostTest {
protected:
    std::pair<int, json> post(const std::string& route, const json& body) {
        auto res = control().Post(route, body.dump(), "application/json");
        if (!res) {
            ADD_FAILURE() << route << ": no answer";
            return {0, nullptr};
        }
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    // A call on its way while the test goes on.
    std::future<std::pair<grpc::Status, ptsl::Response>> send_async(const std::string& command) {
        return std::async(std::launch::async, [this, req = request(command, "")] {
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + kPatience);
            ptsl::Response r;
            const grpc::Status st = stub->SendGrpcRequest(&ctx, req, &r);
            return std::pair{st, r};
        });
    }

    // Waits until the host has logged `n` calls in all.
    void await_logged(size_t n) {
        std::mutex mu;
        std::condition_variable cv;
        const int id = host->add_observer([&] {
            std::lock_guard lock(mu);
            cv.notify_all();
        });
        std::unique_lock lock(mu);
        const bool logged =
            cv.wait_for(lock, kPatience, [&] { return host->commands().size() >= n; });
        lock.unlock();
        host->remove_observer(id);
        ASSERT_TRUE(logged) << "the call never reached the host";
    }
};

TEST_F(Lifecycle, StartScreenAnswersHostCommandsAndRefusesSessionOnes) {
    restart_with(std::nullopt);
    EXPECT_FALSE(host->has_session());
    EXPECT_EQ(session_id.size(), 36u) << "registering needs no session";
    call("CId_GetPTSLVersion");
    call("CId_HostReadyCheck");
    for (const char* command : {"CId_GetSessionName", "CId_GetSessionPath", "CId_GetTrackList"})
        EXPECT_EQ(failure(command, ""), "PT_NoOpenedSession") << command;
    host->open_session(small_session());
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Small Session");
}

// A modal dialog: every command is refused, registering included, and
// every call is still logged.
TEST_F(Lifecycle, BusyRefusesEveryCommandUntilItEnds) {
    const auto [status, answer] = post("/busy", {{"ms", 3'600'000}});
    ASSERT_EQ(status, 200) << answer;
    EXPECT_GT(host->state().at("host").at("busy_ms"), 3'000'000);
    host->clear_commands();
    const std::pair<const char*, std::string> calls[] = {
        {"CId_RegisterConnection", R"({"company_name": "c", "application_name": "a"})"},
        {"CId_GetPTSLVersion", ""},
        {"CId_HostReadyCheck", ""},
        {"CId_GetSessionName", ""},
        {"CId_SetTrackHiddenState", R"({"track_names": ["Dialog"], "enabled": true})"},
        {"CId_CreateSession", ""},
    };
    for (const auto& [command, body] : calls)
        EXPECT_EQ(failure(command, body), "PT_HostIsBusy") << command;
    EXPECT_EQ(host->commands().size(), std::size(calls));
    EXPECT_FALSE(host->session()->tracks[4].hidden) << "a refused call changes nothing";

    EXPECT_EQ(post("/busy", {{"ms", 0}}).first, 200);
    EXPECT_EQ(host->state().at("host").at("busy_ms"), 0);
    call("CId_GetSessionName");

    host->set_busy(std::chrono::hours(1));
    EXPECT_EQ(failure("CId_GetTrackList", ""), "PT_HostIsBusy");
    host->set_busy(std::chrono::milliseconds(0));
    call("CId_GetTrackList");
}

// A Pro Tools that stopped answering: the call arrives, is logged, and
// waits until the hang ends.
TEST_F(Lifecycle, HangHoldsCallsUntilItEnds) {
    const auto [status, answer] = post("/hang", {{"ms", 3'600'000}});
    ASSERT_EQ(status, 200) << answer;
    EXPECT_EQ(host->state().at("host").at("hang_ms"), 3'600'000);
    host->clear_commands();
    auto held = send_async("CId_GetSessionName");
    await_logged(1);
    EXPECT_EQ(host->last_command()->command, "CId_GetSessionName");
    EXPECT_NE(held.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    EXPECT_EQ(post("/hang", {{"ms", 0}}).first, 200);
    ASSERT_EQ(held.wait_for(kPatience), std::future_status::ready);
    const auto [st, r] = held.get();
    ASSERT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(status_name(r), "Completed");
    EXPECT_EQ(json::parse(r.response_body_json()).at("session_name"), "Small Session");
    EXPECT_EQ(host->state().at("host").at("hang_ms"), 0);
}

TEST_F(Lifecycle, StopCutsAHangShort) {
    host->set_hang(std::chrono::hours(1));
    host->clear_commands();
    auto held = send_async("CId_SetTrackHiddenState");
    await_logged(1);
    host->stop();
    ASSERT_EQ(held.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(held.get().first.error_code(), grpc::StatusCode::UNAVAILABLE);
}

// A short hang delays each call by its length and then lets it through.
TEST_F(Lifecycle, HangDelaysEachCallByItsLength) {
    const auto hang = std::chrono::milliseconds(200);
    host->set_hang(hang);
    for (int i = 0; i < 2; ++i) {
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(call("CId_GetSessionSampleRate").at("sample_rate"), "SR_48000");
        EXPECT_GE(std::chrono::steady_clock::now() - began, hang);
    }
}

// A command run as a task: answered Queued with the host's task id, then
// followed through CId_GetTaskStatus on the host clock until its outcome can
// be fetched by sending the command again with that id.
TEST_F(Lifecycle, TaskIsFollowedThroughGetTaskStatusUntilItsOutcomeIsFetched) {
    host->advance_clock(std::chrono::milliseconds(0));
    const auto [code, answer] =
        post("/fault", {{"command", "CId_SelectTracksByName"}, {"mode", "task"}, {"ms", 2000}});
    ASSERT_EQ(code, 200) << answer.dump();
    const std::string body = R"({"track_names": ["Dialog"], "selection_mode": "SM_Replace"})";
    const ptsl::Response queued = send("CId_SelectTracksByName", body);
    EXPECT_EQ(status_name(queued), "Queued");
    EXPECT_EQ(queued.response_body_json(), "");
    const std::string task = queued.header().task_id();
    ASSERT_FALSE(task.empty());
    EXPECT_EQ(queued.header().command(), ptsl::CId_SelectTracksByName);

    auto status = [&] {
        const json b = call("CId_GetTaskStatus", {{"task_id", task}});
        EXPECT_EQ(b.at("task_id"), task);
        return std::pair<std::string, int>{b.at("status"), b.at("progress")};
    };
    auto fetch = [&] {
        ptsl::Request again = request("CId_SelectTracksByName", body);
        again.mutable_header()->set_task_id(task);
        return send_request(again);
    };
    EXPECT_EQ(status(), (std::pair<std::string, int>{"Queued", 0}));
    // The work is done when the task is accepted; fetching it must not redo it.
    host->set_edit_selection({"Score"});
    host->advance_clock(std::chrono::milliseconds(500));
    EXPECT_EQ(status(), (std::pair<std::string, int>{"InProgress", 25}));
    const ptsl::Response early = fetch();
    EXPECT_EQ(status_name(early), "InProgress");
    EXPECT_EQ(early.header().progress(), 25);
    EXPECT_EQ(early.response_body_json(), "");

    host->advance_clock(std::chrono::milliseconds(1500));
    EXPECT_EQ(status(), (std::pair<std::string, int>{"Completed", 100}));
    const ptsl::Response done = fetch();
    EXPECT_EQ(status_name(done), "Completed") << done.response_error_json();
    EXPECT_EQ(done.header().task_id(), task);
    const json list = json::parse(done.response_body_json()).at("track_list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("name"), "Dialog");
    EXPECT_EQ(attribute("is_selected").at("Dialog"), "None");
    EXPECT_EQ(attribute("is_selected").at("Score"), "SetExplicitly");

    // The id fetches nothing for another command; an id of the client's own
    // is only echoed.
    ptsl::Request other = request("CId_GetSessionName", "");
    other.mutable_header()->set_task_id(task);
    EXPECT_EQ(error_type(error_entries(send_request(other)).at(0)), "PT_InvalidTask");
    other.mutable_header()->set_task_id("client-7");
    const ptsl::Response own = send_request(other);
    EXPECT_EQ(status_name(own), "Completed");
    EXPECT_EQ(own.header().task_id(), "client-7");

    // A failed command's task fails, and its outcome is the error document.
    post("/fault", {{"command", "CId_SelectTracksByName"}, {"mode", "task"}, {"ms", 0}});
    const ptsl::Response bad = send("CId_SelectTracksByName", R"({"track_names": ["Nobody"]})");
    ASSERT_EQ(status_name(bad), "Queued");
    EXPECT_EQ(call("CId_GetTaskStatus", {{"task_id", bad.header().task_id()}}).at("status"),
              "Failed");
    ptsl::Request again = request("CId_SelectTracksByName", "");
    again.mutable_header()->set_task_id(bad.header().task_id());
    EXPECT_EQ(error_type(error_entries(send_request(again)).at(0)), "PT_NoTrackFound");

    EXPECT_EQ(failure("CId_GetTaskStatus", R"({"task_id": "no-such-task"})"), "PT_InvalidTask");
    // A new run of Pro Tools knows none of the old run's tasks.
    host->restart();
    connect();
    session_id = register_connection();
    EXPECT_EQ(failure("CId_GetTaskStatus", json{{"task_id", task}}.dump()), "PT_InvalidTask");
}

} // namespace
} // namespace standin::testing
