// The track list reader against answers written by hand: each form Pro Tools
// may use, and each way an answer can be broken.
#include "ptlink/track_listing.h"

#include "ptlink/listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ptlink::TrackEntry;

namespace {

// Answers every command with the same text and keeps what it was sent.
class TextSender final : public ptlink::PtslSender {
public:
    explicit TextSender(std::string answer) : answer_(std::move(answer)) {}

    std::string send_command_text(const std::string& command,
                                  const std::optional<ptlink::Json>& body) override {
        command_ = command;
        // A command sent without a body leaves a default-constructed Json here, so the test can
        // look at body_ in either case.
        body_ = body.value_or(ptlink::Json());
        return answer_;
    }

    // Public so that a test can read them after the call. They hold the latest command only: a
    // second call overwrites both.
    std::string command_;
    ptlink::Json body_;

private:
    std::string answer_;
};

// An entry with more members than a TrackEntry takes: index, color, format and the rest must be
// passed over. Its SetImplicitly is what makes the expected entry hidden.
const std::string FULL_ENTRY =
    R"({"name":"Vox","type":"TT_Audio","id":"t-2","index":2,"color":"","format":"TF_Mono",)"
    R"("timebase":"TTB_Samples","parent_folder_name":"Music","parent_folder_id":"t-1",)"
    R"("track_attributes":{"is_inactive":"None","is_hidden":"SetImplicitly",)"
    R"("is_selected":"None","contains_clips":true,"is_muted":false,"is_online":true}})";

TEST(ReadTrackList, ReadsEveryFormProToolsMayWrite) {
    // The expected entries are written as name, type, parent folder name, hidden and id, in that
    // order.
    struct Case {
        const char* what;
        std::string text;
        std::vector<TrackEntry> expected;
    };
    const Case cases[] = {
        {"as the stand-in writes it",
         R"({"track_list":[)" + FULL_ENTRY +
             R"(],"pagination_response":{"total":1,"limit":0,"offset":0}})",
         {{"Vox", "TT_Audio", "Music", true, "t-2"}}},
        {"defaults left out",
         R"({"track_list":[{"name":"Kick"},{"name":"Bus","type":"TT_Aux",)"
         R"("track_attributes":{"is_hidden":"SetExplicitly"}},{"name":"Pad",)"
         R"("track_attributes":{"is_online":true}}],"pagination_response":{"total":"3"}})",
         {{"Kick", "", "", false, {}},
          {"Bus", "TT_Aux", "", true, {}},
          {"Pad", "", "", false, {}}}},
        {"null as absent",
         R"({"track_list":[{"name":"A","type":null,"parent_folder_name":null,)"
         R"("track_attributes":{"is_hidden":null}},{"name":"B","track_attributes":null}]})",
         {{"A", "", "", false, {}}, {"B", "", "", false, {}}}},
        {"hidden states",
         R"({"track_list":[{"name":"1","track_attributes":{"is_hidden":"None"}},)"
         R"({"name":"2","track_attributes":{"is_hidden":"SetExplicitlyAndImplicitly"}}]})",
         {{"1", "", "", false, {}}, {"2", "", "", true, {}}}},
        {"escapes and other scripts",
         R"({"track_list":[{"name":"Vox \"Lead\"\\2\u00e9 \ud83c\udfb5","parent_folder_name":"Caf\u00e9"}]})",
         {{"Vox \"Lead\"\\2\u00e9 \U0001F3B5", "", "Caf\u00e9", false, {}}}},
        {"unknown members skipped, large numbers as text",
         R"({"extra":{"deep":[[1,2],{"x":[]}]},"track_list":[{"index":"9223372036854775807",)"
         R"("name":"A","clips":[{"start":"123456789012"}],"type":"TT_Midi"}],"more":true})",
         {{"A", "TT_Midi", "", false, {}}}},
        {"no list", "{}", {}},
        {"null list", R"({"track_list":null})", {}},
        {"empty answer", "", {}},
        {"white space around", " \n{\"track_list\":[ ]}\n ", {}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, as the check below stands at the same place for each of
        // them.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ptlink::read_track_list(c.text), c.expected);
    }
}

// Only the set states hide a track, whichever of its names Pro Tools prints
// or as the number protobuf's JSON allows; "None" is 1, and 0 is the unknown
// state, not a hidden one.
TEST(ReadTrackList, HiddenOnlyForTheSetStates) {
    // A name the reader does not know and a whole number outside 2 to 4 both read as not hidden
    // rather than as an error, so a state added later does not cost the user the whole list.
    const std::pair<const char*, bool> cases[] = {
        {R"("None")", false},
        {R"("TAState_None")", false},
        {R"("TAState_Unknown")", false},
        {R"("SomeLaterState")", false},
        {"0", false},
        {"1", false},
        {"5", false},
        {"-1", false},
        {R"("SetExplicitly")", true},
        {R"("SetImplicitly")", true},
        {R"("SetExplicitlyAndImplicitly")", true},
        {R"("TAState_SetExplicitly")", true},
        {R"("TAState_SetImplicitly")", true},
        {R"("TAState_SetExplicitlyAndImplicitly")", true},
        {"2", true},
        {"3", true},
        {"4", true},
    };
    for (const auto& [state, hidden] : cases) {
        SCOPED_TRACE(state);
        // The state goes in as raw JSON, so the quotes in the table belong to it: "2" becomes the
        // number 2, while R"("None")" becomes a string.
        const std::string text = std::string(R"({"track_list":[{"name":"A",)") +
                                 R"("track_attributes":{"is_hidden":)" + state + "}}]}";
        EXPECT_EQ(ptlink::read_track_list(text),
                  (std::vector<TrackEntry>{{"A", "", "", hidden, {}}}));
    }
    // A fraction is refused, unlike 5, which is a whole number without a known state. The message
    // differs from the one for a value that is neither text nor a number, such as true, which is
    // checked in the next test.
    EXPECT_THAT(
        [] {
            ptlink::read_track_list(R"({"track_list":[{"track_attributes":)"
                                    R"({"is_hidden":2.5}}]})");
        },
        testing::ThrowsMessage<ptlink::PtslError>(
            testing::HasSubstr("'is_hidden' that is not a TrackAttributeState")));
}

// There are two families of messages. Well-formed JSON with a member of the wrong kind names that
// member; text that is not valid JSON gives one general message, wherever the damage lies.
TEST(ReadTrackList, RefusesBrokenAnswersWithAClearMessage) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // The brackets balance, so this is valid JSON and only a depth limit can refuse it. The
    // nesting sits in a member the reader skips, so skipping has to count depth too.
    const std::string deep =
        R"({"track_list":[],"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
    // Several rows hold a good list with damage before or after it, such as "cut after the list"
    // or "unbalanced where skipped": entries already read must not be returned until the whole
    // text has proved valid. The two UTF-8 rows use ordinary literals, because a raw string would
    // keep \xff as four characters. In the second of them \xc3 opens a two-byte character, and the
    // quote after it cannot continue one.
    const Case cases[] = {
        {"name not text", R"({"track_list":[{"name":5}]})",
         "Pro Tools answered 'name' that is not text"},
        {"type not text", R"({"track_list":[{"name":"A","type":["TT_Audio"]}]})",
         "Pro Tools answered 'type' that is not text"},
        {"folder not text", R"({"track_list":[{"parent_folder_name":{}}]})",
         "Pro Tools answered 'parent_folder_name' that is not text"},
        {"attributes not an object", R"({"track_list":[{"track_attributes":"hidden"}]})",
         "Pro Tools answered 'track_attributes' that is not an object"},
        {"hidden state not text", R"({"track_list":[{"track_attributes":{"is_hidden":true}}]})",
         "Pro Tools answered 'is_hidden' that is not text"},
        {"list not a list", R"({"track_list":{"name":"A"}})",
         "Pro Tools answered 'track_list' that is not a list"},
        {"entry not an object", R"({"track_list":[{"name":"A"},"B"]})",
         "Pro Tools answered a 'track_list' entry that is not an object"},
        {"answer not an object", R"([{"name":"A"}])",
         "Pro Tools answered a track list that is not an object"},
        {"cut inside a string", R"({"track_list":[{"name":"Vo)", "Invalid JSON in PTSL response"},
        {"cut after an entry", R"({"track_list":[{"name":"A"})", "Invalid JSON in PTSL response"},
        {"cut after the list", R"({"track_list":[{"name":"A"}])", "Invalid JSON in PTSL response"},
        {"missing comma", R"({"track_list":[{"name":"A"} {"name":"B"}]})",
         "Invalid JSON in PTSL response"},
        {"bad value", R"({"track_list":[{"name":"A","type":TT_Audio}]})",
         "Invalid JSON in PTSL response"},
        {"trailing text", R"({"track_list":[]} {"track_list":[]})",
         "Invalid JSON in PTSL response"},
        {"not UTF-8", "{\"track_list\":[{\"name\":\"\xff\xfe\"}]}",
         "Invalid JSON in PTSL response"},
        {"bad UTF-8 where skipped", "{\"x\":\"\xc3\",\"track_list\":[]}",
         "Invalid JSON in PTSL response"},
        {"unbalanced where skipped", R"({"x":[[{]]},"track_list":[]})",
         "Invalid JSON in PTSL response"},
        {"nested too deep", deep, "Invalid JSON in PTSL response"},
        {"bad number where skipped", R"({"track_list":[{"name":"A","index":1.2.3}]})",
         "Invalid JSON in PTSL response"},
        {"bad escape where skipped", R"({"track_list":[{"name":"A","id":"\q"}]})",
         "Invalid JSON in PTSL response"},
        {"unbalanced in an entry", R"({"track_list":[{"name":"A","x":[}]})",
         "Invalid JSON in PTSL response"},
        {"not JSON", "PTSL", "Invalid JSON in PTSL response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the start is compared, so a message may go on with details. The matcher also fails
        // when nothing is thrown or when the exception is of another type.
        EXPECT_THAT([&] { ptlink::read_track_list(c.text); },
                    testing::ThrowsMessage<ptlink::PtslError>(testing::StartsWith(c.message)));
    }
}

TEST(ListTracks, AsksForTheWholeListThroughTheFilters) {
    TextSender sender(R"({"track_list":[{"name":"A"}]})");
    // The second argument of track_filter comes out as is_inverted in the body checked below.
    const auto tracks =
        ptlink::list_tracks(sender, {ptlink::track_filter("TLFilter_HasEditSelection", true)});
    EXPECT_EQ(tracks, (std::vector<TrackEntry>{{"A", "", "", false, {}}}));
    EXPECT_EQ(sender.command_, "CId_GetTrackList");
    // Compared as text, so the order of the members counts. That order is not alphabetical: a Json
    // type that sorts its keys would put is_filter_list_additive first and fail here.
    EXPECT_EQ(sender.body_.dump(),
              R"({"track_filter_list":[{"filter":"TLFilter_HasEditSelection","is_inverted":true}],)"
              R"("is_filter_list_additive":false,"pagination_request":{"limit":0,"offset":0}})");
}

} // namespace
