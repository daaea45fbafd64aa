// Which markers make up a store, the numbers new markers take, and what
// reads and writes send, against a Pro Tools that only lists.
#include "listing_sender.h"
#include "storage/marker_codec.h"
#include "storage/marker_store.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using namespace storagetest;
using storage::MarkerStore;

// A member has the primary's name, or the store's prefix followed by decimal digits, or by "r", a
// revision, an underscore and digits. The prefix "_VRD_" also starts the preferences' names; they
// stay out of the state store because the rest, such as "PREF_2", fits neither form.
TEST(MarkerStore, MembershipFollowsThePrefixAndDecimalPositions) {
    struct Case {
        const char* name;
        const MarkerStore* store;
        std::optional<std::pair<bool, int>> member; // primary, position
    };
    // The primary counts as position 1, but position 1 alone does not make a primary:
    // "_VRD_PREF_r12_1" is a piece at position 1 with the flag false.
    const Case cases[] = {
        {"_VRD_STATE", &storage::STATE_STORE, {{true, 1}}},
        {"_VRD_2", &storage::STATE_STORE, {{false, 2}}},
        {"_VRD_12", &storage::STATE_STORE, {{false, 12}}},
        {"_VRD_HEIGHTS", &storage::STATE_STORE, std::nullopt},
        {"_VRD_PANIC", &storage::STATE_STORE, std::nullopt},
        {"_VRD_PREF", &storage::STATE_STORE, std::nullopt},
        {"_VRD_PREF_2", &storage::STATE_STORE, std::nullopt},
        {"_VRD_", &storage::STATE_STORE, std::nullopt},
        {"_VRD_2a", &storage::STATE_STORE, std::nullopt},
        {"_VRD_-2", &storage::STATE_STORE, std::nullopt},
        {"_VRD_STATE_2", &storage::STATE_STORE, std::nullopt},
        {"_VRD_PREF", &storage::PREF_STORE, {{true, 1}}},
        {"_VRD_PREF_3", &storage::PREF_STORE, {{false, 3}}},
        {"_VRD_STATE", &storage::PREF_STORE, std::nullopt},
        {"_VRD_2", &storage::PREF_STORE, std::nullopt},
        // A record written whole: its pieces under their revision.
        {"_VRD_r3_2", &storage::STATE_STORE, {{false, 2}}},
        {"_VRD_PREF_r12_1", &storage::PREF_STORE, {{false, 1}}},
        {"_VRD_PREF_r12_1", &storage::STATE_STORE, std::nullopt},
        {"_VRD_r_2", &storage::STATE_STORE, std::nullopt},
        {"_VRD_r3", &storage::STATE_STORE, std::nullopt},
        {"_VRD_r3_", &storage::STATE_STORE, std::nullopt},
        {"_VRD_rx_2", &storage::STATE_STORE, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto member =
            storage::as_member(*c.store, Json{{"number", 5}, {"name", c.name}, {"comments", "x"}});
        ASSERT_EQ(member.has_value(), c.member.has_value()) << c.name;
        if (member) {
            EXPECT_EQ(member->primary, c.member->first) << c.name;
            EXPECT_EQ(member->position, c.member->second) << c.name;
            EXPECT_EQ(member->number, 5);
        }
    }
}

TEST(MarkerStore, FreeNumbersCountDownFrom999PastThoseInUse) {
    Json listed = Json::array();
    // From this list take() gives 997, the highest gap, then 995: 997 now counts as used and 996
    // is listed. Two calls on one object therefore do not give the same number.
    for (int n : {999, 998, 500, 996})
        listed.push_back(Json{{"number", n}, {"name", "m"}});
    storage::FreeNumbers free({listed.begin(), listed.end()});
    EXPECT_EQ(free.take(), 997);
    EXPECT_EQ(free.take(), 995);

    Json full = Json::array();
    for (int n = 1; n <= 999; ++n)
        full.push_back(Json{{"number", n}, {"name", "m"}});
    // With 1 to 999 all in use there is nothing to give, and take() must throw rather than return
    // 0 or a used number.
    storage::FreeNumbers none({full.begin(), full.end()});
    EXPECT_THROW(none.take(), std::runtime_error);
}

TEST(MarkerStore, ReadFailuresAreWarningsAndAbsent) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> markers;
        bool listing_fails;
        // Only the start of the warning is compared, so the details after it may vary; nullopt
        // means that nothing may be reported.
        std::optional<std::string> warning_start;
    };
    const Case cases[] = {
        // Continuations without a primary: absent, silently.
        {{{"_VRD_2", "abc"}, {"_VRD_3", "def"}}, false, std::nullopt},
        {{}, false, std::nullopt},
        {{{"_VRD_STATE", "z:eJwLycgsVgCixJJI"}},
         false,
         "Could not read session state marker: zlib"},
        {{{"_VRD_STATE", "{"}}, false, "Could not read session state marker: JSON"},
        {{}, true, "Could not read session state marker: PT_UnknownError: listing refused"},
    };
    for (const auto& c : cases) {
        ListingSender pt;
        pt.list(c.markers);
        pt.listing_fails = c.listing_fails;
        QStringList warnings;
        // A failed listing, a zlib error and a JSON error must not escape as exceptions: each ends
        // as nullopt and one warning through the callback. That warning is all that tells an
        // unreadable record from a missing one.
        const auto read = storage::read_chunked(pt, storage::STATE_STORE,
                                                [&](const QString& w) { warnings.append(w); });
        EXPECT_FALSE(read.has_value());
        if (c.warning_start) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].startsWith(QString::fromStdString(*c.warning_start)))
                << warnings[0].toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty());
        }
    }
}

TEST(MarkerStore, PiecesAreJoinedByNumericPositionAndTheLastListedWins) {
    // The encoded text must be at least 20 characters long, or the substr calls below throw.
    const std::string encoded =
        storage::encode_marker_payload(Json{{"a", std::string(3000, 'q')}, {"b", "tail"}});
    // Three pieces by hand; position 10 comes after 2, not before.
    const std::string one = encoded.substr(0, 10), two = encoded.substr(10, 10),
                      ten = encoded.substr(20);
    ListingSender pt;
    // Position 10 is listed first, and of the two "_VRD_STATE" markers the later one, holding the
    // first piece, must replace "stale". The jump from position 2 to 10 is no error here, and
    // "_VRD_HEIGHTS" is skipped though it has the prefix.
    pt.list({{"_VRD_10", ten},
             {"_VRD_STATE", "stale"},
             {"_VRD_2", two},
             {"_VRD_HEIGHTS", "xx"},
             {"_VRD_STATE", one}});
    const auto read = storage::read_chunked(
        pt, storage::STATE_STORE, [](const QString& w) { ADD_FAILURE() << w.toStdString(); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at("b"), "tail");
}

// A damaged or foreign session must not make the program inflate or join
// without bound: such a record is unreadable and absent.
TEST(MarkerStore, HostileRecordsAreRefusedWithinBounds) {
    // 8 MiB of blanks inside braces deflates to a few KB.
    std::string blanks = "{" + std::string(8 * 1024 * 1024, ' ') + "}";
    // compressBound gives the worst-case size for the buffer; compress2 then sets packed_size to
    // what it used, and the string is cut to that so that no unused bytes get into the base64.
    uLongf packed_size = compressBound(static_cast<uLong>(blanks.size()));
    std::string packed(packed_size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                        reinterpret_cast<const Bytef*>(blanks.data()),
                        static_cast<uLong>(blanks.size()), 9),
              Z_OK);
    packed.resize(packed_size);
    const std::string bomb =
        "z:" +
        QByteArray::fromRawData(packed.data(), qsizetype(packed.size())).toBase64().toStdString();
    // The text itself has to pass the length limit, or the record would be refused for that and
    // the inflation limit never reached. Blanks inside braces are valid JSON, so a parse error
    // cannot be what refuses it either.
    ASSERT_LT(bomb.size(), storage::MAX_RECORD_TEXT);

    // Chunks longer than the program writes, as many as there are numbers.
    std::vector<std::pair<std::string, std::string>> oversized{{"_VRD_STATE", "{"}};
    // The 998 pieces of 1000 blanks and the one brace make 998001 characters, above the limit of
    // 949050 though every position is within 999.
    for (int k = 2; k <= 999; ++k)
        oversized.emplace_back("_VRD_" + std::to_string(k), std::string(1000, ' '));

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> markers;
        std::optional<Json> read;
        // Looked for anywhere in the warning; null means that none is expected.
        const char* warning;
    };
    // In the last case "garbage" at position 5000 is not joined, so the record still parses as
    // {"a": 1} and nothing is reported.
    const Case cases[] = {
        {"inflates beyond 4 MiB", {{"_VRD_STATE", bomb}}, std::nullopt, "inflates beyond 4 MiB"},
        {"longer than 999 chunks", oversized, std::nullopt, "longer than 949050 characters"},
        {"positions past 999 are no members",
         {{"_VRD_STATE", R"({"a": 1})"}, {"_VRD_5000", "garbage"}},
         Json{{"a", 1}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingSender pt;
        pt.list(c.markers);
        QStringList warnings;
        const auto read = storage::read_chunked(pt, storage::STATE_STORE,
                                                [&](const QString& w) { warnings.append(w); });
        EXPECT_EQ(read, c.read);
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].startsWith("Could not read session state marker: "));
            EXPECT_TRUE(warnings[0].contains(c.warning)) << warnings[0].toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty());
        }
    }
}

TEST(MarkerStore, MarkerBodyKeepsItsKeyOrder) {
    // Comparing the dumped text fixes the value types along with the order: number and color_index
    // are numbers, but the times are the string "0". Empty comments are still written, and
    // general_properties holds just the keys passed in.
    const Json body = storage::marker_body(
        997, "_VRD_PANIC", Json{{"track_visibility", true}, {"track_heights", true}}, "", 2);
    EXPECT_EQ(body.dump(),
              R"({"number":997,"name":"_VRD_PANIC","start_time":"0","end_time":"0",)"
              R"("time_properties":"TP_None","reference":"MLR_Absolute",)"
              R"("general_properties":{"track_visibility":true,"track_heights":true},)"
              R"("location":"MLC_MainRuler","comments":"","color_index":2,"track_name":""})");
}

} // namespace
