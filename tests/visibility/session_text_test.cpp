// The session info text reader on small texts of our own and on real
// Pro Tools exports.
#include "visibility/session_text.h"

#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace visibility {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not search an unnamed
// namespace nested in the type's own. That is why this overload stands in visibility itself, while
// those for the local case types sit beside them further down. It has external linkage, so a
// second definition in another test file of the same program would clash when linking.
void PrintTo(const GuideClip& clip, std::ostream* os) {
    *os << "{" << clip.scene << ", " << clip.start << ", " << clip.end << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Names = std::set<std::string>;
using testsupport::TempDir;

// Every line gets a line feed, the last one included, so text appended to the result starts on a
// line of its own. An empty entry becomes a blank line.
std::string join(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (auto line : lines)
        (text += line) += "\n";
    return text;
}

// A track block the way Pro Tools writes it, with clip lines after the
// column header.
std::string track(std::string_view header_name, std::initializer_list<std::string_view> clips) {
    // The header name goes in as given, so a case can pass outer blanks, a channel format or even
    // a second "TRACK NAME:". The lines from COMMENTS to the column header are ones the reader has
    // to pass over without taking them for clips.
    std::string text = "TRACK NAME:\t" + std::string(header_name) + "\n" +
                       join({"COMMENTS:\t", "USER DELAY:\t0 Samples", "STATE: ",
                             "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    "
                             "\tEND TIME      \tDURATION      \tSTATE"});
    // Entries are written raw, which lets a case mix lines from clip() with hand-made broken ones.
    // An empty entry gives a blank line, used below to separate the channels of one track.
    for (auto clip : clips)
        (text += clip) += "\n";
    // The last clip line already ends in a line feed, so these two add two blank lines before the
    // next block.
    return text + "\n\n";
}

// Builds one clip line without a line end; track() adds it, and a test that wants a file to stop
// right after a clip appends the result directly.
std::string clip(std::string_view name, std::int64_t start, std::int64_t end, int channel = 1) {
    std::string line = std::to_string(channel) + "       \t1       \t" + std::string(name);
    // Pads the name to 30 bytes, so "Cue.L" gets 25 blanks that the reader has to trim off again.
    // The check also keeps the unsigned subtraction from wrapping for longer names, which are
    // written whole.
    if (name.size() < 30)
        line.append(30 - name.size(), ' ');
    // Right-aligns a position in 14 characters: 100 becomes eleven blanks and the digits. The min
    // caps the size at 14, so a longer number gets no padding instead of a huge count from an
    // unsigned wrap.
    const auto column = [](std::int64_t v) {
        std::string s = std::to_string(v);
        return std::string(14 - std::min<std::size_t>(s.size(), 14), ' ') + s;
    };
    // The duration is computed here, so end - start has to fit in 64 bits. Cases with positions at
    // the limits of the type use positions() instead, which takes them as text.
    return line + "\t" + column(start) + "\t" + column(end) + "\t" + column(end - start) +
           "\tUnmuted";
}

// The part of an export before the first track block. The track and clip counts stay at 3 whatever
// blocks a test appends, so no expected result may depend on them. The closing line feed from
// join() lets a track header follow directly.
const std::string HEADER = join(
    {"SESSION NAME:\tTest", "SAMPLE RATE:\t48000.000000", "BIT DEPTH:\t24-bit",
     "SESSION START TIMECODE:\t00:59:50:00", "TIMECODE FORMAT:\t24 Frame", "# OF AUDIO TRACKS:\t3",
     "# OF AUDIO CLIPS:\t3", "# OF AUDIO FILES:\t3", "", "", "T R A C K  L I S T I N G"});

// One export text, the selected range in samples and the tracks expected for it. The tracks form a
// set, so a track with several matching clips is named once, and the order in the file plays no
// part in the comparison.
struct SelectionCase {
    const char* what;
    std::string text;
    std::int64_t in;
    std::int64_t out;
    Names tracks;
};

// Without this overload GoogleTest would print the parameter as raw bytes; the short description
// identifies the case instead.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.what;
}

// An empty fixture is enough: it ties the parameter type to the suite name that TEST_P and the
// instantiation share.
class Selection : public ::testing::TestWithParam<SelectionCase> {};

// A clip counts when it starts before out and ends after in, so touching an edge is not enough.
// For a bare cursor both limits are the same number: 150 lies inside 100..200 and selects it,
// while 200 selects neither 100..200 nor 200..300.
TEST_P(Selection, NamesTheTracksWithClipsStrictlyInsideTheRange) {
    TempDir dir;
    const auto& c = GetParam();
    EXPECT_EQ(parse_edl_for_selection(dir.write("edl.txt", c.text), c.in, c.out), c.tracks)
        << c.what;
}

// Dialog ends on the very sample where Music starts, so one text serves for the boundary cases on
// both sides. Objects at namespace scope are initialized in the order they stand in the file, so
// this must stay below HEADER.
const std::string TWO_TRACKS = HEADER + track("Dialog", {clip("Line 1", 100, 200)}) +
                               track("Music (Stereo)", {clip("Cue.L", 200, 300)});

// Start and end are the fourth and fifth tab-separated fields of the trimmed line. In the
// leading-tab case trimming removes the empty field, so 0 and 10 are read; otherwise they would be
// 500 and 0, and nothing would match. The marker row has "Samples" and "Marker" in those places,
// so it is no clip although it follows a track header and the range is wide. A position has to be
// a whole number with at most one sign: "5x", "+-1", an empty field and a value beyond 64 bits
// each drop their line.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"overlap on both sides", TWO_TRACKS, 150, 250, {"Dialog", "Music"}},
        SelectionCase{"clip ends exactly at in", TWO_TRACKS, 200, 250, {"Music"}},
        SelectionCase{"clip starts exactly at out", TWO_TRACKS, 50, 200, {"Dialog"}},
        SelectionCase{"one sample inside", TWO_TRACKS, 199, 201, {"Dialog", "Music"}},
        SelectionCase{"bare cursor inside a clip", TWO_TRACKS, 150, 150, {"Dialog"}},
        SelectionCase{"bare cursor on a clip boundary", TWO_TRACKS, 200, 200, {}},
        SelectionCase{"range past every clip", TWO_TRACKS, 300, 400, {}},
        SelectionCase{"only the channel-format tail is cut",
                      HEADER + track("Dialog (Boom) (Stereo)", {clip("A", 0, 10)}),
                      0,
                      10,
                      {"Dialog (Boom)"}},
        SelectionCase{"a '(' without a blank stays",
                      HEADER + track("FX(2)", {clip("A", 0, 10)}),
                      0,
                      10,
                      {"FX(2)"}},
        SelectionCase{"every 'TRACK NAME:' is removed and the name trimmed",
                      HEADER + track("  Mix TRACK NAME: Bus  ", {clip("A", 0, 10)}),
                      0,
                      10,
                      {"Mix  Bus"}},
        SelectionCase{"a header with an empty name opens no track",
                      HEADER + track("", {clip("A", 0, 10)}) + track("B", {}),
                      0,
                      10,
                      {}},
        SelectionCase{"lines before the first header are ignored",
                      clip("A", 0, 10) + "\n" + HEADER + track("B", {clip("B", 20, 30)}),
                      0,
                      40,
                      {"B"}},
        SelectionCase{"four fields are too few",
                      HEADER + track("A", {"1\t1\tClip\t0"}) + track("B", {"1\t1\tClip\t0\t10"}),
                      0,
                      10,
                      {"B"}},
        SelectionCase{"skip prefixes are case-sensitive, on the trimmed line",
                      HEADER +
                          track("A", {"  STATE\t1\tClip\t0\t10", "TRACKS\t1\tClip\t0\t10",
                                      "COMMENTS:\t1\tClip\t0\t10", "USER DELAY\t1\tClip\t0\t10",
                                      "CHANNEL\t1\tClip\t0\t10"}) +
                          track("B", {"state\t1\tClip\t0\t10"}),
                      0,
                      10,
                      {"B"}},
        SelectionCase{"a leading tab loses its empty field",
                      HEADER + track("A", {"\t1\tClip\t500\t0\t10\tUnmuted"}),
                      0,
                      10,
                      {"A"}},
        SelectionCase{"positions that are not whole numbers",
                      HEADER + track("A", {"1\t1\tClip\t01:00:00:00\t01:00:10:00"}) +
                          track("B", {"1\t1\tClip\t5x\t10"}) + track("C", {"1\t1\tClip\t+-1\t10"}) +
                          track("D", {"1\t1\tClip\t\t10"}) +
                          track("E", {"1\t1\tClip\t99999999999999999999\t10"}),
                      -100,
                      100,
                      {}},
        SelectionCase{"signed positions",
                      HEADER + track("A", {"1\t1\tClip\t -20 \t+5"}) +
                          track("B", {"1\t1\tClip\t+10\t+20"}),
                      -1,
                      1,
                      {"A"}},
        SelectionCase{"the TIMESTAMP column leaves start and end in place",
                      HEADER + track("A", {"1       \t1       \tClip    \t   100\t   200\t   "
                                           "100\t   00:00:51:17\tUnmuted"}),
                      150,
                      160,
                      {"A"}},
        SelectionCase{"sections with the same name add up",
                      HEADER + track("A", {clip("x", 0, 10)}) + track("B", {}) +
                          track("A", {clip("y", 50, 60)}),
                      55,
                      56,
                      {"A"}},
        SelectionCase{"the markers listing after the last track holds no clips",
                      HEADER + track("A", {}) + "M A R K E R S  L I S T I N G\n" +
                          "#   \tLOCATION     \tTIME REFERENCE    \tUNITS    \tNAME\tCOMMENTS\n" +
                          "1   \t2695168      \t2695168           \tSamples  \tMarker\tComment\n",
                      0,
                      10'000'000,
                      {}}));

// Pro Tools adds the channel format to the name of a multichannel track;
// the tracks are matched by the name the track list gives, so only that
// tail goes and any other tail is the user's.
TEST(SessionText, TrackNamesLoseOnlyTheirChannelFormat) {
    // Each pair holds the name in the header and the name expected back. A tail is cut once, and
    // only if it ends the name, follows a blank and is spelled exactly like a known format. So
    // "Pad (5.1) (5.1)" keeps its first tail, "(Stereo)" alone stays because nothing precedes it,
    // and "(Mono)" is not among the formats that are cut.
    const std::pair<const char*, const char*> cases[] = {
        {"VO (Narration)", "VO (Narration)"},
        {"Take (2)", "Take (2)"},
        {"Kick (Mono)", "Kick (Mono)"},
        {"Music (Stereo)", "Music"},
        {"FX (old) (Stereo)", "FX (old)"},
        {"Mix (Stereo) (Stereo)", "Mix (Stereo)"},
        {"Bus (Stereo", "Bus (Stereo"},
        {"Bus Stereo)", "Bus Stereo)"},
        {"Music(Stereo)", "Music(Stereo)"},
        {"Music (stereo)", "Music (stereo)"},
        {"Music (Stereo) A", "Music (Stereo) A"},
        {"Music ( Stereo)", "Music ( Stereo)"},
        {"(Stereo)", "(Stereo)"},
        {"Dialog (LCR)", "Dialog"},
        {"Dialog (LCRS)", "Dialog"},
        {"Room (Quad)", "Room"},
        {"Pad (5.0)", "Pad"},
        {"Pad (5.1)", "Pad"},
        {"Pad (6.0)", "Pad"},
        {"Pad (6.1)", "Pad"},
        {"Pad (7.0)", "Pad"},
        {"Pad (7.1)", "Pad"},
        {"Pad (7.0 SDDS)", "Pad"},
        {"Pad (7.1 SDDS)", "Pad"},
        {"Bed (5.0.2)", "Bed"},
        {"Bed (5.1.2)", "Bed"},
        {"Bed (5.0.4)", "Bed"},
        {"Bed (5.1.4)", "Bed"},
        {"Bed (7.0.2)", "Bed"},
        {"Bed (7.1.2)", "Bed"},
        {"Bed (7.0.4)", "Bed"},
        {"Bed (7.1.4)", "Bed"},
        {"Bed (7.0.6)", "Bed"},
        {"Bed (7.1.6)", "Bed"},
        {"Bed (9.0.4)", "Bed"},
        {"Bed (9.1.4)", "Bed"},
        {"Bed (9.0.6)", "Bed"},
        {"Bed (9.1.6)", "Bed"},
        {"Pad (5.1) (5.1)", "Pad (5.1)"},
        {"Pad (5.1) (Stereo)", "Pad (5.1)"},
        {"Pad (5.1.4.2)", "Pad (5.1.4.2)"},
        {"Pad (7.1 SDDS) x", "Pad (7.1 SDDS) x"},
    };
    TempDir dir;
    for (const auto& [header, name] : cases) {
        SCOPED_TRACE(header);
        // The clip is called "Scene", without a channel suffix such as ".L", so its label comes
        // back the same whether or not the header carries a channel format. Only the track name
        // varies from case to case.
        const auto path = dir.write("edl.txt", HEADER + track(header, {clip("Scene", 0, 10)}));
        EXPECT_EQ(parse_edl_for_selection(path, 0, 10), Names{name});
        // The guide track is asked for by its cut name. Both readers have to shorten names alike,
        // or a guide found in the track list would have no scenes here.
        EXPECT_THAT(parse_guide_track_clips(path, name), ElementsAre(GuideClip{"Scene", 0, 10}));
    }
}

// Old Mac exports end lines with CR alone; Windows ones with CRLF.
TEST(SessionText, ReadsTheThreeLineEndingsAlike) {
    TempDir dir;
    const std::string lf = HEADER + track("Dialog", {clip("Line", 100, 200)}) +
                           track("Music", {clip("Cue", 300, 400)}) + track("Last", {});
    // The same text is rewritten with each line ending in turn, and all three versions must give
    // the same tracks and clips. With CR alone there is no line feed in the file at all, so a
    // reader that splits only at line feeds would see one single line.
    for (const std::string_view ending : {"\n", "\r\n", "\r"}) {
        std::string text;
        for (const char c : lf)
            c == '\n' ? text += ending : text += c;
        const auto path = dir.write("edl.txt", text);
        // PrintToString escapes control characters, so a failure shows which ending was used
        // instead of printing the bare CR or LF.
        EXPECT_EQ(parse_edl_for_selection(path, 150, 350), (Names{"Dialog", "Music"}))
            << testing::PrintToString(std::string(ending));
        EXPECT_THAT(parse_guide_track_clips(path, "Music"),
                    ElementsAre(GuideClip{"Cue", 300, 400}));
    }
}

// Lines, CRLF pairs and multibyte characters cut by a block boundary, and
// lines longer than a block.
TEST(SessionText, BlockBoundariesChangeNothing) {
    TempDir dir;
    // The names mix characters of two, three and four bytes, and the last line has no line end.
    // The clip at 0 stands after the one at 300, so the guide reader also has to sort what it
    // gathered across blocks.
    const std::string text =
        HEADER + track("Dialogue — Äpfel (Stereo)", {clip("Ünï 🎬", 100, 200)}) +
        track("Musik 🎵", {clip("Szene — 1", 300, 400), clip("Ω", 0, 50)}) + "TRACK NAME:\tLast";
    std::string crlf;
    for (const char c : text)
        c == '\n' ? crlf += "\r\n" : crlf += c;
    for (const auto& [name, bytes] : {std::pair{"lf.txt", text}, std::pair{"crlf.txt", crlf}}) {
        const auto path = dir.write(name, bytes);
        // Blocks of one byte split every CRLF pair and every multibyte character; 2, 3 and 7 cut
        // them at shifting places. The last size is the reader's own constant, so the usual block
        // is covered too.
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                        std::size_t{7}, std::size_t{64}, EDL_BLOCK_SIZE}) {
            SCOPED_TRACE(std::string(name) + " in blocks of " + std::to_string(block));
            EXPECT_EQ(parse_edl_for_selection(path, 150, 350, block),
                      (Names{"Dialogue — Äpfel", "Musik 🎵"}));
            EXPECT_THAT(parse_guide_track_clips(path, "Musik 🎵", block),
                        ElementsAre(GuideClip{"Ω", 0, 50}, GuideClip{"Szene — 1", 300, 400}));
        }
    }
}

TEST(SessionText, AFileLargerThanABlockIsReadWhole) {
    TempDir dir;
    std::string text = HEADER;
    // Track i holds a clip at i * 100 that is 50 samples long, so no two tracks overlap. Track
    // 4999 has 499900..499950, and the range 499910..499920 below hits it alone, which shows that
    // the reader got to the end of the file.
    for (int i = 0; i < 5000; ++i)
        text += track("Track " + std::to_string(i), {clip("Clip", i * 100, i * 100 + 50)});
    // If EDL_BLOCK_SIZE grew past this text, the last block size would no longer need a second
    // read. The assertion stops the test then, instead of letting it pass without checking
    // anything.
    ASSERT_GT(text.size(), EDL_BLOCK_SIZE);
    const auto path = dir.write("edl.txt", text);
    for (const std::size_t block : {std::size_t{4096}, std::size_t{100'000}, EDL_BLOCK_SIZE})
        EXPECT_EQ(parse_edl_for_selection(path, 100 * 4999 + 10, 100 * 4999 + 20, block),
                  Names{"Track 4999"});
}

// The bytes are put into a track name right after "B", so the next byte in the file is the line
// feed that ends the header line.
struct BadText {
    const char* what;
    std::string bytes;
};

void PrintTo(const BadText& c, std::ostream* os) {
    *os << c.what;
}

class InvalidUtf8 : public ::testing::TestWithParam<BadText> {};

TEST_P(InvalidUtf8, IsAnErrorForBothReadersWhateverTheBlockSize) {
    TempDir dir;
    // The bad bytes come after a clip that already matched: the result is
    // not handed back half-read.
    const auto path = dir.write("edl.txt", HEADER + track("A", {clip("Scene", 0, 10)}) +
                                               track("B" + GetParam().bytes, {}));
    for (const std::size_t block : {std::size_t{1}, std::size_t{5}, EDL_BLOCK_SIZE}) {
        SCOPED_TRACE(GetParam().what + std::string(" in blocks of ") + std::to_string(block));
        // The message is checked as well as the type, hence the try block instead of EXPECT_THROW.
        // ADD_FAILURE is reached only if the call returns, and it does not end the test, so the
        // other block sizes still run.
        try {
            parse_edl_for_selection(path, 0, 10, block);
            ADD_FAILURE() << "no error";
        } catch (const SessionTextError& e) {
            EXPECT_THAT(e.what(), HasSubstr("not valid UTF-8"));
            // The path in quotes has to be part of the message, so that whoever reads the error
            // can tell which export is damaged.
            EXPECT_THAT(e.what(), HasSubstr("'" + path.string() + "'"));
        }
        EXPECT_THROW(parse_guide_track_clips(path, "A", block), SessionTextError);
    }
}

// Each case breaks a different rule of UTF-8. C0 AF and E0 80 AF spell the slash, U+002F, in more
// bytes than it needs; ED A0 80 would be U+D800, the first surrogate; F4 90 80 80 would be
// U+110000, one past the last code point. In the case cut by the end, the line feed stands where
// the third byte belongs.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidUtf8,
                         ::testing::Values(BadText{"a Latin-1 byte", "\xE4"},
                                           BadText{"a lone continuation", "\x80"},
                                           BadText{"a sequence cut by the end", "\xE2\x80"},
                                           BadText{"a lead without its continuation", "\xC3("},
                                           BadText{"an overlong slash", "\xC0\xAF"},
                                           BadText{"an overlong three-byte form", "\xE0\x80\xAF"},
                                           BadText{"a surrogate", "\xED\xA0\x80"},
                                           BadText{"past U+10FFFF", "\xF4\x90\x80\x80"},
                                           BadText{"a byte never in UTF-8", "\xFF"}));

TEST(SessionText, TheEdgesOfValidUtf8AreAccepted) {
    TempDir dir;
    // These are neighbours of the rejected ranges: U+007F and U+0080, U+0800 as the first
    // three-byte character, U+D7FF and U+E000 on either side of the surrogates, U+10000 as the
    // first with four bytes and U+10FFFF as the last of all. A check that is one off in its limits
    // fails here.
    for (const std::string name : {"\x7F", "\xC2\x80", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                   "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
        const auto path = dir.write("edl.txt", HEADER + track(name, {clip("S", 0, 10)}));
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, EDL_BLOCK_SIZE})
            EXPECT_EQ(parse_edl_for_selection(path, 0, 10, block), Names{name});
    }
}

TEST(SessionText, AMissingFileIsAnErrorNamingIt) {
    TempDir dir;
    const auto missing = dir.path() / "veilo_edl.txt";
    // The second path is a folder that does exist. Some systems let a program open a folder and
    // fail only when it reads, so a failed read has to be reported like a failed open and not
    // taken for an empty file.
    for (const auto& path : {missing, dir.path()}) {
        try {
            parse_edl_for_selection(path, 0, 10);
            ADD_FAILURE() << "no error for " << path;
        } catch (const SessionTextError& e) {
            EXPECT_THAT(e.what(), HasSubstr("'" + path.string() + "'"));
        }
        EXPECT_THROW(parse_guide_track_clips(path, "Scenes"), SessionTextError);
    }
}

// The guide is the track name after its channel format is cut. The clips are a vector, so their
// order and their number are compared too, unlike the set of names in SelectionCase.
struct GuideCase {
    const char* what;
    std::string text;
    std::string guide;
    std::vector<GuideClip> clips;
};

void PrintTo(const GuideCase& c, std::ostream* os) {
    *os << c.what;
}

class Guide : public ::testing::TestWithParam<GuideCase> {};

TEST_P(Guide, ListsTheScenesInTimeOrder) {
    TempDir dir;
    const auto& c = GetParam();
    EXPECT_EQ(parse_guide_track_clips(dir.write("edl.txt", c.text), c.guide), c.clips) << c.what;
}

// Labels are counted after sorting by start: clips named "Scene" at 200, 0 and 100 become "Scene"
// at 0, "Scene (2)" at 100 and "Scene (3)" at 200. Labels are still not unique, since a clip the
// user named "Scene (2)" is counted apart and may meet a generated one. The channel suffix is cut
// only under a header with a channel format, so "Take 1.L" on a mono track stays whole. If the
// channels of a stereo guide were not merged, Intro.R would come out as "Intro (2)".
INSTANTIATE_TEST_SUITE_P(
    Cases, Guide,
    ::testing::Values(
        GuideCase{"the clip name labels the scene, not the channel",
                  HEADER + track("Scenes", {clip("  Opening  ", 0, 100), clip("Chase", 100, 250)}) +
                      track("Dialog", {clip("Line", 0, 50)}),
                  "Scenes",
                  {{"Opening", 0, 100}, {"Chase", 100, 250}}},
        GuideCase{"ordered by start, equal starts keep file order",
                  HEADER + track("Scenes", {clip("C", 300, 400), clip("A", 0, 100),
                                            clip("B2", 100, 150), clip("B1", 100, 200)}),
                  "Scenes",
                  {{"A", 0, 100}, {"B2", 100, 150}, {"B1", 100, 200}, {"C", 300, 400}}},
        GuideCase{"repeated labels get a count in time order",
                  HEADER + track("Scenes", {clip("Scene", 200, 300), clip("Scene", 0, 100),
                                            clip("Other", 50, 60), clip("Scene", 100, 200)}),
                  "Scenes",
                  {{"Scene", 0, 100},
                   {"Other", 50, 60},
                   {"Scene (2)", 100, 200},
                   {"Scene (3)", 200, 300}}},
        GuideCase{"the same label at the same start: the later one gets (2)",
                  HEADER + track("Scenes", {clip("Scene", 0, 100), clip("Scene", 0, 50)}),
                  "Scenes",
                  {{"Scene", 0, 100}, {"Scene (2)", 0, 50}}},
        GuideCase{"a label that reads as suffixed is counted on its own",
                  HEADER + track("Scenes", {clip("Scene", 0, 10), clip("Scene (2)", 10, 20),
                                            clip("Scene", 20, 30)}),
                  "Scenes",
                  {{"Scene", 0, 10}, {"Scene (2)", 10, 20}, {"Scene (2)", 20, 30}}},
        GuideCase{"every section of that name contributes",
                  HEADER + track("Scenes", {clip("B", 100, 200)}) +
                      track("Other", {clip("X", 0, 5)}) + track("Scenes", {clip("A", 0, 100)}),
                  "Scenes",
                  {{"A", 0, 100}, {"B", 100, 200}}},
        GuideCase{"the name is matched case-sensitively",
                  HEADER + track("scenes", {clip("A", 0, 100)}),
                  "Scenes",
                  {}},
        GuideCase{"a guide track keeps a tail of its own name",
                  HEADER + track("Scenes (Act 1)", {clip("A", 0, 100)}) +
                      track("Scenes (Act 2) (Stereo)", {clip("B.L", 0, 100)}),
                  "Scenes (Act 1)",
                  {{"A", 0, 100}}},
        GuideCase{"a stereo guide track goes by its cut name",
                  HEADER + track("Scenes (Stereo)", {clip("A.L", 0, 100)}),
                  "Scenes",
                  {{"A", 0, 100}}},
        // Each channel lists every clip, named with the channel's suffix.
        GuideCase{"a stereo guide track lists each scene once",
                  HEADER + track("Scenes (Stereo)",
                                 {clip("Intro.L", 0, 100), clip("Chase.L", 100, 250), "", "",
                                  clip("Intro.R", 0, 100, 2), clip("Chase.R", 100, 250, 2)}),
                  "Scenes",
                  {{"Intro", 0, 100}, {"Chase", 100, 250}}},
        GuideCase{"a wider guide track keeps the dots of the user's names",
                  HEADER + track("Scenes (LCR)",
                                 {clip("Act 1.2.L", 0, 100), "", "", clip("Act 1.2.C", 0, 100, 2),
                                  "", "", clip("Act 1.2.R", 0, 100, 3)}),
                  "Scenes",
                  {{"Act 1.2", 0, 100}}},
        GuideCase{"a mono guide track's names are the user's whole",
                  HEADER + track("Scenes", {clip("Take 1.L", 0, 100)}),
                  "Scenes",
                  {{"Take 1.L", 0, 100}}},
        GuideCase{"a guide track without clips", HEADER + track("Scenes", {}), "Scenes", {}},
        GuideCase{"malformed and TIMESTAMP lines",
                  HEADER + track("Scenes", {"1\t1\tShort\t0", "1\t1\tTimecode\t01:00\t02:00",
                                            "1\t1\tStamped\t10\t20\t10\t00:00:01:00\tUnmuted",
                                            "1\t1\t\t30\t40"}),
                  "Scenes",
                  {{"Stamped", 10, 20}, {"", 30, 40}}}));

// Expects text with LF line ends; a CRLF already in it would become CR CR LF.
std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text)
        c == '\n' ? out += "\r\n" : out += c;
    return out;
}

// Texts at the edges of what Pro Tools writes or a disk leaves behind, each
// read in blocks of several sizes.
struct TrickyCase {
    const char* what;
    std::string text;
    std::int64_t in;
    std::int64_t out;
    Names tracks;
    std::string guide;
    std::vector<GuideClip> clips;
};

void PrintTo(const TrickyCase& c, std::ostream* os) {
    *os << c.what;
}

class TrickyText : public ::testing::TestWithParam<TrickyCase> {};

TEST_P(TrickyText, ReadsAlikeInBlocksOfAnySize) {
    TempDir dir;
    const auto& c = GetParam();
    // The file is written once and read with each block size, so a difference between rounds can
    // only come from the way it is cut into blocks.
    const auto path = dir.write("edl.txt", c.text);
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, EDL_BLOCK_SIZE}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        EXPECT_EQ(parse_edl_for_selection(path, c.in, c.out, block), c.tracks);
        EXPECT_EQ(parse_guide_track_clips(path, c.guide, block), c.clips);
    }
}

// Takes start and end as text, so a case can choose padding, signs, control characters and numbers
// that fit no integer. The duration is always "0", which shows that the end is read from its own
// field and not worked out from a duration.
std::string positions(std::string_view label, std::string_view start, std::string_view end) {
    return "1\t1\t" + std::string(label) + "\t" + std::string(start) + "\t" + std::string(end) +
           "\t0\tUnmuted";
}

// Six repeats of 29 bytes and "Ende" make 178 bytes, so the name alone spans several blocks of 64.
// The repeated part ends in a blank, and the closing word keeps the reader from trimming the name.
const std::string LONG_NAME = [] {
    std::string name;
    for (int i = 0; i < 6; ++i)
        name += "Szene — Ärger im Hof 🎬 ";
    return name + "Ende";
}();

// A file cut inside a number still gives a clip when five fields are left: the end reads as 6, and
// 500..6 is kept although it runs backwards. With four fields left the line is dropped. In the
// widths case W08 does not fit 64 bits, W13 has a blank between its digits, and W14 and W15 have
// no digits, so these four are missing from the result. Only W09, 42..43, overlaps the range. The
// others are listed by start, not in file order, which puts W05 before W04.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrickyText,
    ::testing::Values(
        TrickyCase{"CRLF, and the last clip line without a line end",
                   crlf(HEADER + track("A", {clip("Take", 100, 200)}) + "TRACK NAME:\tB\n") +
                       clip("Last", 300, 400),
                   150,
                   350,
                   {"A", "B"},
                   "B",
                   {{"Last", 300, 400}}},
        TrickyCase{"a file cut inside the end of a clip",
                   HEADER + track("A", {clip("Whole", 0, 100)}) + "TRACK NAME:\tB\n" +
                       "1\t1\tCut\t500\t6",
                   50,
                   60,
                   {"A"},
                   "B",
                   {{"Cut", 500, 6}}},
        TrickyCase{"a file cut before the end of a clip",
                   HEADER + track("A", {clip("Whole", 0, 100)}) + "TRACK NAME:\tB\n" +
                       "1\t1\tCut\t5",
                   0,
                   10,
                   {"A"},
                   "B",
                   {}},
        TrickyCase{"a tab inside a track name stays in it",
                   HEADER + track("Dia\tlog", {clip("Line", 0, 100)}),
                   0,
                   100,
                   {"Dia\tlog"},
                   "Dia\tlog",
                   {{"Line", 0, 100}}},
        TrickyCase{"a tab inside a clip name moves the fields along",
                   HEADER + track("A", {"1\t1\tLine\t1\t100\t200\t100\tUnmuted"}),
                   50,
                   60,
                   {"A"},
                   "A",
                   {{"Line", 1, 100}}},
        TrickyCase{"non-ASCII names, a clip name longer than 64 bytes",
                   HEADER + track("Dialogue — Ünïcödé 🎬", {clip(LONG_NAME, 1000, 2000)}),
                   1500,
                   1501,
                   {"Dialogue — Ünïcödé 🎬"},
                   "Dialogue — Ünïcödé 🎬",
                   {{LONG_NAME, 1000, 2000}}},
        TrickyCase{
            "positions of every width, padded or not",
            HEADER +
                track("Widths", {positions("W01", "             7", "             9"),
                                 positions("W02", "12345678", "12345679"),
                                 positions("W03", "123456789", "   123456790"),
                                 positions("W04", "1234567890123456", "1234567890123457"),
                                 positions("W05", "   1234567890123", "  12345678901234"),
                                 positions("W06", "12345678901234567", "12345678901234568"),
                                 positions("W07", "9223372036854775807", "9223372036854775807"),
                                 positions("W08", "99999999999999999999", "1"),
                                 positions("W09", "00000042", "0000000000000043"),
                                 positions("W10", "44   ", " 45 "), positions("W11", "+46", "-47"),
                                 positions("W12", "\v48", "49\f"), positions("W13", "4 2", "50"),
                                 positions("W14", "", "50"), positions("W15", "    ", "50"),
                                 positions("W16", "-9223372036854775808", "0")}),
            42,
            43,
            {"Widths"},
            "Widths",
            {{"W16", INT64_MIN, 0},
             {"W01", 7, 9},
             {"W09", 42, 43},
             {"W10", 44, 45},
             {"W11", 46, -47},
             {"W12", 48, 49},
             {"W02", 12345678, 12345679},
             {"W03", 123456789, 123456790},
             {"W05", 1234567890123, 12345678901234},
             {"W04", 1234567890123456, 1234567890123457},
             {"W06", 12345678901234567, 12345678901234568},
             {"W07", INT64_MAX, INT64_MAX}}},
        TrickyCase{"an empty file", "", INT64_MIN, INT64_MAX, {}, "A", {}},
        TrickyCase{"a header alone, without a line end",
                   "TRACK NAME:\tA",
                   INT64_MIN,
                   INT64_MAX,
                   {},
                   "A",
                   {}}));

// A line longer than the read block grows the buffer; the lines after it
// read as before.
TEST(SessionText, ALineLongerThanTheBlock) {
    TempDir dir;
    // At one and a half times EDL_BLOCK_SIZE the name alone cannot fit in a block of the default
    // size, whatever value that constant has.
    const std::string name(EDL_BLOCK_SIZE * 3 / 2, 'x');
    const auto path = dir.write("edl.txt", HEADER + track("Long", {clip(name, 100, 200)}) +
                                               track("After", {clip("A", 100, 200)}));
    for (const std::size_t block : {std::size_t{4096}, EDL_BLOCK_SIZE}) {
        EXPECT_EQ(parse_edl_for_selection(path, 150, 160, block), (Names{"Long", "After"}));
        EXPECT_THAT(parse_guide_track_clips(path, "Long", block),
                    ElementsAre(GuideClip{name, 100, 200}));
    }
}

// Real exports from Pro Tools, kept with their licences beside them.
std::filesystem::path real_export(const char* name) {
    // SESSION_TEXT_FIXTURES has to be a path to the folder of the exports when this is compiled;
    // the names passed in are relative to it.
    return std::filesystem::path(SESSION_TEXT_FIXTURES) / name;
}

TEST(RealExports, TracksAndScenesOfAnExportInSamples) {
    const auto path = real_export("SessionText_TimeFormats_Samples_PT2022.9.txt");
    EXPECT_EQ(parse_edl_for_selection(path, 0, 500'000), Names{"Audio B"});
    EXPECT_EQ(parse_edl_for_selection(path, 1'000'000, 1'300'000), (Names{"Audio A", "Audio B"}));
    // This range ends on sample 1201200, where the clip of Audio A starts, so that clip is not
    // counted. The cursor at 1843199 in the next check is on its last sample, one before the
    // exclusive end, and does count.
    EXPECT_EQ(parse_edl_for_selection(path, 1'043'408, 1'201'200), Names{});
    EXPECT_EQ(parse_edl_for_selection(path, 1'843'199, 1'843'199), Names{"Audio A"});
    EXPECT_THAT(parse_guide_track_clips(path, "Audio A"),
                ElementsAre(GuideClip{"Audio Clip 1 Name", 1'201'200, 1'843'200}));
}

// Exports in timecode carry no positions in samples, so no clip counts, and
// none of them is an error, non-ASCII names and the TIMESTAMP column included.
TEST(RealExports, ExportsInTimecodeReadAsNoClips) {
    for (const char* name :
         {"Robin Hood Spotting6.txt", "SessionText_ExtendedChars_UTF8Format_PT2023.3.txt",
          "SessionText_OneOfEverything_23-976fps_DefaultExportOptions_PT2020.3.txt",
          "SessionText_TracksOnly_OnlyTrackEDLs_PT2023.6.txt", "Test for ptulsconv.txt",
          "Track States.txt"}) {
        SCOPED_TRACE(name);
        // The widest possible range makes the empty result mean something: it cannot come from
        // clips that merely lie outside the selection.
        EXPECT_EQ(parse_edl_for_selection(real_export(name), INT64_MIN, INT64_MAX), Names{});
        EXPECT_THAT(parse_guide_track_clips(real_export(name), "Audio 1"), ElementsAre());
    }
}

} // namespace
} // namespace visibility
