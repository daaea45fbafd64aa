// The session commands as a PTSL peer sees them over gRPC.
#include "host_fixture.h"

#include <filesystem>
#include <functional>

namespace standin::testing {
namespace {

using Commands = HostTest;

TEST_F(Commands, RegistrationHandsOutDistinctIdsThatLaterCommandsMustCarry) {
    const std::string other = register_connection();
    EXPECT_NE(other, session_id);
    EXPECT_EQ(session_id.size(), 36u);
    // 36 characters with a dash at index 8 is the shape of a UUID written as text.
    EXPECT_EQ(session_id[8], '-');

    EXPECT_EQ(failure("CId_GetSessionName", "", ""), "SDK_SessionIdParseError");
    EXPECT_EQ(failure("CId_GetSessionName", "", "not-registered"), "SDK_SessionIdParseError");
    // Registering again does not retire the earlier id: both clients stay served side by side.
    for (const auto& sid : {session_id, other})
        EXPECT_EQ(json::parse(send("CId_GetSessionName", "", sid).response_body_json()),
                  json({{"session_name", "Small Session"}}));
}

// The header echoes the command and carries the host's own PTSL version,
// refusals included.
TEST_F(Commands, ResponseHeaderEchoesTheCommandUnderTheHostsVersion) {
    host->set_ptsl_version(2024, 6, 2);
    for (const auto& [command, status] : {std::pair{"CId_GetSessionSampleRate", "Completed"},
                                          {"CId_UnsubscribeFromEvents", "Failed"}}) {
        // One command that completes and one that is refused, so the header is checked on both
        // paths.
        const auto r = send(command);
        EXPECT_EQ(ptsl::CommandId_Name(r.header().command()), command);
        EXPECT_EQ(status_name(r), status);
        EXPECT_EQ(r.header().version(), 2024);
        EXPECT_EQ(r.header().version_minor(), 6);
        EXPECT_EQ(r.header().version_revision(), 2);
    }
}

TEST_F(Commands, RejectsUnknownCommandsAndBadBodiesWithAnErrorDocument) {
    struct Case {
        std::string command;
        std::string body;
        std::string type;
    };
    // The cases go from missing fields through text that is not JSON, a root that is not an
    // object, fields of the wrong type and unknown enumeration names to tracks that do not exist.
    // Types are strict: 1 is no substitute for true, and a single name is no substitute for a list
    // of names.
    const Case cases[] = {
        {"CId_GetTaskStatus", "", "PT_InvalidParameter"},
        {"CId_UnsubscribeFromEvents", "", "PT_InvalidParameter"},
        {"CId_PollEvents", "", "PT_UnsupportedCommand"},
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
        {"CId_SetTrackHiddenState", R"({"track_names": ["Nope"], "enabled": true})",
         "PT_NoTrackFound"},
        {"CId_CreateMemoryLocation", R"({"number": 5, "track_name": "Nope"})", "PT_NoTrackFound"},
        {"CId_CreateMemoryLocation", R"({"number": 5, "reference": "MLR_Elsewhere"})",
         "PT_InvalidParameter"},
        {"CId_SelectMemoryLocation", "{}", "PT_InvalidParameter"},
        {"CId_CreateMemoryLocation", R"({"number": "five"})", "PT_InvalidParameter"},
        {"CId_CreateMemoryLocation", R"({"number": 5, "start_time": "12x"})",
         "PT_InvalidParameter"},
        {"CId_GetTimelineSelection", R"({"location_type": "TLType_Bogus"})", "PT_InvalidParameter"},
        {"CId_ExportSessionInfoAsText",
         R"({"output_type": "ESI_String", "location_type": "TLType_Bogus"})",
         "PT_InvalidParameter"},
        {"CId_SubscribeToEvents", R"({"events": [{"event_id": "EId_Bogus"}]})",
         "PT_InvalidParameter"},
        {"CId_RegisterConnection", R"({"company_name": 7})", "PT_InvalidParameter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.command, c.body), c.type) << c.command << " " << c.body;

    // Values this host does not serve are still answered, not dropped: one
    // beyond the enumeration, and one of Pro Tools' the envelope does not
    // name (2, importing).
    for (const int command : {ptsl::CommandId_MAX + 1, 2}) {
        auto req = request("CId_GetSessionName", "");
        // Protobuf's open enumerations carry a number without a name over the wire unchanged,
        // which is why the cast value reaches the host and can be compared as a number in the
        // echoed header.
        req.mutable_header()->set_command(static_cast<ptsl::CommandId>(command));
        const auto r = send_request(req);
        EXPECT_EQ(status_name(r), "Failed");
        EXPECT_EQ(r.header().command(), command);
        EXPECT_EQ(error_entries(r).at(0).at("command_error_type"), "PT_UnsupportedCommand");
    }
    // A header left at its default carries the wire's zero: creating a
    // session, which wants a name.
    auto req = request("CId_GetSessionName", "");
    req.mutable_header()->clear_command();
    EXPECT_EQ(error_entries(send_request(req)).at(0).at("command_error_type"),
              "PT_InvalidParameter");
    // After all those refusals the host still serves the same session under the same id.
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Small Session");
}

TEST_F(Commands, TrackEntriesUseEnumNamesAndFolderLinks) {
    const json list = tracks();
    ASSERT_EQ(list.size(), 6u);
    const json& score = list[1];
    EXPECT_EQ(score.at("name"), "Score");
    EXPECT_EQ(score.at("type"), "TT_Audio");
    EXPECT_EQ(score.at("format"), "TF_Stereo");
    // Indexes count from 1, so the second entry has index 2, while positions in the JSON list
    // count from 0.
    EXPECT_EQ(score.at("index"), 2);
    EXPECT_EQ(score.at("parent_folder_name"), "Music");
    // A member points to its folder twice, by name and by id, and the id must be the one the
    // folder's own entry carries.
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
    // Guide is hidden from the start and stays SetExplicitly throughout. Hiding Music reaches
    // Strings two levels down, through Stems. When Stems and Strings are both hidden, Strings has
    // its own flag and its folder's, hence SetExplicitlyAndImplicitly, while Music above them is
    // untouched: hiding passes down, not up.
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
        // Hidden states carry over from one case to the next, so the tracks that the cases hide
        // are shown again first.
        call("CId_SetTrackHiddenState",
             {{"track_names", {"Music", "Stems", "Strings"}}, {"enabled", false}});
        if (!c.hide.empty())
            call("CId_SetTrackHiddenState", {{"track_names", c.hide}, {"enabled", true}});
        EXPECT_EQ(attribute("is_hidden"), c.expected) << ::testing::PrintToString(c.hide);
    }
}

TEST_F(Commands, SetTrackHiddenStateRefusesUnknownNamesWithoutChangingAnything) {
    // Dialog is valid and comes first, so a host that applied names one by one would already have
    // hidden it when it met the unknown one. Names must all be resolved before anything is
    // written.
    EXPECT_EQ(failure("CId_SetTrackHiddenState",
                      R"({"track_names": ["Dialog", "Nope"], "enabled": true})"),
              "PT_NoTrackFound");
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
    // Strings was not selected itself but lies in Stems, so it passes the filter too, and the
    // result follows track order. The inverted filter gives the exact complement: three tracks
    // here and three below make the six.
    EXPECT_EQ(names(tracks(selected)), (std::vector<std::string>{"Stems", "Strings", "Dialog"}));
    EXPECT_EQ(names(tracks(unselected)), (std::vector<std::string>{"Music", "Score", "Guide"}));
    EXPECT_EQ(names(tracks({{{"filter", "TLFilter_All"}}})).size(), 6u);
    const auto selection = attribute("is_selected");
    EXPECT_EQ(selection.at("Stems"), "SetExplicitly");
    EXPECT_EQ(selection.at("Strings"), "SetImplicitly");
    EXPECT_EQ(selection.at("Music"), "None");
}

// Small Session with each state somewhere: Stems (and so Strings) edit
// selected, Score inactive, Music hidden (and so its members), Dialog muted;
// Guide is hidden on its own.
TEST_F(Commands, TrackListFiltersAnswerFromTheModelByAnyOfTheirNames) {
    host->set_edit_selection({"Stems"});
    // Only the flags of the tracks themselves are set here; what folder members inherit is worked
    // out by the host when it answers.
    host->with_session([](Session& s) {
        s.tracks[1].inactive = true;
        s.tracks[0].hidden = true;
        s.tracks[4].muted = true;
    });
    using Names = std::vector<std::string>;
    // When additive is true a track passes if any filter matches it; when false it must match each
    // of them.
    struct Case {
        ojson filters;
        bool additive;
        Names expected;
    };
    // Builds a list with one filter. The explicit array keeps the nested braces from being read as
    // an object.
    auto one = [](const char* name, bool inverted = false) {
        return ojson::array({{{"filter", name}, {"is_inverted", inverted}}});
    };
    const Names all = {"Music", "Score", "Stems", "Strings", "Dialog", "Guide"};
    // Results come in track order, not in filter order. Hidden with WithClipsOnMainPlaylist, not
    // additive, keeps what {Music, Score, Stems, Strings, Guide} and {Score, Strings, Dialog,
    // Guide} share: Score, Strings and Guide. Inverted Hidden gives Dialog alone, and adding
    // Selected joins Stems and Strings to it. Inversion applies to its own filter before the
    // filters are combined.
    const Case cases[] = {
        {ojson::array(), false, all},
        {one("All"), false, all},
        {one("TLFilter_All"), false, all},
        {one("All", true), false, {}},
        {one("Selected"), false, {"Stems", "Strings"}},
        {one("TLFilter_Selected"), false, {"Stems", "Strings"}},
        {one("SelectedExplicitly"), false, {"Stems"}},
        {one("SelectedImplicitly"), false, {"Strings"}},
        {one("TLFilter_HasEditSelection"), false, {"Stems", "Strings"}},
        {one("TLFilter_HasEditSelectionExplicitly"), false, {"Stems"}},
        {one("TLFilter_HasEditSelectionImplicitly"), false, {"Strings"}},
        {one("WithClipsOnMainPlaylist"), false, {"Score", "Strings", "Dialog", "Guide"}},
        {one("Inactive"), false, {"Score"}},
        {one("InactiveExplicitly"), false, {"Score"}},
        {one("InactiveImplicitly"), false, {}},
        {one("Hidden"), false, {"Music", "Score", "Stems", "Strings", "Guide"}},
        {one("TLFilter_Hidden", true), false, {"Dialog"}},
        {one("HiddenExplicitly"), false, {"Music", "Guide"}},
        {one("HiddenImplicitly"), false, {"Score", "Stems", "Strings"}},
        {one("Muted"), false, {"Dialog"}},
        {one("TLFilter_Muted"), false, {"Dialog"}},
        // States the entries report the same for every track but folders.
        {one("Locked"), false, {}},
        {one("TLFilter_Locked", true), false, all},
        {one("Frozen"), false, {}},
        {one("Open"), false, {"Music", "Stems"}},
        {one("TLFilter_Online"), false, all},
        {one("Online", true), false, {}},
        // Protobuf's JSON reader takes an enumeration's number too.
        {ojson::array({{{"filter", 14}}}), false, {"Dialog"}},
        {{{{"filter", "Muted"}}, {{"filter", "HiddenExplicitly"}}},
         true,
         {"Music", "Dialog", "Guide"}},
        {{{{"filter", "Hidden"}}, {{"filter", "WithClipsOnMainPlaylist"}}},
         false,
         {"Score", "Strings", "Guide"}},
        {{{{"filter", "Hidden"}, {"is_inverted", true}}, {{"filter", "Selected"}}},
         true,
         {
             "Stems",
             "Strings",
             "Dialog",
         }},
    };
    for (const auto& c : cases) {
        const json answer = call("CId_GetTrackList", {{"track_filter_list", c.filters},
                                                      {"is_filter_list_additive", c.additive}});
        Names names;
        for (const auto& t : answer.at("track_list"))
            names.push_back(t.at("name"));
        EXPECT_EQ(names, c.expected) << c.filters.dump() << (c.additive ? " additive" : "");
        // The total counts the tracks that passed the filters, not those in the session.
        EXPECT_EQ(answer.at("pagination_response").at("total"), c.expected.size());
    }
}

// What the model does not hold is refused by name rather than guessed.
TEST_F(Commands, TrackListFiltersTheModelCannotAnswerAreRefusedByName) {
    // Covers a filter the model has no data for, under both its names, the enumeration's unknown
    // value and a name that does not exist. All of them must fail, since an empty or full list
    // would look like a real answer.
    for (const char* name :
         {"WithAutomationOnMainPlaylist", "TLFilter_WithAutomationOnMainPlaylist",
          "TLFilter_Unknown", "TLFilter_Bogus"}) {
        const auto r =
            send("CId_GetTrackList",
                 ojson{{"track_filter_list", ojson::array({{{"filter", name}}})}}.dump());
        EXPECT_EQ(status_name(r), "Failed") << name;
        const json errors = error_entries(r);
        ASSERT_EQ(errors.size(), 1u) << name;
        EXPECT_EQ(errors[0].at("command_error_type"), "PT_InvalidParameter");
        // The name must appear as the client sent it. The long form contains the short one, so a
        // message that always used the short form would fail on the long case.
        EXPECT_NE(errors[0].at("command_error_message").get<std::string>().find(name),
                  std::string::npos)
            << errors[0];
    }
}

TEST_F(Commands, PaginationSlicesTheListAndReportsTheTotal) {
    const json page =
        call("CId_GetTrackList", {{"pagination_request", {{"limit", 2}, {"offset", 3}}}});
    // Offset 3 skips Music, Score and Stems, so the page holds Strings and Dialog. The total stays
    // 6 whatever the page size.
    ASSERT_EQ(page.at("track_list").size(), 2u);
    EXPECT_EQ(page.at("track_list")[0].at("name"), "Strings");
    EXPECT_EQ(page.at("pagination_response"), json({{"total", 6}, {"limit", 2}, {"offset", 3}}));
}

TEST_F(Commands, PaginationCountsTheFilteredTracks) {
    // Selecting the folder Music brings in Score, Stems and Strings, so five of the six tracks
    // pass the filter.
    host->set_edit_selection({"Music", "Dialog"});
    struct Case {
        int limit;
        int offset;
        std::vector<std::string> names;
    };
    // Selected: Music, Score, Stems, Strings, Dialog.
    const Case cases[] = {
        {0, 0, {"Music", "Score", "Stems", "Strings", "Dialog"}},
        {2, 0, {"Music", "Score"}},
        {2, 4, {"Dialog"}},
        {0, 3, {"Strings", "Dialog"}},
        {3, 9, {}},
    };
    // Filtering comes before slicing. With no limit and offset 3 the page ends at Dialog; slicing
    // the unfiltered list would have let Guide in. Offset 9 is past the end and gives an empty
    // page that still reports the total of 5.
    for (const auto& c : cases) {
        const json page =
            call("CId_GetTrackList",
                 {{"track_filter_list", ojson::array({{{"filter", "Selected"}}})},
                  {"pagination_request", {{"limit", c.limit}, {"offset", c.offset}}}});
        std::vector<std::string> names;
        for (const auto& t : page.at("track_list"))
            names.push_back(t.at("name"));
        EXPECT_EQ(names, c.names) << c.limit << "/" << c.offset;
        EXPECT_EQ(page.at("pagination_response"),
                  json({{"total", 5}, {"limit", c.limit}, {"offset", c.offset}}));
    }
}

// SetTrackHiddenState's kin: one shape, each its own attribute, all or none.
TEST_F(Commands, TrackStateCommandsSetTheirAttributeOnly) {
    // These three attributes are plain booleans for each track. The inactive state is tested apart
    // below because it is answered with a state word and passes down from folders.
    const std::pair<const char*, const char*> commands[] = {
        {"CId_SetTrackMuteState", "is_muted"},
        {"CId_SetTrackSoloState", "is_soloed"},
        {"CId_SetTrackRecordEnableState", "is_record_enabled"},
    };
    // Reads one boolean attribute of every track into a map by name, so that two moments can be
    // compared as a whole.
    auto flags = [&](const char* key) {
        std::map<std::string, bool> out;
        for (const auto& t : tracks())
            out[t.at("name")] = t.at("track_attributes").at(key);
        return out;
    };
    for (const auto& [command, key] : commands) {
        SCOPED_TRACE(command);
        call(command, {{"track_names", {"Dialog", "Score"}}, {"enabled", true}});
        // Kept for the comparison after the refused call. It is not const because a map's
        // operator[] may insert.
        auto on = flags(key);
        EXPECT_TRUE(on["Dialog"] && on["Score"] && !on["Strings"]);
        // Strings exists and comes before the unknown name, so the unchanged map proves that the
        // list is applied as a whole or not at all.
        EXPECT_EQ(failure(command, R"({"track_names": ["Strings", "Nope"], "enabled": true})"),
                  "PT_NoTrackFound");
        EXPECT_EQ(flags(key), on);
        // Disabling Score alone also shows that a command touches just the tracks it names, not
        // the earlier list.
        call(command, {{"track_names", {"Score"}}, {"enabled", false}});
        EXPECT_FALSE(flags(key)["Score"]);
        EXPECT_EQ(attribute("is_hidden").at("Dialog"), "None");
    }
    // Strings lies in Stems, which lies in Music, so its SetImplicitly shows the state passing
    // through two levels.
    call("CId_SetTrackInactiveState", {{"track_names", {"Music"}}, {"enabled", true}});
    const auto inactive = attribute("is_inactive");
    EXPECT_EQ(inactive.at("Music"), "SetExplicitly");
    EXPECT_EQ(inactive.at("Strings"), "SetImplicitly");
    EXPECT_EQ(inactive.at("Dialog"), "None");
}

TEST_F(Commands, SelectTracksByNameReplacesAddsOrSubtractsAndListsTheSelection) {
    auto selected = [](const json& answer) {
        std::vector<std::string> names;
        for (const auto& t : answer.at("track_list"))
            names.push_back(t.at("name"));
        return names;
    };
    using Names = std::vector<std::string>;
    // The steps build on one another: each starts from the selection the one before it left.
    // Adding Stems to Dialog gives Stems, Strings and Dialog, because Strings follows its folder
    // and the list keeps track order; subtracting Dialog then leaves Stems and Strings. Reordering
    // or removing a step changes what the later ones should expect.
    const std::pair<ojson, Names> steps[] = {
        {{{"track_names", {"Dialog"}}}, {"Dialog"}},
        {{{"track_names", {"Stems"}}, {"selection_mode", "SM_Add"}},
         {"Stems", "Strings", "Dialog"}},
        {{{"track_names", {"Dialog"}}, {"selection_mode", "SM_Subtract"}}, {"Stems", "Strings"}},
        {{{"track_names", {"Guide", "Score"}}, {"selection_mode", "SM_Replace"}},
         {"Score", "Guide"}},
        // A client's default mode replaces.
        {{{"track_names", {"Dialog"}}, {"selection_mode", "SM_Unknown"}}, {"Dialog"}},
        {{{"track_names", ojson::array()}}, {}},
    };
    for (const auto& [body, expected] : steps) {
        const json answer = call("CId_SelectTracksByName", body);
        EXPECT_EQ(selected(answer), expected) << body;
        EXPECT_EQ(answer.at("pagination_response").at("total"), expected.size());
        // Asks again through the track list filter, so the command's own answer cannot differ from
        // the state it left.
        EXPECT_EQ(selected(call("CId_GetTrackList",
                                {{"track_filter_list", ojson::array({{{"filter", "Selected"}}})}})),
                  expected);
    }
    EXPECT_EQ(failure("CId_SelectTracksByName", R"({"track_names": ["Score", "Nope"]})"),
              "PT_NoTrackFound");
    // The last step cleared the selection, so a Score picked up from the refused list would show
    // here.
    EXPECT_EQ(attribute("is_selected").at("Score"), "None");
}

TEST_F(Commands, RenameTargetTrackRenamesByIdAndMembersFollow) {
    const json list = tracks();
    // The id identifies the track across renames, which is why the same variable serves after the
    // name has changed.
    const std::string music = list[0].at("id");
    call("CId_RenameTargetTrack", {{"track_id", music}, {"new_name", "Score Folder"}});
    const json renamed = tracks();
    EXPECT_EQ(renamed[0].at("name"), "Score Folder");
    EXPECT_EQ(renamed[0].at("id"), music);
    // Members name their folder in their entries, so a rename has to reach them as well, or the
    // link by name would point at nothing.
    EXPECT_EQ(renamed[1].at("parent_folder_name"), "Score Folder");
    // Dialog is the name of another track in the session, so this rename would leave two tracks
    // with one name.
    EXPECT_EQ(
        failure("CId_RenameTargetTrack", ojson{{"track_id", music}, {"new_name", "Dialog"}}.dump()),
        "PT_InvalidParameter");
    EXPECT_EQ(failure("CId_RenameTargetTrack", ojson{{"track_id", music}, {"new_name", ""}}.dump()),
              "PT_InvalidParameter");
    EXPECT_EQ(failure("CId_RenameTargetTrack", R"({"track_id": "nope", "new_name": "X"})"),
              "PT_NoTrackFound");
    // Comparing the whole list with the one taken after the first rename shows that no refused
    // rename altered a track.
    EXPECT_EQ(tracks(), renamed);
}

// Names and places as Pro Tools gives them: numbered default names, after
// the last selected track, inside the folder of the track they go next to.
TEST_F(Commands, CreateNewTracksNamesAndPlacesThemAsProToolsDoes) {
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& t : tracks())
            out.push_back(t.at("name"));
        return out;
    };
    using Names = std::vector<std::string>;
    const json made = call("CId_CreateNewTracks", {{"number_of_tracks", 2},
                                                   {"track_name", ""},
                                                   {"track_format", "TF_Stereo"},
                                                   {"track_type", "TT_Audio"},
                                                   {"track_timebase", "TTB_Samples"},
                                                   {"insertion_point_position", "TIPoint_Unknown"},
                                                   {"insertion_point_track_name", ""}});
    // No name was given, so the default comes from the track type with a running number.
    EXPECT_EQ(made.at("created_track_names"), json({"Audio 1", "Audio 2"}));
    EXPECT_EQ(made.at("number_of_tracks"), 2);
    EXPECT_EQ(names(), (Names{"Music", "Score", "Stems", "Strings", "Dialog", "Guide", "Audio 1",
                              "Audio 2"}));
    EXPECT_EQ(tracks()[6].at("format"), "TF_Stereo");
    EXPECT_EQ(tracks()[6].at("id"), made.at("created_track_ids")[0]);

    // With Score selected, a track without an insertion point goes right after it and into its
    // folder, Music. Creating tracks does not move the selection, so this also steers the last
    // creation below.
    host->set_edit_selection({"Score"});
    call("CId_CreateNewTracks", {{"number_of_tracks", 1}, {"track_type", "TT_Aux"}});
    // Dialog is taken, so the new track becomes Dialog.1. Placed before Strings, it joins the
    // folder of Strings, which is Stems.
    call("CId_CreateNewTracks", {{"number_of_tracks", 1},
                                 {"track_name", "Dialog"},
                                 {"insertion_point_position", "TIPoint_Before"},
                                 {"insertion_point_track_name", "Strings"}});
    // This body gives no number of tracks, and one track is made, outside any folder at the top of
    // the list.
    call("CId_CreateNewTracks",
         {{"track_name", "Print"}, {"insertion_point_position", "TIPoint_First"}});
    // Audio 1 and Audio 2 exist, so numbering goes on at 3. Score is still the last selected
    // track, which puts the new pair directly after it and ahead of Aux 1, although Aux 1 was
    // created earlier.
    call("CId_CreateNewTracks", {{"number_of_tracks", 2}, {"track_name", "Audio"}});
    EXPECT_EQ(names(), (Names{"Print", "Music", "Score", "Audio 3", "Audio 4", "Aux 1", "Stems",
                              "Dialog.1", "Strings", "Dialog", "Guide", "Audio 1", "Audio 2"}));
    const json list = tracks();
    // Positions 5, 7 and 0 are Aux 1, Dialog.1 and Print: one track placed by selection, one by a
    // named neighbour and one at the top.
    EXPECT_EQ(list[5].at("parent_folder_name"), "Music");
    EXPECT_EQ(list[5].at("type"), "TT_Aux");
    EXPECT_EQ(list[7].at("parent_folder_name"), "Stems");
    EXPECT_EQ(list[0].at("parent_folder_name"), "");
    EXPECT_EQ(failure("CId_CreateNewTracks", R"({"insertion_point_position": "TIPoint_After",
                                                  "insertion_point_track_name": "Nope"})"),
              "PT_NoTrackFound");
    EXPECT_EQ(failure("CId_CreateNewTracks", R"({"track_type": "TT_Bogus"})"),
              "PT_InvalidParameter");
}

TEST_F(Commands, SetTimelineSelectionTakesSamplesAndABareInIsACursor) {
    call("CId_SetTimelineSelection", {{"in_time", "48000"}, {"out_time", "96000"}});
    EXPECT_EQ(call("CId_GetTimelineSelection"),
              json({{"in_time", "48000"}, {"out_time", "96000"}}));
    // Moves only the in point; the out point follows it, which collapses the selection to a cursor
    // at 1000 instead of keeping the old 96000.
    call("CId_SetTimelineSelection", {{"in_time", "1000"}, {"out_time", ""}});
    EXPECT_EQ(call("CId_GetTimelineSelection"), json({{"in_time", "1000"}, {"out_time", "1000"}}));
    // An out point before the in point is refused rather than swapped, and the cursor at 1000
    // stays.
    EXPECT_EQ(failure("CId_SetTimelineSelection", R"({"in_time": "9", "out_time": "8"})"),
              "PT_InvalidParameter");
    EXPECT_EQ(call("CId_GetTimelineSelection"), json({{"in_time", "1000"}, {"out_time", "1000"}}));
}

// Through the session's rates and start timecode, in the type asked for.
TEST_F(Commands, TimelineSelectionInEveryTimeTypeTheCountersOffer) {
    host->set_selection(98000, 98000); // 2.0417 s at 48 kHz; the start is 00:59:50:00
    // A frame is 48000 / 24 = 2000 samples, so 98000 is frame 49, or 2 s and 1 frame past the
    // start. In feet that is 3 x 16 + 1, hence 3+01. A beat is 24000 samples and 960 ticks: 4
    // beats and 2000 samples make 3840 + 80 = 3920 ticks, which is bar 2, beat 1, tick 80. Minutes
    // and seconds cut 2.041667 to 2.041, while the seconds form rounds to six places.
    const std::pair<const char*, const char*> cases[] = {
        {"TLType_Samples", "98000"},     {"TLType_TimeCode", "00:59:52:01"},
        {"TLType_Frames", "49"},         {"TLType_MinSecs", "0:02.041"},
        {"TLType_Seconds", "2.041667"},  {"TLType_FeetFrames", "3+01"},
        {"TLType_BarsBeats", "2|1|080"}, {"TLType_Ticks", "3920"},
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(call("CId_GetTimelineSelection", {{"location_type", type}}).at("in_time"),
                  expected)
            << type;

    // Drop frames: the minute's ;00 and ;01 do not exist.
    host->with_session([](Session& s) {
        s.timecode_rate = "STCR_Fps2997Drop";
        s.start_timecode = "00:00:00;00";
    });
    // A 29.97 frame lasts 1601.6 samples. 2,880,000 samples are exactly 60 s but only 1798.2
    // frames, so the count still reads 59;28. 2,882,880 samples are frame 1800, the first of the
    // new minute, where two numbers are skipped and the label becomes 00:01:00;02.
    host->set_selection(2'880'000, 2'882'880);
    EXPECT_EQ(call("CId_GetTimelineSelection", {{"location_type", "TLType_TimeCode"}}),
              json({{"in_time", "00:00:59;28"}, {"out_time", "00:01:00;02"}}));
}

TEST_F(Commands, TimelineSelectionIsDecimalSampleText) {
    // Ten billion is above 4,294,967,295, the largest unsigned 32-bit value, so a narrower type
    // anywhere on the way would change the digits.
    const int64_t beyond_32_bits = 10'000'000'000;
    host->set_selection(1234, beyond_32_bits);
    const json sel = call("CId_GetTimelineSelection", {{"location_type", "TLType_Samples"}});
    EXPECT_EQ(sel.at("in_time"), "1234");
    EXPECT_EQ(sel.at("out_time"), "10000000000");
}

// The body names no time type: each text's form gives it. The session
// starts at 00:59:50:00, 24 fps, 48 kHz.
TEST_F(Commands, SetTimelineSelectionReadsEveryFormTheCountersWrite) {
    // The in and out fields are documents rather than strings so that a case can also send plain
    // JSON numbers.
    struct Case {
        ojson in;
        ojson out;
        const char* in_samples;
        const char* out_samples;
    };
    // The two ends may use different forms. 00:59:54:12 is 4.5 s in, or 216000. A bar is 96000
    // samples, so 3|1, with its ticks left out, is 192000. A decimal point means seconds, so 2.25
    // is 108000, while a bare whole number means samples. 3+00 is 48 frames, or 2 s, which is
    // 96000.
    const Case cases[] = {
        {"00:59:52:00", "00:59:54:12", "96000", "216000"},
        {"2|1|000", "3|1", "96000", "192000"},
        {"0:01.5", "2.25", "72000", "108000"},
        {"3+00", "96000", "96000", "96000"},
        {48000, 96000, "48000", "96000"},
    };
    for (const auto& c : cases) {
        call("CId_SetTimelineSelection", {{"in_time", c.in}, {"out_time", c.out}});
        EXPECT_EQ(call("CId_GetTimelineSelection", {{"location_type", "TLType_Samples"}}),
                  json({{"in_time", c.in_samples}, {"out_time", c.out_samples}}))
            << c.in.dump();
    }
}

// The message names the field, the text and what is wrong with it; nothing
// changes.
TEST_F(Commands, TimesThatDoNotReadAreRefusedNamingFieldAndText) {
    // Sets a selection and one location as the state that the refused commands must leave alone;
    // the checks at the end read both back.
    host->set_selection(1000, 2000);
    call("CId_CreateMemoryLocation", {{"number", 4}, {"start_time", "0"}});
    struct Case {
        const char* command;
        ojson body;
        const char* field;
        std::string text;
        const char* why;
    };
    const std::string too_long(40, '1');
    // Each case breaks one rule. 00:59:49:00 is well formed but lies a second before the session
    // starts. Beats count from 1, so beat 0 is out of range; frames count from 0, so at 24 fps the
    // last one is 23 and 24 is refused. The limits on frames and beats follow from the session's
    // rate and metre, not from the text alone.
    const Case cases[] = {
        {"CId_SetTimelineSelection",
         {{"in_time", "00:59:49:00"}},
         "in_time",
         "00:59:49:00",
         "before the session start timecode 00:59:50:00"},
        {"CId_SetTimelineSelection",
         {{"in_time", "00:60:00:00"}},
         "in_time",
         "00:60:00:00",
         "minutes must be below 60"},
        {"CId_SetTimelineSelection",
         {{"in_time", "0"}, {"out_time", "1:75.000"}},
         "out_time",
         "1:75.000",
         "seconds must be below 60"},
        {"CId_SetTimelineSelection",
         {{"in_time", "1|0|000"}},
         "in_time",
         "1|0|000",
         "beat must lie in 1..4"},
        {"CId_SetTimelineSelection",
         {{"in_time", too_long}},
         "in_time",
         "",
         "longer than 32 characters"},
        {"CId_CreateMemoryLocation",
         {{"number", 3}, {"start_time", "00:59:50:24"}},
         "start_time",
         "00:59:50:24",
         "frames must be below 24"},
        {"CId_EditMemoryLocation",
         {{"number", 4}, {"end_time", "12x"}},
         "end_time",
         "12x",
         "not a time"},
    };
    for (const auto& c : cases) {
        const auto r = send(c.command, c.body.dump());
        EXPECT_EQ(status_name(r), "Failed") << c.body.dump();
        const json errors = error_entries(r);
        ASSERT_EQ(errors.size(), 1u) << r.response_error_json();
        EXPECT_EQ(error_type(errors[0]), "PT_InvalidParameter");
        const std::string message = errors[0].at("command_error_message");
        // The field is looked for inside its quotes, so a word elsewhere in the message cannot
        // stand in for it.
        for (const std::string& part :
             {"'" + std::string(c.field) + "'", c.text, std::string(c.why)})
            EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    EXPECT_EQ(call("CId_GetTimelineSelection"), json({{"in_time", "1000"}, {"out_time", "2000"}}));
    const json locations = call("CId_GetMemoryLocations").at("memory_locations");
    // One entry means that the refused creation of number 3 added nothing, and its end time shows
    // that the refused edit of number 4 changed nothing.
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].at("end_time"), "0");
}

// A client that prints every field sends each enumeration's 0 and empty
// times for what it leaves alone: Pro Tools reads them as absent.
TEST_F(Commands, DefaultsAClientPrintsReadAsAbsent) {
    host->set_selection(48000, 96000);
    // The unknown value reads as no type at all, by name or by number, and the answer falls back
    // to samples.
    for (const ojson& type : {ojson("TLType_Unknown"), ojson(0)})
        EXPECT_EQ(call("CId_GetTimelineSelection", {{"location_type", type}}),
                  json({{"in_time", "48000"}, {"out_time", "96000"}}));
    ojson location = {
        {"number", 40},
        {"name", "Verse"},
        {"start_time", "1000"},
        {"end_time", ""},
        {"time_properties", "TProperties_Unknown"},
        {"reference", "MLReference_Unknown"},
        {"general_properties", {{"zoom_settings", false}, {"track_visibility", false}}},
        {"location", "MLC_Unknown"},
        {"comments", ""},
        {"color_index", 0},
        {"track_name", ""}};
    // Creating with unknown values fills in the host's defaults, which the checks below name:
    // TP_Marker, MLR_Absolute and MLC_MainRuler.
    call("CId_CreateMemoryLocation", location);
    location["start_time"] = "";
    location["name"] = "Verse 2";
    location["time_properties"] = 0;
    // An edit treats the same values differently from a creation: they keep what is stored. The
    // new name is taken, but the start stays at 1000 and the properties are not reset.
    call("CId_EditMemoryLocation", location);
    const json listed = call("CId_GetMemoryLocations").at("memory_locations");
    ASSERT_EQ(listed.size(), 1u);
    const json& m = listed[0];
    EXPECT_EQ(m.at("name"), "Verse 2");
    EXPECT_EQ(m.at("start_time"), "1000");
    EXPECT_EQ(m.at("end_time"), "0");
    EXPECT_EQ(m.at("time_properties"), "TP_Marker");
    EXPECT_EQ(m.at("reference"), "MLR_Absolute");
    EXPECT_EQ(m.at("location"), "MLC_MainRuler");
}

TEST_F(Commands, RatesAreEnumNames) {
    EXPECT_EQ(call("CId_GetSessionSampleRate").at("sample_rate"), "SR_48000");
    EXPECT_EQ(call("CId_GetSessionTimeCodeRate").at("current_setting"), "STCR_Fps24");
}

// A client's first calls: Pro Tools answers these before registration too.
TEST_F(Commands, VersionAndReadyCheckNeedNoRegistration) {
    const json version = {{"version", 2025}, {"version_minor", 10}, {"version_revision", 0}};
    // Neither id belongs to a registered client, and both commands still complete, unlike
    // CId_GetSessionName, which is refused for the same ids.
    for (const char* sid : {"", "not-registered"}) {
        const auto r = send("CId_GetPTSLVersion", "", sid);
        EXPECT_EQ(status_name(r), "Completed") << r.response_error_json();
        EXPECT_EQ(json::parse(r.response_body_json()), version);
        const auto ready = send("CId_HostReadyCheck", "", sid);
        EXPECT_EQ(status_name(ready), "Completed") << ready.response_error_json();
        EXPECT_EQ(json::parse(ready.response_body_json()), json({{"is_host_ready", true}}));
        EXPECT_EQ(ready.response_error_json(), "");
    }
    EXPECT_EQ(call("CId_GetPTSLVersion"), version);

    // Set without a revision, the version reports revision 0.
    host->set_ptsl_version(2024, 6);
    EXPECT_EQ(call("CId_GetPTSLVersion"),
              json({{"version", 2024}, {"version_minor", 6}, {"version_revision", 0}}));
    EXPECT_EQ(host->state().at("host").at("ptsl_version").at("version_minor"), 6);
}

// Counted from start(): a Pro Tools still loading.
TEST_F(Commands, ReadyCheckFailsForTheReadyDelayAfterStart) {
    // The delay counts from the host's start and can be changed while it runs: an hour turns this
    // running host unready at once, and 0 makes it ready again.
    host->set_ready_delay(std::chrono::hours(1));
    EXPECT_EQ(failure("CId_HostReadyCheck", "", ""), "PT_HostNotReady");
    EXPECT_EQ(host->state().at("host").at("ready"), false);
    // Only the ready check tells.
    call("CId_GetSessionName");
    host->set_ready_delay(std::chrono::milliseconds(0));
    call("CId_HostReadyCheck");

    const auto delay = std::chrono::milliseconds(300);
    host->set_ready_delay(delay);
    // Taken before the restart, so the time measured here is never shorter than the time the host
    // has been up, and the lower bound at the end cannot fail through the order of the two clocks.
    const auto before_start = std::chrono::steady_clock::now();
    host->restart(/*keep_registrations=*/true);
    connect();
    // Polls until the host reports ready. The asserts end the loop on any other error and once
    // kPatience has passed, so a host that never becomes ready fails the test instead of hanging
    // it.
    for (;;) {
        const auto r = send("CId_HostReadyCheck", "", "");
        if (status_name(r) == "Completed")
            break;
        ASSERT_EQ(error_entries(r).at(0).at("command_error_type"), "PT_HostNotReady");
        ASSERT_LT(std::chrono::steady_clock::now() - before_start, kPatience);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - before_start, delay);
}

TEST_F(Commands, SessionPathIsTheSessionFileInItsFolder) {
    namespace fs = std::filesystem;
    // The folder need not exist yet, which weakly_canonical allows. Resolving links first matters
    // because the paths are compared as text, and a temporary folder reached through a link would
    // otherwise be spelled in two ways.
    const fs::path folder = fs::weakly_canonical(fs::path(::testing::TempDir()) / "standin_path");
    fs::create_directories(folder / "Reel 3");
    host->set_session_folder(folder.string());
    auto path = [&] { return call("CId_GetSessionPath").at("session_path"); };

    // Without a file of its own a session sits in the session folder.
    EXPECT_EQ(path(), json({{"path", (folder / "Small Session.ptx").string()},
                            {"info", {{"is_online", true}}}}));
    Session reel = small_session();
    // The session's name differs from its file's name on purpose. The path is built from the
    // folder of the file and the name of the session, giving Reel 3 Mix.ptx, not reel3.ptx.
    reel.name = "Reel 3 Mix";
    save_session_file(reel, (folder / "Reel 3" / "reel3.json").string());
    // The file is given relative to the session folder set above.
    const auto opened =
        control().Post("/open_session", R"({"file": "Reel 3/reel3.json"})", "application/json");
    ASSERT_TRUE(opened && opened->status == 200);
    EXPECT_EQ(path().at("path"), (folder / "Reel 3" / "Reel 3 Mix.ptx").string());
    // A new session has no file, so the path returns to the session folder instead of staying in
    // Reel 3.
    host->new_session("Fresh");
    EXPECT_EQ(path().at("path"), (folder / "Fresh.ptx").string());
    host->close_session();
    EXPECT_EQ(failure("CId_GetSessionPath", ""), "PT_NoOpenedSession");
    fs::remove_all(folder);
}

TEST_F(Commands, SessionCommandsNeedAnOpenSession) {
    host->close_session();
    // The commands are sent without the fields that some of them require. The error is still the
    // missing session, so that check comes before the body is looked at.
    for (const char* command :
         {"CId_GetSessionName", "CId_GetSessionPath", "CId_GetSessionSampleRate",
          "CId_GetSessionTimeCodeRate", "CId_GetTrackList", "CId_SetTrackHiddenState",
          "CId_GetMemoryLocations", "CId_CreateMemoryLocation", "CId_GetTimelineSelection",
          "CId_ExportSessionInfoAsText"})
        EXPECT_EQ(failure(command, ""), "PT_NoOpenedSession") << command;
    // Host commands go on.
    call("CId_GetPTSLVersion");
    call("CId_HostReadyCheck");
    // The same client goes on with the new session, without registering again.
    host->new_session("Fresh");
    EXPECT_EQ(call("CId_GetSessionName").at("session_name"), "Fresh");
    EXPECT_TRUE(tracks().empty());
}

TEST_F(Commands, TenThousandTrackListFitsInOneAnswer) {
    // gRPC clients reject incoming messages above 4 MB unless told otherwise, and 10,000 entries
    // reach that at about 420 bytes each, so the client's limit is tested along with the host.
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
    // Fields may be left out, entries may not: positions in the sparse list still match those in
    // the full one.
    ASSERT_EQ(full.size(), sparse.size());
    const json& dialog = sparse.at(4);
    EXPECT_EQ(dialog.at("name"), "Dialog");
    EXPECT_FALSE(dialog.contains("parent_folder_name")) << dialog;
    // TrackAttributeState's 0 is the unknown state: "None" (1) stays.
    EXPECT_EQ(dialog.at("track_attributes").at("is_hidden"), "None") << dialog;
    EXPECT_EQ(dialog.at("track_attributes").at("has_edit_selection"), "None") << dialog;
    EXPECT_FALSE(dialog.at("track_attributes").contains("is_muted")) << dialog;
    EXPECT_EQ(dialog.at("track_attributes").at("contains_clips"), true);
    // Guide and Score hold values other than the default, a hidden state and a folder name, and
    // must keep them in the sparse form.
    EXPECT_EQ(sparse.at(5).at("track_attributes").at("is_hidden"), "SetExplicitly");
    EXPECT_EQ(sparse.at(1).at("parent_folder_name"), "Music");

    // Error documents too: a refusal carries no is_warning at all.
    auto r = send("CId_CreateSession");
    const json errors = error_entries(r);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].contains("is_warning"));

    // The switch affects how answers are written, not the model, so turning it off brings back the
    // identical list.
    host->set_omit_defaults(false);
    EXPECT_EQ(tracks(), full);
}

// The track list is written as text rather than built as a document; it
// must read exactly as the document's own text, in both forms, whatever
// the names hold.
TEST_F(Commands, TrackListTextIsTheDocumentWrittenOut) {
    Session odd = small_session();
    // A quote, a backslash and characters below 0x20 must be escaped in JSON, while 0x7f need not
    // be, so this name tries both sides of that border.
    odd.tracks[0].name = "Fx \"A\" \\ 1\t\x01\x1f\x7f";
    // Members refer to their folder by name, so the two direct members of the renamed folder must
    // be changed with it. Strings belongs to Stems and needs no change.
    odd.tracks[1].parent = odd.tracks[0].name;
    odd.tracks[2].parent = odd.tracks[0].name;
    // Adds characters of two and four bytes in UTF-8, and a slash and an angle bracket, which some
    // JSON writers escape and others do not.
    odd.tracks[4].name = "Dialogue \u00e9\u00df \U0001F3B5 /</";
    odd.tracks[4].color = "#ff0000";
    odd.tracks[4].muted = true;
    restart_with(odd);
    host->set_edit_selection({"Stems"});

    // What protobuf's writer may leave out, from the document itself.
    std::function<void(ojson&)> omit = [&](ojson& value) {
        // Items of an array are trimmed but not removed, since dropping one would shift the
        // positions of the rest.
        if (value.is_array())
            for (auto& item : value)
                omit(item);
        if (!value.is_object())
            return;
        for (auto it = value.begin(); it != value.end();) {
            // Children come first, so an object left without members by the trimming counts as
            // empty and is removed as well.
            omit(it.value());
            const ojson& v = it.value();
            const bool holds_default = v == "" || v == false || v == 0 ||
                                       (v.is_structured() && v.empty()) || v == "TAState_Unknown";
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = holds_default ? value.erase(it) : std::next(it);
        }
    };
    const std::string request = R"({"pagination_request": {"limit": 0, "offset": 0}})";
    const std::string full = send("CId_GetTrackList", request).response_body_json();
    host->set_omit_defaults(true);
    const std::string sparse = send("CId_GetTrackList", request).response_body_json();

    ojson document = ojson::parse(full);
    // The ordered document keeps keys in the order they were read, so parsing and dumping gives
    // the same text only if the host's spacing, escapes and number forms are those of the JSON
    // library.
    EXPECT_EQ(full, document.dump());
    EXPECT_EQ(ojson::parse(sparse).dump(), sparse);
    omit(document);
    // The trimmed document and the host's sparse text are made in separate ways, so equality
    // covers which fields are left out as well as how the rest are written.
    EXPECT_EQ(sparse, document.dump());

    const ojson listed = ojson::parse(full).at("track_list");
    const ojson& entry = listed.at(4);
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items())
        keys.push_back(key);
    // Compares the order of the keys as well as their presence, which the text comparison alone
    // would not pin down, as it takes its order from the host's own answer.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "id", "index", "color", "format",
                                              "timebase", "parent_folder_name", "parent_folder_id",
                                              "track_attributes"}));
    EXPECT_EQ(entry.at("name"), odd.tracks[4].name);
    EXPECT_EQ(entry.at("color"), "#ff0000");
    EXPECT_EQ(entry.at("track_attributes").at("is_muted"), true);
    EXPECT_EQ(entry.at("track_attributes").size(), 18u);
    const ojson& folder_member = listed.at(2);
    EXPECT_EQ(folder_member.at("parent_folder_name"), odd.tracks[0].name);
    // The link by id must hold for the oddly named folder too, and agree with the link by name
    // above.
    EXPECT_EQ(folder_member.at("parent_folder_id"), listed[0]["id"]);
    EXPECT_EQ(folder_member.at("track_attributes").at("is_selected"), "SetExplicitly");
    // Strings was not selected itself; it inherits the state from Stems, under both the older and
    // the newer attribute name.
    EXPECT_EQ(listed[3]["track_attributes"]["is_selected"], "SetImplicitly");
    EXPECT_EQ(listed[3]["track_attributes"]["has_edit_selection"], "SetImplicitly");
    EXPECT_EQ(listed[3]["track_attributes"]["is_input_monitoring_on"], "None");
}

} // namespace
} // namespace standin::testing
