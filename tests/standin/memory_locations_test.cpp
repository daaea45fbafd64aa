// Memory locations: numbering rules, what they capture and recall, clearing.
#include "host_fixture.h"

namespace standin::testing {
namespace {

class MemoryLocations : public HostTest {
protected:
    // Gives a complete body, so a test states only what differs. The result may still be edited
    // before sending, or dumped to text where failure() or send() needs a raw body.
    static ojson marker(int number, const ojson& general, const std::string& comments = "") {
        return {{"number", number},
                {"name", "_VRD_TEST"},
                {"start_time", "0"},
                {"end_time", "0"},
                {"time_properties", "TP_None"},
                {"reference", "MLR_Absolute"},
                {"general_properties", general},
                {"location", "MLC_MainRuler"},
                {"comments", comments},
                {"color_index", 5},
                {"track_name", ""}};
    }

    json locations() {
        // Limit 0 with offset 0 asks for the whole list in one page; the pagination test below
        // holds the host to that.
        return call("CId_GetMemoryLocations",
                    {{"pagination_request", {{"limit", 0}, {"offset", 0}}}})
            .at("memory_locations");
    }

    // Searches a freshly fetched list, so it reflects the last command sent. The entry is returned
    // by value because the list it came from is gone once the function ends; an unused number
    // gives nullopt.
    std::optional<json> location(int number) {
        for (const auto& l : locations())
            if (l.at("number") == number)
                return l;
        return std::nullopt;
    }

    void show_all() {
        std::vector<std::string> all;
        for (const auto& t : tracks())
            all.push_back(t.at("name"));
        // Reaches tracks that started out hidden as well, not just those a test hid itself.
        call("CId_SetTrackHiddenState", {{"track_names", all}, {"enabled", false}});
    }

    std::map<std::string, int> heights() const {
        std::map<std::string, int> out;
        // The named snapshot keeps the tracks alive for the whole loop; looping over a member of a
        // temporary could read freed memory.
        const Session session = host->session().value();
        for (const auto& t : session.tracks)
            out[t.name] = t.height;
        return out;
    }
};

TEST_F(MemoryLocations, NumbersMustLieIn1To999AndBeFree) {
    // Takes 500 first, so that the same number in the table is refused as a duplicate while 0,
    // 1000 and -3 are refused for their range.
    call("CId_CreateMemoryLocation", marker(500, {{"zoom_settings", true}}));
    const std::pair<int, bool> cases[] = {
        {0, false}, {1000, false}, {-3, false}, {500, false}, {1, true}, {999, true},
    };
    for (const auto& [number, ok] : cases) {
        const std::string body = marker(number, {{"zoom_settings", true}}).dump();
        if (ok)
            EXPECT_EQ(status_name(send("CId_CreateMemoryLocation", body)), "Completed") << number;
        else
            EXPECT_EQ(failure("CId_CreateMemoryLocation", body), "PT_InvalidParameter") << number;
    }
    std::vector<int> numbers;
    for (const auto& l : locations())
        numbers.push_back(l.at("number"));
    // Created in the order 500, 1, 999 but listed by number, and the refused requests left no
    // entries behind.
    EXPECT_EQ(numbers, (std::vector<int>{1, 500, 999}));
}

TEST_F(MemoryLocations, EntriesCarryTheBodyFieldsBack) {
    ojson body = marker(7, {{"zoom_settings", true}}, "z:abc");
    body["start_time"] = "96000";
    body["end_time"] = "192000";
    body["time_properties"] = "TP_Selection";
    body["track_name"] = "Dialog";
    call("CId_CreateMemoryLocation", body);
    const json l = location(7).value();
    EXPECT_EQ(l.at("name"), "_VRD_TEST");
    EXPECT_EQ(l.at("start_time"), "96000");
    EXPECT_EQ(l.at("end_time"), "192000");
    EXPECT_EQ(l.at("time_properties"), "TP_Selection");
    EXPECT_EQ(l.at("reference"), "MLR_Absolute");
    EXPECT_EQ(l.at("location"), "MLC_MainRuler");
    EXPECT_EQ(l.at("comments"), "z:abc");
    EXPECT_EQ(l.at("color_index"), 5);
    EXPECT_EQ(l.at("track_name"), "Dialog");
    EXPECT_EQ(l.at("general_properties").at("zoom_settings"), true);
    // The request did not mention track_heights; the listing reports such a property as false
    // rather than leaving it out.
    EXPECT_EQ(l.at("general_properties").at("track_heights"), false);

    // Recalling a selection location moves the timeline selection there.
    call("CId_SelectMemoryLocation", {{"number", 7}});
    const json sel = call("CId_GetTimelineSelection", {{"location_type", "TLType_Samples"}});
    EXPECT_EQ(sel.at("in_time"), "96000");
    EXPECT_EQ(sel.at("out_time"), "192000");
}

// Times come in any form a counter writes and are listed in samples. The
// session starts at 00:59:50:00, 24 fps, 48 kHz.
TEST_F(MemoryLocations, TimesInAnyCounterFormAreListedInSamples) {
    ojson body = marker(8, {{"zoom_settings", true}});
    body["start_time"] = "00:59:52:00";
    body["end_time"] = "3|1|000";
    body["time_properties"] = "TP_Selection";
    call("CId_CreateMemoryLocation", body);
    // 00:59:52:00 is 2 s after the start, and 2 x 48000 = 96000. Bar 3 beat 1 lies two whole bars
    // in, at 96000 samples a bar, which gives 192000.
    EXPECT_EQ(location(8)->at("start_time"), "96000");
    EXPECT_EQ(location(8)->at("end_time"), "192000");

    // An edit may name just some fields. 0:01.000 is 1 s, or 48000 samples, while the end keeps
    // its 192000.
    call("CId_EditMemoryLocation", {{"number", 8}, {"start_time", "0:01.000"}, {"end_time", ""}});
    EXPECT_EQ(location(8)->at("start_time"), "48000");
    EXPECT_EQ(location(8)->at("end_time"), "192000");

    call("CId_SelectMemoryLocation", {{"number", 8}});
    // 48000 and 192000 samples are 1 s and 4 s after 00:59:50:00.
    EXPECT_EQ(call("CId_GetTimelineSelection", {{"location_type", "TLType_TimeCode"}}),
              json({{"in_time", "00:59:51:00"}, {"out_time", "00:59:54:00"}}));
}

TEST_F(MemoryLocations, SelectRecallsCapturedVisibilityAndHeights) {
    // Gives the captured state something that show_all() and fit_to_window() will undo.
    host->with_session([](Session& s) { s.tracks[1].height = 200; });
    call("CId_SetTrackHiddenState", {{"track_names", {"Dialog"}}, {"enabled", true}});
    const auto hidden_before = attribute("is_hidden");
    const auto heights_before = heights();
    call("CId_CreateMemoryLocation",
         marker(998, {{"track_visibility", true}, {"track_heights", true}}));
    call("CId_CreateMemoryLocation", marker(997, {{"zoom_settings", true}}));

    show_all();
    ASSERT_GT(host->fit_to_window(), 0);
    // If the heights had not moved, the last check would pass even when selecting recalled
    // nothing.
    ASSERT_NE(heights(), heights_before);

    // A location that captured neither leaves both alone.
    call("CId_SelectMemoryLocation", {{"number", 997}});
    EXPECT_EQ(attribute("is_hidden").at("Dialog"), "None");

    call("CId_SelectMemoryLocation", {{"number", 998}});
    EXPECT_EQ(attribute("is_hidden"), hidden_before);
    EXPECT_EQ(heights(), heights_before);
}

TEST_F(MemoryLocations, EditNeedsAnExistingNumberAndCapturesAnew) {
    EXPECT_EQ(failure("CId_EditMemoryLocation", marker(42, {{"track_heights", true}}).dump()),
              "PT_InvalidParameter");

    call("CId_CreateMemoryLocation",
         marker(42, {{"track_visibility", true}, {"track_heights", true}}, "first"));
    // The height changes between creation and edit, so the recall can tell which of the two
    // moments was captured.
    host->with_session([](Session& s) { s.tracks[4].height = 150; });
    const auto heights_at_edit = heights();
    call("CId_EditMemoryLocation", marker(42, {{"track_heights", true}}, "second"));

    const json l = location(42).value();
    EXPECT_EQ(l.at("comments"), "second");
    EXPECT_EQ(l.at("general_properties").at("track_visibility"), false);

    // The edit captured heights but no longer visibility, so selecting 42 must restore the heights
    // and still leave Dialog hidden.
    call("CId_SetTrackHiddenState", {{"track_names", {"Dialog"}}, {"enabled", true}});
    host->fit_to_window();
    call("CId_SelectMemoryLocation", {{"number", 42}});
    EXPECT_EQ(heights(), heights_at_edit);
    EXPECT_EQ(attribute("is_hidden").at("Dialog"), "SetExplicitly");
}

TEST_F(MemoryLocations, WindowConfigurationIsCapturedByIndexOrCurrent) {
    // Location 20 names configuration 2, location 21 takes the current one, and location 22 is
    // refused for its index 9.
    call("CId_CreateMemoryLocation",
         marker(20, {{"window_configuration", true}, {"window_configuration_index", 2}}));
    call("CId_CreateMemoryLocation", marker(21, {{"window_configuration", true}}));
    EXPECT_EQ(
        failure(
            "CId_CreateMemoryLocation",
            marker(22, {{"window_configuration", true}, {"window_configuration_index", 9}}).dump()),
        "PT_InvalidParameter");

    const json mix = location(20).value().at("general_properties");
    EXPECT_EQ(mix.at("window_configuration_index"), 2);
    EXPECT_EQ(mix.at("window_configuration_name"), "Mix Full");
    EXPECT_EQ(location(21).value().at("general_properties").at("window_configuration_name"),
              "Edit Wide");

    call("CId_SelectMemoryLocation", {{"number", 20}});
    EXPECT_EQ(host->state().at("current_window_configuration"), 2);
}

// Read by every name of the schema, answered by the first.
TEST_F(MemoryLocations, EnumerationsAreReadByAnyNameAndAnsweredByTheFirst) {
    ojson body = marker(30, {{"zoom_settings", true}});
    body["time_properties"] = "TProperties_Selection";
    body["reference"] = "MLReference_Absolute";
    body["location"] = "MarkerLocation_MainRuler";
    call("CId_CreateMemoryLocation", body);
    const json l = location(30).value();
    EXPECT_EQ(l.at("time_properties"), "TP_Selection");
    EXPECT_EQ(l.at("reference"), "MLR_Absolute");
    EXPECT_EQ(l.at("location"), "MLC_MainRuler");

    call("CId_EditMemoryLocation", {{"number", 30}, {"location", "MarkerLocation_NamedRuler"}});
    EXPECT_EQ(location(30).value().at("location"), "MarkerLocation_NamedRuler");
}

TEST_F(MemoryLocations, PaginationSlicesByNumberAndReportsTheTotal) {
    // Created out of order, so the pages also prove the sorting by number.
    for (int number : {40, 10, 30, 20, 50})
        call("CId_CreateMemoryLocation", marker(number, {{"zoom_settings", true}}));
    struct Case {
        int limit;
        int offset;
        std::vector<int> numbers;
    };
    // Limit 0 means no limit, and the offset counts entries to skip: limit 2 with offset 1 skips
    // 10 and gives 20 and 30. Offset 7 lies past the five entries and gives an empty page, not an
    // error.
    const Case cases[] = {
        {0, 0, {10, 20, 30, 40, 50}}, {2, 1, {20, 30}}, {0, 3, {40, 50}}, {4, 4, {50}}, {1, 7, {}},
    };
    for (const auto& c : cases) {
        const json page =
            call("CId_GetMemoryLocations",
                 {{"pagination_request", {{"limit", c.limit}, {"offset", c.offset}}}});
        std::vector<int> numbers;
        for (const auto& l : page.at("memory_locations"))
            numbers.push_back(l.at("number"));
        EXPECT_EQ(numbers, c.numbers) << c.limit << "/" << c.offset;
        EXPECT_EQ(page.at("pagination_response"),
                  json({{"total", 5}, {"limit", c.limit}, {"offset", c.offset}}));
    }
}

TEST_F(MemoryLocations, ClearReportsSuccessesAndFailures) {
    call("CId_CreateMemoryLocation", marker(10, {{"zoom_settings", true}}));
    call("CId_CreateMemoryLocation", marker(11, {{"zoom_settings", true}}));
    // Number 12 was not created. The command still completes, clearing what it finds and naming
    // the rest.
    const json answer = call("CId_ClearMemoryLocation", {{"location_list", {10, 11, 12}}});
    EXPECT_EQ(answer, json({{"success_count", 2}, {"failure_count", 1}, {"failure_list", {12}}}));
    EXPECT_TRUE(locations().empty());
}

} // namespace
} // namespace standin::testing
