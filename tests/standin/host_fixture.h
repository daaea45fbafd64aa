// A running stand-in host on ephemeral loopback ports, reached the way a
// peer reaches it: a raw generated PTSL stub and an HTTP client.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ptsl.grpc.pb.h"
#include "ptsl.pb.h"
#include "standin/host.h"

namespace standin::testing {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Long enough never to trip on a loaded machine; only hangs hit it.
inline constexpr auto kPatience = std::chrono::seconds(20);

inline ptsl::CommandId command_id(const std::string& name) {
    ptsl::CommandId id{};
    EXPECT_TRUE(ptsl::CommandId_Parse(name, &id)) << name;
    return id;
}

inline std::string status_name(const ptsl::Response& r) {
    return ptsl::TaskStatus_Name(r.header().status());
}

inline json error_entries(const ptsl::Response& r) {
    if (r.response_error_json().empty())
        return json::array();
    return json::parse(r.response_error_json()).at("errors");
}

// Every error document a peer receives holds Pro Tools' own types only,
// each by its first name; an entry without one holds the type numbered 0.
inline void expect_pro_tools_error_types(const ptsl::Response& r) {
    for (const json& e : error_entries(r)) {
        if (!e.contains("command_error_type"))
            continue;
        const std::string name = e.at("command_error_type");
        ptsl::CommandErrorType type{};
        EXPECT_TRUE(ptsl::CommandErrorType_Parse(name, &type)) << r.response_error_json();
        EXPECT_EQ(name, ptsl::CommandErrorType_Name(type)) << "not the first name";
    }
}

// The type of an error entry as a peer reads it: absent is the type numbered 0.
inline std::string error_type(const json& entry) {
    return entry.value("command_error_type",
                       ptsl::CommandErrorType_Name(ptsl::CommandErrorType(0)));
}

// Music (folder) > Score (stereo), Stems (folder) > Strings; Dialog; Guide
// (hidden). Clips are placed so that selections tell tracks apart.
inline Session small_session() {
    Session s;
    s.name = "Small Session";
    s.start_timecode = "00:59:50:00";
    auto track = [&](std::string name, std::string type, std::string parent = {}) -> Track& {
        Track t;
        t.name = std::move(name);
        t.type = std::move(type);
        t.parent = std::move(parent);
        s.tracks.push_back(std::move(t));
        return s.tracks.back();
    };
    track("Music", "TT_BasicFolder");
    Track& score = track("Score", "TT_Audio", "Music");
    score.channels = 2;
    score.clips = {{"Cue 1", 48000, 144000, false, 480, 960}, {"Cue 2", 200000, 300000, true}};
    track("Stems", "TT_BasicFolder", "Music");
    track("Strings", "TT_Audio", "Stems").clips = {{"Str A", 0, 96000}};
    Track& dialog = track("Dialog", "TT_Audio");
    dialog.comments = "Boom only";
    dialog.clips = {{"Line 1", 500000, 600000}};
    Track& guide = track("Guide", "TT_Audio");
    guide.hidden = true;
    guide.clips = {{"Scene 1", 0, 1000000}};
    // The Edit window entry places the Edit window itself; the others are
    // windows of their own, a plug-in window and an untitled palette among them.
    s.window_configurations = {{1, "Edit Wide", {{"Edit: Small Session", 100, 50, 1200, 800}}},
                               {2,
                                "Mix Full",
                                {{"Edit: Small Session", 0, 0, 900, 500},
                                 {"Mix: Small Session", 0, 520, 900, 400},
                                 {"Score: EQ3 7-Band", 920, 40, 360, 260},
                                 {"", 920, 320, 200, 120}}}};
    s.current_window_configuration = 1;
    return s;
}

class HostTest : public ::testing::Test {
protected:
    // Tests that need another session call restart_with() first thing.
    void SetUp() override { restart_with(small_session()); }

    // std::nullopt starts the host at its start screen.
    void restart_with(std::optional<Session> s) {
        stub.reset();
        channel.reset();
        host = std::make_unique<Host>(std::move(s));
        host->start();
        host->start_control();
        connect();
        session_id = register_connection();
    }

    // A fresh channel to the host's address, as after Pro Tools restarts.
    void connect() {
        grpc::ChannelArguments args;
        args.SetMaxReceiveMessageSize(-1);
        channel =
            grpc::CreateCustomChannel(host->address(), grpc::InsecureChannelCredentials(), args);
        stub = ptsl::PTSL::NewStub(channel);
    }

    std::string register_connection() {
        auto r = send("CId_RegisterConnection",
                      R"({"company_name": "corvella", "application_name": "tests"})", "");
        EXPECT_EQ(status_name(r), "Completed") << r.response_error_json();
        return json::parse(r.response_body_json()).value("session_id", "");
    }

    ptsl::Request request(const std::string& command, const std::string& body,
                          std::optional<std::string> sid = std::nullopt) const {
        ptsl::Request req;
        req.mutable_header()->set_command(command_id(command));
        req.mutable_header()->set_session_id(sid.value_or(session_id));
        req.mutable_header()->set_version(2024);
        req.set_request_body_json(body);
        return req;
    }

    ptsl::Response send_request(const ptsl::Request& req) {
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + kPatience);
        ptsl::Response r;
        const grpc::Status st = stub->SendGrpcRequest(&ctx, req, &r);
        EXPECT_TRUE(st.ok()) << st.error_message();
        expect_pro_tools_error_types(r);
        return r;
    }

    ptsl::Response send(const std::string& command, const std::string& body = "",
                        std::optional<std::string> sid = std::nullopt) {
        return send_request(request(command, body, sid));
    }

    // A command expected to succeed without any error entry; its body.
    json call(const std::string& command, const ojson& body = ojson::object()) {
        auto r = send(command, body.empty() ? "" : body.dump());
        EXPECT_EQ(status_name(r), "Completed") << command << ": " << r.response_error_json();
        EXPECT_EQ(r.response_error_json(), "") << command;
        return r.response_body_json().empty() ? json::object()
                                              : json::parse(r.response_body_json());
    }

    // A command expected to fail; the type of its single error entry.
    std::string failure(const std::string& command, const std::string& body,
                        std::optional<std::string> sid = std::nullopt) {
        auto r = send(command, body, sid);
        EXPECT_EQ(status_name(r), "Failed") << command << " " << body;
        const json errors = error_entries(r);
        EXPECT_EQ(errors.size(), 1u) << r.response_error_json();
        if (errors.empty())
            return {};
        EXPECT_EQ(errors[0].at("is_warning"), false);
        EXPECT_FALSE(errors[0].at("command_error_message").get<std::string>().empty());
        return error_type(errors[0]);
    }

    json tracks(const ojson& filters = ojson::array()) {
        return call("CId_GetTrackList", {{"track_filter_list", filters},
                                         {"is_filter_list_additive", false},
                                         {"pagination_request", {{"limit", 0}, {"offset", 0}}}})
            .at("track_list");
    }

    // Track name -> one attribute of it, as a peer reads it.
    std::map<std::string, std::string> attribute(const std::string& key) {
        std::map<std::string, std::string> out;
        for (const auto& t : tracks())
            out[t.at("name")] = t.at("track_attributes").at(key);
        return out;
    }

    httplib::Client control() const {
        httplib::Client c("http://" + host->control_address());
        c.set_read_timeout(kPatience);
        return c;
    }

    std::unique_ptr<Host> host;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<ptsl::PTSL::Stub> stub;
    std::string session_id;
};

} // namespace standin::testing
