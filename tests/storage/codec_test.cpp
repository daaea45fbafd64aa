// The stored text form of a record, checked both ways against Python's
// json, zlib and base64.
#include "fixture_file.h"
#include "listing_sender.h"
#include "storage/marker_codec.h"
#include "storage/marker_store.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryFile>

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using namespace storagetest;
using storage::decode_marker_text;
using storage::encode_marker_payload;

Json fixture_payload_with_everything() {
    Json tracks = Json::array();
    // 1009 is prime, so i * 7919 % 1009 gives 300 different numbers in scattered order (0, 856,
    // 703, ...). That keeps the list from compressing too well: the chunk test needs this payload
    // to fill at least two chunks.
    for (int i = 0; i < 300; ++i)
        tracks.push_back("Track " + std::to_string(i * 7919 % 1009));
    return Json{{"version", 3},
                {"baseline_visible", {"Dialogue é", "台詞 1", "Foley 🎧 Steps", "Quote \" \\"}},
                {"baseline_tracks", tracks},
                {"currently_focused", true},
                {"page_flip_idx", 12}};
}

// What Python's reader makes of a text we wrote.
Json decode_with_python(const std::string& encoded) {
    // Closing the file flushes it before Python opens it by name; it is deleted when this function
    // returns. The EXPECTs do not stop the function, so if Python prints nothing the parse at the
    // end throws, which also fails the test.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(encoded.data(), static_cast<qint64>(encoded.size()));
    file.close();
    QProcess python;
    python.start(QStringLiteral(VR_PYTHON3),
                 {QStringLiteral(VR_DECODE_MARKER_PY), file.fileName()});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return Json::parse(python.readAllStandardOutput().toStdString());
}

TEST(MarkerCodec, PythonReadsWhatWeWriteInTheSameLayout) {
    const Json payload = fixture_payload_with_everything();
    const std::string encoded = encode_marker_payload(payload);
    const Json python = decode_with_python(encoded);

    // The stored JSON text is plain ASCII with \u escapes, keys in our order.
    const std::string text = python.at("text");
    // The arguments ask for no indentation and for escapes in place of non-ASCII characters, the
    // layout the stored text must have.
    EXPECT_EQ(text, payload.dump(-1, ' ', true));
    EXPECT_NE(text.find(R"(Dialogue \u00e9)"), std::string::npos);
    // U+1F3A7 lies beyond 16 bits, so JSON writes it as a surrogate pair: 0x1F3A7 - 0x10000 =
    // 0xF3A7, whose top ten bits give d83c and whose low ten give dfa7.
    EXPECT_NE(text.find(R"(Foley \ud83c\udfa7 Steps)"), std::string::npos);
    EXPECT_EQ(python.at("payload"), payload);
    // Python encoding the same record writes the same text, byte for byte.
    EXPECT_EQ(python.at("reencoded"), encoded);
}

TEST(MarkerCodec, ReadsWhatPythonWrote) {
    const std::pair<const char*, storage::MarkerStore> cases[] = {
        {"state_v3_chunked.json", storage::STATE_STORE},
        {"pref_chunked.json", storage::PREF_STORE},
        {"state_line_breaks.json", storage::STATE_STORE},
        {"state_v1_plain.json", storage::STATE_STORE},
        {"state_v2_plain.json", storage::STATE_STORE},
    };
    for (const auto& [file, store] : cases) {
        const Fixture fixture = load_fixture(VR_STORAGE_FIXTURES, file);
        ListingSender pt;
        pt.list(fixture.markers);
        QStringList warnings;
        const auto read =
            storage::read_chunked(pt, store, [&](const QString& w) { warnings.append(w); });
        // An ASSERT, because the next check dereferences read; it ends the whole test, so later
        // fixtures are not tried.
        ASSERT_TRUE(read.has_value()) << file << ": " << warnings.join('\n').toStdString();
        EXPECT_EQ(*read, fixture.payload) << file;
        // The sender records whatever is not a listing, so an empty list shows that reading
        // changes nothing in the session.
        EXPECT_TRUE(pt.sent.empty()) << file;
    }
}

TEST(MarkerCodec, ChunksAre950CharactersAndOnlyTheFirstCarriesThePrefix) {
    // The lengths sit on both sides of each cut: 950 still fits one chunk, 951 leaves a single
    // character for a second.
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {1, {1}},        {949, {949}},       {950, {950}},
        {951, {950, 1}}, {1900, {950, 950}}, {1901, {950, 950, 1}},
    };
    for (const auto& [length, sizes] : cases) {
        std::vector<std::size_t> got;
        for (const auto& chunk : storage::split_into_chunks(std::string(length, 'x')))
            got.push_back(chunk.size());
        EXPECT_EQ(got, sizes) << length;
    }
    const std::string encoded = encode_marker_payload(fixture_payload_with_everything());
    const auto chunks = storage::split_into_chunks(encoded);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_TRUE(chunks[0].starts_with("z:"));
    // The base64 alphabet has no colon, so a later chunk could start with the prefix only if the
    // splitter had added it.
    for (std::size_t k = 1; k < chunks.size(); ++k)
        EXPECT_FALSE(chunks[k].starts_with("z:"));
}

TEST(MarkerCodec, ReaderAcceptsEveryStoredForm) {
    // b goes in before a so that a reader which sorts keys is caught by the dump comparison below.
    const std::string packed = encode_marker_payload(Json{{"b", 1}, {"a", "é"}});
    // The loop starts after the prefix, which must stay whole. The inserted characters include -
    // and _, digits of the URL-safe base64 alphabet, which the reader must skip too.
    std::string scattered = "z:";
    // Characters outside the base64 alphabet anywhere in the text are skipped.
    for (std::size_t i = 2; i < packed.size(); ++i)
        scattered += (i % 5 == 0 ? std::string(" \n*-_") : std::string()) + packed[i];
    const std::pair<std::string, Json> cases[] = {
        {"", Json::object()},
        {R"({"vl_visible": ["A"]})", Json{{"vl_visible", {"A"}}}},
        {packed, Json{{"b", 1}, {"a", "é"}}},
        {scattered, Json{{"b", 1}, {"a", "é"}}},
    };
    for (const auto& [text, expected] : cases) {
        const Json got = decode_marker_text(text);
        EXPECT_EQ(got, expected) << text;
        // dump writes the keys in the order the object holds them.
        EXPECT_EQ(got.dump(), expected.dump()) << "key order of " << text;
    }
}

TEST(MarkerCodec, UnreadableTextsNameTheReason) {
    const std::string not_zlib =
        "z:" + QByteArray("plain words, no zlib stream").toBase64().toStdString();
    const std::string packed = encode_marker_payload(Json{{"a", 1}});
    // qCompress puts four bytes of length before a zlib stream.
    const std::string not_json =
        "z:" + qCompress(QByteArray("not json"), 9).mid(4).toBase64().toStdString();
    // Each text fails at a different stage. abc is not a whole base64 quantum; z: alone decodes to
    // no bytes at all; cutting 8 characters drops two quanta, so the base64 stays valid while the
    // zlib stream ends early. Without the prefix a text is taken as plain JSON, hence the reason
    // for zz.
    const std::pair<std::string, std::string> cases[] = {
        {"z:abc", "base64"}, {"z:", "zlib"},
        {not_zlib, "zlib"},  {packed.substr(0, packed.size() - 8), "zlib"},
        {not_json, "JSON"},  {"{\"a\": ", "JSON"},
        {"zz", "JSON"},
    };
    for (const auto& [text, reason] : cases) {
        try {
            decode_marker_text(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const storage::MarkerDecodeError& e) {
            // The message must begin with the stage that failed. An exception of another type is
            // not caught here and fails the test.
            EXPECT_TRUE(std::string(e.what()).starts_with(reason)) << text << " → " << e.what();
        }
    }
}

} // namespace
