// The client's envelope rules, checked against a server that answers
// exactly what each case needs.
#include "ptlink/listing.h"
#include "scripted_ptsl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using ptlink::Json;
using ptlink::PTSLClient;
using testing::HasSubstr;
using testing_ptsl::respond;
using testing_ptsl::ScriptedPtsl;

namespace {

// Pins down what the client puts in each request and how it reads each answer. SetUp connects to a
// scripted server, so the first request received is the registration, and a test then swaps in the
// responder or stream it needs. What was sent is read back from the server's record, and what came
// back from the client's return value or exception. Tests that need an unconnected client, or
// their own registration answer, build their own pair instead of using the fixture.
class ClientEnvelope : public testing::Test {
protected:
    // Comes before the client, whose initializer asks for the server's address.
    ScriptedPtsl server;
    PTSLClient client{server.address()};

    void SetUp() override { client.connect(); }

    // Needs at least one request on record, which the registration made in SetUp provides. It
    // returns a copy, so later calls don't change it.
    ptsl::Request last_request() { return server.received().back().request; }
};

} // namespace

TEST_F(ClientEnvelope, RegistersAndCarriesTheHeaderInEveryRequest) {
    // Request 0 is the registration, because SetUp connects before the test body runs.
    const auto registration = server.received().at(0).request;
    EXPECT_EQ(registration.header().command(), ptsl::CId_RegisterConnection);
    EXPECT_EQ(Json::parse(registration.request_body_json()),
              Json::parse(R"({"company_name":"corvella","application_name":"veiloRendavo"})"));
    // No id exists until the registration is answered, so this header carries an empty one. The id
    // from the answer, scripted-1, then goes into the requests that follow.
    EXPECT_EQ(registration.header().session_id(), "");
    EXPECT_EQ(client.session_id(), "scripted-1");

    client.send_command("CId_GetTrackList", Json{{"x", 1}});
    const auto header = last_request().header();
    EXPECT_EQ(header.command(), ptsl::CId_GetTrackList);
    EXPECT_EQ(header.session_id(), "scripted-1");
    EXPECT_EQ(header.version(), 2024);
    EXPECT_EQ(header.version_minor(), 10);
    EXPECT_EQ(header.version_revision(), 0);
    EXPECT_EQ(header.task_id(), "");
    EXPECT_EQ(header.versioned_request_header_json(), "");
}

// The session id stands for this program's registration: it stays in the
// client, never printed.
TEST(ClientConnect, KeepsTheSessionIdToItselfAndPrintsNothing) {
    ScriptedPtsl server;
    PTSLClient client(server.address());
    testing::internal::CaptureStdout();
    client.connect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(client.session_id(), "scripted-1");
}

TEST(ClientConnect, RegistrationWithoutSessionIdLeavesItEmpty) {
    ScriptedPtsl server;
    // Set before connect, so that the registration itself gets the answer without an id. Such an
    // answer is accepted and is no error.
    server.set_responder([](const ptsl::Request&) { return respond("{}"); });
    PTSLClient client(server.address());
    client.connect();
    EXPECT_EQ(client.session_id(), "");
}

TEST(ClientConnect, FailsWhenNothingListensAndWhenRegistrationIsRefused) {
    // Nothing is expected to listen on port 1. Building the client does not fail; the failure
    // shows in connect.
    PTSLClient nobody("127.0.0.1:1");
    EXPECT_THROW(nobody.connect(), ptlink::PtslTransportError);

    ScriptedPtsl server;
    // Here the server does answer, so the refusal is a PtslError that carries the server's own
    // error type.
    server.set_responder([](const ptsl::Request&) {
        return respond("",
                       R"({"errors":[{"command_error_type":"PT_Refused","is_warning":false}]})");
    });
    PTSLClient refused(server.address());
    EXPECT_THAT([&] { refused.connect(); },
                testing::ThrowsMessage<ptlink::PtslError>(HasSubstr("PT_Refused")));
}

TEST_F(ClientEnvelope, EmptyBodiesAreNeverSent) {
    // Three ways to have nothing to say: no body argument, an empty object and nullopt. Each must
    // leave the body text empty rather than send {}.
    client.get_session_name();
    EXPECT_EQ(last_request().request_body_json(), "");
    client.send_command("CId_GetTimelineSelection", Json::object());
    EXPECT_EQ(last_request().request_body_json(), "");
    client.send_command("CId_GetTimelineSelection", std::nullopt);
    EXPECT_EQ(last_request().request_body_json(), "");
}

TEST_F(ClientEnvelope, UnaryCallsCarryATenSecondDeadline) {
    client.get_session_name();
    const auto call = server.received().back();
    // What is left of the deadline when the request arrives: ten seconds less the travel time. The
    // lower bound allows a second for a slow machine, the upper one half a second for rounding.
    const auto left = call.deadline - call.received_at;
    // gRPC rounds the deadline it carries up a little.
    EXPECT_GT(left, 9s);
    EXPECT_LT(left, 10500ms);
}

TEST_F(ClientEnvelope, ErrorDocumentRule) {
    struct Case {
        const char* name;
        std::string errors;
        std::string body;
        std::optional<Json> expected; // absent: the command fails with "PTSL Error: "
    };
    // A document fails the command as soon as one entry is not marked as a warning. An entry
    // without is_warning counts as an error, and a warning ahead of an error does not hide it.
    // With warnings only, or no entries, the body is returned, and an empty body reads as an empty
    // object.
    const std::vector<Case> cases = {
        {"no document", "", R"({"a":1})", Json{{"a", 1}}},
        {"both fields empty", "", "", Json::object()},
        {"empty errors list", R"({"errors":[]})", R"({"a":1})", Json{{"a", 1}}},
        {"no errors key", R"({})", R"({"a":1})", Json{{"a", 1}}},
        {"warnings only",
         R"({"errors":[{"command_error_type":"PT_W","is_warning":true},{"is_warning":true}]})",
         R"({"a":1})", Json{{"a", 1}}},
        {"explicit error", R"({"errors":[{"command_error_type":"PT_E","is_warning":false}]})",
         R"({"a":1})", std::nullopt},
        {"is_warning missing", R"({"errors":[{"command_error_type":"PT_E"}]})", "", std::nullopt},
        {"warning then error",
         R"({"errors":[{"is_warning":true},{"command_error_message":"boom","is_warning":false}]})",
         "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced on each pass; it holds a reference to c, which lives until the pass ends.
        server.set_responder([&](const ptsl::Request&) { return respond(c.body, c.errors); });
        if (c.expected) {
            EXPECT_EQ(client.send_command("CId_GetSessionName"), *c.expected);
        } else {
            try {
                client.send_command("CId_GetSessionName");
                ADD_FAILURE() << "expected a PTSL error";
            } catch (const ptlink::PtslError& e) {
                const std::string what = e.what();
                // rfind with position 0 matches only at the start of the text, so this is a prefix
                // check.
                EXPECT_EQ(what.rfind("PTSL Error: ", 0), 0u) << what;
                // The prefix "PTSL Error: " is 12 characters long; what follows must be the whole
                // error document, still readable as JSON.
                EXPECT_EQ(Json::parse(what.substr(12)), Json::parse(c.errors));
            }
        }
    }
}

// Callers follow Pro Tools' state by the error's type, however it is
// spelled: the first name, a later alias or the number.
TEST_F(ClientEnvelope, TheFirstErrorsTypeIsReadUnderOneName) {
    // Warnings are passed over, so the fourth case yields the second entry's type. A name the
    // client does not know comes through as it is, an unknown number as its digits ("99999"), and
    // a missing type as an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"command_error_type":"PT_HostIsBusy","is_warning":false}])", "PT_HostIsBusy"},
        {R"([{"command_error_type":"CEType_PT_HostIsBusy","is_warning":false}])", "PT_HostIsBusy"},
        {R"([{"command_error_type":106,"is_warning":false}])", "PT_NoOpenedSession"},
        {R"([{"command_error_type":"PT_Info","is_warning":true},)"
         R"({"command_error_type":"SDK_SessionIdParseError"}])",
         "SDK_SessionIdParseError"},
        {R"([{"command_error_type":"PT_SomethingNew","is_warning":false}])", "PT_SomethingNew"},
        {R"([{"command_error_type":99999,"is_warning":false}])", "99999"},
        {R"([{"command_error_message":"no type","is_warning":false}])", ""},
    };
    for (const auto& [errors, type] : cases) {
        SCOPED_TRACE(errors);
        // The cases hold only the list; this wraps it into the document that the client expects.
        server.set_responder(
            [&](const ptsl::Request&) { return respond("", R"({"errors":)" + errors + "}"); });
        try {
            client.send_command("CId_GetSessionName");
            // Reached only if the command returned normally, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << "expected a PTSL error";
        } catch (const ptlink::PtslTransportError&) {
            ADD_FAILURE() << "an answer is no transport failure";
        } catch (const ptlink::PtslError& e) {
            EXPECT_EQ(e.error_type(), type);
        }
    }
}

// The status is Pro Tools' word too: a failure with no error document to
// say why is never taken for an answer.
TEST_F(ClientEnvelope, AFailedStatusFailsWithoutAnErrorDocument) {
    for (const auto status :
         {ptsl::Failed, ptsl::FailedWithBadErrorResponse, ptsl::CompletedWithBadResponse}) {
        SCOPED_TRACE(ptsl::TaskStatus_Name(status));
        server.set_responder([&](const ptsl::Request&) {
            // The body is a good answer and there is no error document, so the status alone can
            // make the call fail.
            auto r = respond(R"({"session_name":"Reel 1"})");
            r.mutable_header()->set_status(status);
            return r;
        });
        EXPECT_THAT([&] { client.get_session_name(); },
                    testing::ThrowsMessage<ptlink::PtslError>(
                        HasSubstr("CId_GetSessionName ended with status")));
    }
}

TEST_F(ClientEnvelope, UnreadableAnswersAndUnknownCommandsFail) {
    // Text that does not parse fails the command whether it stands in the body or, as in the
    // second half, in the error document.
    server.set_responder([](const ptsl::Request&) { return respond("{not json"); });
    EXPECT_THROW(client.send_command("CId_GetSessionName"), ptlink::PtslError);
    server.set_responder([](const ptsl::Request&) { return respond("", "[oops"); });
    EXPECT_THROW(client.send_command("CId_GetSessionName"), ptlink::PtslError);

    // An unknown name must be refused before anything is sent: the count of requests received
    // stays the same.
    const auto before = server.received().size();
    EXPECT_THAT([&] { client.send_command("CId_NoSuchThing"); },
                testing::ThrowsMessage<ptlink::PtslError>(HasSubstr("CId_NoSuchThing")));
    EXPECT_EQ(server.received().size(), before);
}

TEST_F(ClientEnvelope, SessionNameIsEmptyWhenTheAnswerHasNone) {
    server.set_responder(
        [](const ptsl::Request&) { return respond(R"({"session_name":"Reel 3"})"); });
    EXPECT_EQ(client.get_session_name(), "Reel 3");
    // An empty body has no session_name to read, and the result is an empty name instead of an
    // exception.
    server.set_responder([](const ptsl::Request&) { return respond(""); });
    EXPECT_EQ(client.get_session_name(), "");
}

TEST_F(ClientEnvelope, SubscriptionSendsEventDataAsText) {
    client.subscribe_to_events({"EId_SessionOpened", "EId_SessionCreated"});
    const auto request = last_request();
    EXPECT_EQ(request.header().command(), ptsl::CId_SubscribeToEvents);
    // Compared as text, not as parsed JSON, so the order of the keys counts as well, and
    // event_data_json must be the string "{}" rather than an object.
    EXPECT_EQ(request.request_body_json(),
              R"({"events":[{"event_id":"EId_SessionOpened","event_data_json":"{}"},)"
              R"({"event_id":"EId_SessionCreated","event_data_json":"{}"}]})");
}

TEST_F(ClientEnvelope, ListingsAskForEverythingInOneRequest) {
    // Answers by command, because the test uses two listings: tracks get a list of two, everything
    // else an answer that holds no list at all.
    server.set_responder([](const ptsl::Request& r) {
        if (r.header().command() == ptsl::CId_GetTrackList)
            return respond(R"({"track_list":[{"name":"A"},{"name":"B"}]})");
        return respond(R"({"pagination_response":{"total":0}})");
    });
    const auto tracks = ptlink::get_all_tracks(client);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1]["name"], "B");
    // The limit and offset are both 0, and an empty filter list is still written out. The text
    // comparison fixes the order of the keys too.
    EXPECT_EQ(last_request().request_body_json(),
              R"({"track_filter_list":[],"is_filter_list_additive":false,)"
              R"("pagination_request":{"limit":0,"offset":0}})");

    // track_filter with only a name gives a filter that is not inverted.
    ptlink::get_all_tracks(client, {ptlink::track_filter("TLFilter_HasEditSelection")});
    EXPECT_EQ(Json::parse(last_request().request_body_json())["track_filter_list"],
              Json::parse(R"([{"filter":"TLFilter_HasEditSelection","is_inverted":false}])"));

    // The answer has no list of locations, which reads as none rather than as a failure.
    EXPECT_TRUE(ptlink::all_memory_locations(client).empty());
    EXPECT_EQ(last_request().header().command(), ptsl::CId_GetMemoryLocations);
    EXPECT_EQ(last_request().request_body_json(),
              R"({"pagination_request":{"limit":0,"offset":0}})");
}

TEST_F(ClientEnvelope, AcceptsAnswersLargerThanGrpcsDefaultLimit) {
    std::string list = R"({"track_list":[)";
    for (int i = 0; i < 10000; ++i) {
        // Puts the comma before each entry but the first, so the list has no trailing comma and
        // stays valid JSON.
        if (i)
            list += ',';
        list += R"({"name":"Track )" + std::to_string(i) + R"(","padding":")" +
                std::string(600, 'x') + R"("})";
    }
    list += "]}";
    // Makes sure the answer really passes gRPC's default of 4 MiB for a received message. The
    // padding alone is 10000 times 600, or 6000000 bytes, against 4194304.
    ASSERT_GT(list.size(), 4u * 1024 * 1024);
    server.set_responder([&](const ptsl::Request&) { return respond(list); });
    EXPECT_EQ(ptlink::get_all_tracks(client).size(), 10000u);
}

TEST_F(ClientEnvelope, StreamSkipsBlankEventsAndEndsWithTheServer) {
    // Five messages, of which two are empty and one is an empty object; next() must pass over
    // those three and return the other two in order. The final false lets the server end the
    // stream after them, which next() reports as no event.
    server.set_stream({"", "{}",
                       R"({"event":{"event_id":"EId_SessionOpened","event_data_json":"{}"}})", "",
                       R"({"event":{"event_id":"EId_SessionCreated"}})"},
                      false);
    auto stream = client.stream_events();
    const auto first = stream.next();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["event"]["event_id"], "EId_SessionOpened");
    const auto second = stream.next();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["event"]["event_id"], "EId_SessionCreated");
    EXPECT_FALSE(stream.next());

    // The poll is still the newest request, since reading events sends no further ones.
    const auto poll = last_request();
    EXPECT_EQ(poll.header().command(), ptsl::CId_PollEvents);
    EXPECT_EQ(poll.header().session_id(), "scripted-1");
    EXPECT_EQ(poll.request_body_json(), "");
    // The latest possible time point means that no deadline was set. The ten seconds of unary
    // calls would cut off a stream that waits for events.
    EXPECT_EQ(server.received().back().deadline, std::chrono::system_clock::time_point::max());
}

TEST_F(ClientEnvelope, DisconnectEndsCallsInFlight) {
    server.set_stream({}, true);
    // The command is held for 3 seconds, longer than the 2 allowed below, so waiting for its
    // answer cannot pass for a prompt disconnect.
    server.set_responder([](const ptsl::Request&) {
        std::this_thread::sleep_for(3s);
        return respond("{}");
    });
    auto stream = client.stream_events();
    auto reading = std::async(std::launch::async, [&] { return stream.next(); });
    auto calling =
        std::async(std::launch::async, [&] { return client.send_command("CId_GetSessionName"); });
    // The three are the registration, the event poll and the command. Disconnecting before the
    // last two have reached the server would not test calls in flight.
    ASSERT_TRUE(server.wait_for_calls(3));
    const auto started = std::chrono::steady_clock::now();
    client.disconnect();
    EXPECT_THROW(reading.get(), ptlink::PtslTransportError);
    EXPECT_THROW(calling.get(), ptlink::PtslTransportError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // The client stays disconnected: a later command fails and does not connect again by itself.
    EXPECT_THROW(client.send_command("CId_GetSessionName"), ptlink::PtslTransportError);
}

TEST(ClientUnconnected, DisconnectDoesNothingAndCommandsFail) {
    PTSLClient client("127.0.0.1:1");
    // Must not throw, although there is no connection to end.
    client.disconnect();
    EXPECT_THROW(client.send_command("CId_GetSessionName"), ptlink::PtslTransportError);
    EXPECT_THROW(client.stream_events(), ptlink::PtslTransportError);
    EXPECT_THROW(client.get_session_name(), ptlink::PtslTransportError);
}

TEST_F(ClientEnvelope, OneClientServesManyThreads) {
    // Sends each request's number back, so every caller can tell its own answer from another
    // thread's.
    server.set_responder([](const ptsl::Request& r) {
        return respond(Json{{"echo", Json::parse(r.request_body_json())["n"]}}.dump());
    });
    // Atomic because all eight threads may add to it; it is compared only after they have been
    // joined.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Unique across threads, since i stays below 1000: thread 3 in round 7 sends 3007.
                // An answer handed to the wrong caller therefore shows as a mismatch.
                const int n = t * 1000 + i;
                if (client.send_command("CId_GetTrackList", Json{{"n", n}})["echo"] != n)
                    ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
