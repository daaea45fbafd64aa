// The client against the stand-in host over real gRPC: what the program will
// see of Pro Tools.
#include "ptlink/fields.h"
#include "ptlink/listing.h"
#include "ptlink/track_listing.h"
#include "standin/host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace std::chrono_literals;
using ptlink::Json;
using ptlink::PTSLClient;

namespace {

class ClientWithHost : public testing::Test {
protected:
    // Declared before the client, so that the client is destroyed first, while the host still
    // exists.
    standin::Host host{standin::demo_session()};
    std::unique_ptr<PTSLClient> client;

    void SetUp() override {
        host.start();
        client = std::make_unique<PTSLClient>(host.address());
        testing::internal::CaptureStdout();
        client->connect();
        testing::internal::GetCapturedStdout();
    }
};

std::vector<std::string> names(const std::vector<Json>& tracks) {
    std::vector<std::string> out;
    for (const auto& t : tracks)
        out.push_back(t["name"]);
    return out;
}

} // namespace

TEST_F(ClientWithHost, ReadsTheSessionAndItsTracksInOrder) {
    const auto state = host.state();
    EXPECT_EQ(client->get_session_name(), state["name"]);

    const auto tracks = ptlink::get_all_tracks(*client);
    ASSERT_EQ(tracks.size(), state["tracks"].size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        EXPECT_EQ(tracks[i]["name"], state["tracks"][i]["name"]);
    EXPECT_FALSE(ptlink::all_memory_locations(*client).empty());
}

TEST_F(ClientWithHost, EditSelectionFilterListsOnlySelectedTracks) {
    const auto all = names(ptlink::get_all_tracks(*client));
    // Index 4 is used below, so the demo session must hold at least five tracks.
    ASSERT_GE(all.size(), 5u);
    // Selected as 4 then 1, but expected back as 1 then 4: the listing keeps the session's order,
    // not that of the selection.
    host.set_edit_selection({all[4], all[1]});
    const auto selected =
        ptlink::get_all_tracks(*client, {ptlink::track_filter("TLFilter_HasEditSelection")});
    EXPECT_EQ(names(selected), (std::vector<std::string>{all[1], all[4]}));
}

// The track list reader takes from the answer's text what a reading of the
// whole document takes, in both of the forms Pro Tools may write.
TEST_F(ClientWithHost, TrackListReaderAgreesWithTheDocument) {
    const auto all = names(ptlink::get_all_tracks(*client));
    ASSERT_GE(all.size(), 5u);
    host.set_edit_selection({all[0]});
    // Hides two tracks, so that the hidden flag is true somewhere in the comparison below.
    client->send_command("CId_SetTrackHiddenState",
                         Json{{"track_names", {all[0], all[3]}}, {"enabled", true}});
    for (const bool omit : {false, true}) {
        SCOPED_TRACE(omit ? "defaults left out" : "full");
        host.set_omit_defaults(omit);
        // The expected entries are built from the parsed document in the same pass, so both
        // readings see the same host state and the same form of answer.
        std::vector<ptlink::TrackEntry> expected;
        for (const Json& track : ptlink::get_all_tracks(*client))
            expected.push_back(
                {ptlink::text_field(track, "name"), ptlink::text_field(track, "type"),
                 ptlink::text_field(track, "parent_folder_name"),
                 ptlink::attribute_state_set(ptlink::track_attribute(track, "is_hidden")),
                 ptlink::text_field(track, "id")});
        EXPECT_EQ(ptlink::list_tracks(*client), expected);
        // Keeps the agreement from being an empty one: with no hidden track and no track inside a
        // folder, a reader that ignored those fields would pass too.
        EXPECT_TRUE(
            std::any_of(expected.begin(), expected.end(), [](const auto& t) { return t.hidden; }));
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [](const auto& t) { return !t.parent_folder_name.empty(); }));
    }
}

TEST_F(ClientWithHost, HostFaultsReachTheCallerAsTheErrorRuleSays) {
    // A warning lets the command succeed and an error makes it throw. The count of 1 spends each
    // fault on a single call, which is why the last call succeeds again.
    host.add_fault("CId_GetSessionName", standin::FaultMode::Warning, 1);
    EXPECT_FALSE(client->get_session_name().empty());
    host.add_fault("CId_GetSessionName", standin::FaultMode::Error, 1);
    EXPECT_THAT([&] { client->get_session_name(); },
                testing::ThrowsMessage<ptlink::PtslError>(testing::StartsWith("PTSL Error: ")));
    EXPECT_FALSE(client->get_session_name().empty());
}

TEST_F(ClientWithHost, EventsArriveAfterSubscription) {
    client->subscribe_to_events({"EId_SessionOpened", "EId_SessionCreated"});
    auto stream = client->stream_events();
    // next() blocks until an event comes, so it runs on its own thread while this one creates
    // sessions. The stream is declared before the future, whose destructor waits for the task that
    // uses it.
    auto next = std::async(std::launch::async, [&] { return stream.next(); });
    // The poll may reach the host after the session is created; keep
    // creating until the stream hands one over.
    for (int i = 0; i < 100 && next.wait_for(50ms) != std::future_status::ready; ++i)
        host.new_session("Reel " + std::to_string(i));
    // The loop above has already allowed up to 100 times 50 ms, about 5 seconds; this allows 5
    // more for the last event to arrive.
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    const auto event = next.get();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"]["event_id"], "EId_SessionCreated");
    client->disconnect();
}

TEST_F(ClientWithHost, AStoppedHostIsATransportFailure) {
    auto stream = client->stream_events();
    auto reading = std::async(std::launch::async, [&] { return stream.next(); });
    host.stop();
    EXPECT_THROW(client->get_session_name(), ptlink::PtslTransportError);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    // The read was under way when the host stopped, so it may end with no event or with a
    // transport failure. Both are accepted; only an event would be wrong.
    try {
        EXPECT_FALSE(reading.get());
    } catch (const ptlink::PtslTransportError&) {
    }
}
