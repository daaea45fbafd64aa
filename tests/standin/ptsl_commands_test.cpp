// The session commands as a PTSL peer sees them over gRPC.
#include "host_fixture.h"

#include <functional>

namespace standin::testing {
namespace {

using Commands = HostTest;

TEST_F(Commands, RegistrationHandsOutDistinctIdsThatLaterCommandsMustCarry) {
    const std::string other = register_connection();
    EXPECT_NE(other, session_id);
    EXPECT_EQ(session_id.size(), 36u);
    EXPECT_EQ(session_id[8], '-');

    EXPECT_EQ(failure("CId_GetSessionName", "", ""), "PT_SessionIdInvalid");
    EXPECT_EQ(failure("CId_GetSessionName", "", "not-registered"), "PT_SessionIdInvalid");
    for (const auto& sid : {session_id, other})
        EXPECT_EQ(json::parse(send("CId_GetSessionName", "", sid).response_body_json()),
                  json({{"session_name", "Small Session"}}));
}

TEST_F(Commands, ResponseHeaderEchoesTheCommand) {
    const auto r = send("CId_GetSessionSampleRate");
    EXPECT_EQ(ptsl::CommandId_Name(r.header().command()), "CId_GetSessionSampleRate");
    EXPECT_EQ(status_name(r), "Completed");
}

TEST_F(Commands, RejectsUnknownCommandsAndBadBodiesWithAnErrorDocument) {
    struct Case {
        std::string command;
        std::string body;
        std::string type;
    };
    const Case cases[] = {
        {"CId_CreateSession", "", "PT_UnknownCommand"},
        {"CId_PollEvents", "", "PT_InvalidCommand"},
        {"CId_GetTrackList", "{not json", "PT_InvalidParameter"},
        {"CId_GetTrackList", "[1, 2]", "PT_InvalidParameter"},
        {"CId_GetTrackList", R"({"pagination_request": "all"})", "PT_InvalidParameter"},
        {"CId_GetTrackList", R"({"pagination_request": {"limit": -1}})", "PT_InvalidParameter"},
        {"CId_GetTrackList", R"({"track_filter_list": [{"filter": "TLFilter_Bogus"}]})",
         "PT_InvalidParameter"},
        {"CId_SetTrackHiddenState", R"({"track_names": "Dialog", "enabled": true})",
         "PT_InvalidParameter"},
        {"CId_SetTrackHiddenState", R"({"track_names": ["Dialog"], "enabled": 1})",
         "PT_InvalidParameter"},
        {"CId_SelectMemoryLocation", "{}", "PT_InvalidParameter"},
        {"CId_CreateMemoryLocation", R"({"number": "five"})", "PT_InvalidParameter"},
        {"CId_CreateMemoryLocation", R"({"number": 5, "start_time": "12x"})",
         "PT_InvalidParameter"},
        {"CId_GetTimelineSelection", R"({"location_type": "TLType_TimeCode"})",
         "PT_InvalidParameter"},
        {"CId_SubscribeToEvents", R"({"events": [{"event_id": "EId_Bogus"}]})",
         "PT_InvalidParameter"},
        {"CId_RegisterConnection", R"({"company_name": 7})", "PT_InvalidParameter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.command, c.body), c.type) << c.command << " " << c.body;

    // A value beyond the enumeration is still answered, not dropped.
    auto req = request("CId_GetSessionName", "");
    req.mutable_header()->set_command(static_cast<ptsl::CommandId>(ptsl::CommandId_MAX + 1));
    const auto r = send_request(req);
    EXPECT_EQ(status_name(r), "Failed");
    EXPECT_EQ(error_entries(r).at(0).at("command_error_type"), "PT_UnknownCommand");
}

TEST_F(Commands, TrackEntriesUseEnumNamesAndFolderLinks) {
    const json list = tracks();
    ASSERT_EQ(list.size(), 6u);
    const json& score = list[1];
    EXPECT_EQ(score.at("name"), "Score");
    EXPECT_EQ(score.at("type"), "TT_Audio");
    EXPECT_EQ(score.at("format"), "TF_Stereo");
    EXPECT_EQ(score.at("index"), 2);
    EXPECT_EQ(score.at("parent_folder_name"), "Music");
    EXPECT_EQ(score.at("parent_folder_id"), list[0].at("id"));
    EXPECT_EQ(list[0].at("type"), "TT_BasicFolder");
    EXPECT_EQ(list[4].at("format"), "TF_Mono");
    EXPECT_EQ(list[4].at("parent_folder_name"), "");
    EXPECT_EQ(score.at("track_attributes").at("is_muted"), false);
    EXPECT_NE(list[0].at("id"), list[1].at("id"));
}

TEST_F(Commands, HidingFolderHidesMembersAtAnyDepthImplicitly) {
    struct Case {
        std::vector<std::string> hide;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {{},
         {{"Music", "None"},
          {"Score", "None"},
          {"Stems", "None"},
          {"Strings", "None"},
          {"Dialog", "None"},
          {"Guide", "SetExplicitly"}}},
        {{"Music"},
         {{"Music", "SetExplicitly"},
          {"Score", "SetImplicitly"},
          {"Stems", "SetImplicitly"},
          {"Strings", "SetImplicitly"},
          {"Dialog", "None"},
          {"Guide", "SetExplicitly"}}},
        {{"Stems", "Strings"},
         {{"Music", "None"},
          {"Score", "None"},
          {"Stems", "SetExplicitly"},
          {"Strings", "SetExplicitlyAndImplicitly"},
          {"Dialog", "None"},
          {"Guide", "SetExplicitly"}}},
    };
    for (const auto& c : cases) {
        call("CId_SetTrackHiddenState",
             {{"track_names", {"Music", "Stems", "Strings"}}, {"enabled", false}});
        if (!c.hide.empty())
            call("CId_SetTrackHiddenState", {{"track_names", c.hide}, {"enabled", true}});
        EXPECT_EQ(attribute("is_hidden"), c.expected) << ::testing::PrintToString(c.hide);
    }
}

TEST_F(Commands, SetTrackHiddenStateRefusesUnknownNamesWithoutChangingAnything) {
    EXPECT_EQ(failure("CId_SetTrackHiddenState",
                      R"({"track_names": ["Dialog", "Nope"], "enabled": true})"),
              "PT_InvalidParameter");
    EXPECT_EQ(attribute("is_hidden")["Dialog"], "None");
}

TEST_F(Commands, EditSelectionFilterFollowsFoldersAndInversion) {
    host->set_edit_selection({"Stems", "Dialog"});
    auto names = [](const json& list) {
        std::vector<std::string> out;
        for (const auto& t : list)
            out.push_back(t.at("name"));
        return out;
    };
    const ojson selected = {{{"filter", "TLFilter_HasEditSelection"}, {"is_inverted", false}}};
    const ojson unselected = {{{"filter", "TLFilter_HasEditSelection"}, {"is_inverted", true}}};
    EXPECT_EQ(names(tracks(selected)), (std::vector<std::string>{"Stems", "Strings", "Dialog"}));
    EXPECT_EQ(names(tracks(unselected)), (std::vector<std::string>{"Music", "Score", "Guide"}));
    EXPECT_EQ(names(tracks({{{"filter", "TLFilter_All"}}})).size(), 6u);
    const auto selection = attribute("is_selected");
    EXPECT_EQ(selection.at("Stems"), "SetExplicitly");
    EXPECT_EQ(selection.at("Strings"), "SetImplicitly");
    EXPECT_EQ(selection.at("Music"), "None");
}

TEST_F(Commands, PaginationSlicesTheListAndReportsTheTotal) {
    const json page =
        call("CId_GetTrackList", {{"pagination_request", {{"limit", 2}, {"offset", 3}}}});
    ASSERT_EQ(page.at("track_list").size(), 2u);
    EXPECT_EQ(page.at("track_list")[0].at("name"), "Strings");
    EXPECT_EQ(page.at("pagination_response"), json({{"total", 6}, {"limit", 2}, {"offset", 3}}));
}

TEST_F(Commands, TimelineSelectionIsDecimalSampleText) {
    const int64_t beyond_32_bits = 10'000'000'000;
    host->set_selection(1234, beyond_32_bits);
    const json sel = call("CId_GetTimelineSelection", {{"location_type", "TLType_Samples"}});
    EXPECT_EQ(sel.at("in_time"), "1234");
    EXPECT_EQ(sel.at("out_time"), "10000000000");
}

TEST_F(Commands, RatesAreEnumNames) {
    EXPECT_EQ(call("CId_GetSessionSampleRate").at("sample_rate"), "SR_48000");
    EXPECT_EQ(call("CId_GetSessionTimeCodeRate").at("current_setting"), "STCR_Fps24");
}

TEST_F(Commands, SessionCommandsNeedAnOpenSession) {
    host->close_session();
    for (const char* command : {"CId_GetSessionName", "CId_GetTrackList", "CId_GetMemoryLocations",
                                "CId_GetTimelineSelection"})
        EXPECT_EQ(failure(command, ""), "PT_NoOpenedSession") << command;
    host->new_session("Fresh");
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Fresh");
    EXPECT_TRUE(tracks().empty());
}

TEST_F(Commands, TenThousandTrackListFitsInOneAnswer) {
    restart_with(generate_session(10'000, 0));
    const json list = tracks();
    ASSERT_EQ(list.size(), 10'000u);
    EXPECT_EQ(list.back().at("index"), 10'000);
}

// Pro Tools' JSON writer may leave out whatever holds its default; the
// switch makes the stand-in do so, so that clients meet that form too.
TEST_F(Commands, OmitDefaultsLeavesOutWhatHoldsItsDefault) {
    const json full = tracks();
    host->set_omit_defaults(true);
    const json sparse = tracks();
    ASSERT_EQ(full.size(), sparse.size());
    const json& dialog = sparse.at(4);
    EXPECT_EQ(dialog.at("name"), "Dialog");
    EXPECT_FALSE(dialog.contains("parent_folder_name")) << dialog;
    EXPECT_FALSE(dialog.at("track_attributes").contains("is_hidden")) << dialog;
    EXPECT_FALSE(dialog.at("track_attributes").contains("is_muted")) << dialog;
    EXPECT_EQ(dialog.at("track_attributes").at("contains_clips"), true);
    EXPECT_EQ(sparse.at(5).at("track_attributes").at("is_hidden"), "SetExplicitly");
    EXPECT_EQ(sparse.at(1).at("parent_folder_name"), "Music");

    // Error documents too: a refusal carries no is_warning at all.
    auto r = send("CId_CreateSession");
    const json errors = error_entries(r);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].contains("is_warning"));

    host->set_omit_defaults(false);
    EXPECT_EQ(tracks(), full);
}

// The track list is written as text rather than built as a document; it
// must read exactly as the document's own text, in both forms, whatever
// the names hold.
TEST_F(Commands, TrackListTextIsTheDocumentWrittenOut) {
    Session odd = small_session();
    odd.tracks[0].name = "Fx \"A\" \\ 1\t\x01\x1f\x7f";
    odd.tracks[1].parent = odd.tracks[0].name;
    odd.tracks[2].parent = odd.tracks[0].name;
    odd.tracks[4].name = "Dialogue \u00e9\u00df \U0001F3B5 /</";
    odd.tracks[4].color = "#ff0000";
    odd.tracks[4].muted = true;
    restart_with(odd);
    host->set_edit_selection({"Stems"});

    // What protobuf's writer may leave out, from the document itself.
    std::function<void(ojson&, bool)> omit = [&](ojson& value, bool attribute_states) {
        if (value.is_array())
            for (auto& item : value)
                omit(item, false);
        if (!value.is_object())
            return;
        for (auto it = value.begin(); it != value.end();) {
            omit(it.value(), it.key() == "track_attributes");
            const ojson& v = it.value();
            const bool holds_default = v == "" || v == false || v == 0 ||
                                       (v.is_structured() && v.empty()) ||
                                       (attribute_states && v == "None");
            it = holds_default ? value.erase(it) : std::next(it);
        }
    };
    const std::string request = R"({"pagination_request": {"limit": 0, "offset": 0}})";
    const std::string full = send("CId_GetTrackList", request).response_body_json();
    host->set_omit_defaults(true);
    const std::string sparse = send("CId_GetTrackList", request).response_body_json();

    ojson document = ojson::parse(full);
    EXPECT_EQ(full, document.dump());
    EXPECT_EQ(ojson::parse(sparse).dump(), sparse);
    omit(document, false);
    EXPECT_EQ(sparse, document.dump());

    const ojson listed = ojson::parse(full).at("track_list");
    const ojson& entry = listed.at(4);
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "id", "index", "color", "format",
                                              "timebase", "parent_folder_name", "parent_folder_id",
                                              "track_attributes"}));
    EXPECT_EQ(entry.at("name"), odd.tracks[4].name);
    EXPECT_EQ(entry.at("color"), "#ff0000");
    EXPECT_EQ(entry.at("track_attributes").at("is_muted"), true);
    EXPECT_EQ(entry.at("track_attributes").size(), 18u);
    const ojson& folder_member = listed.at(2);
    EXPECT_EQ(folder_member.at("parent_folder_name"), odd.tracks[0].name);
    EXPECT_EQ(folder_member.at("parent_folder_id"), listed[0]["id"]);
    EXPECT_EQ(folder_member.at("track_attributes").at("is_selected"), "SetExplicitly");
    EXPECT_EQ(listed[3]["track_attributes"]["is_selected"], "SetImplicitly");
}

} // namespace
} // namespace standin::testing
