// The envelope must carry Pro Tools' own numbers: a program that numbers a
// field or a command differently sends the wrong command to a real Pro Tools.
#include "ptlink/fields.h"
#include "scripted_ptsl.h"

#include "ptsl.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

using ptlink::Json;
using testing::HasSubstr;

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;

// Checks the listed names only, so the enum may hold values the table does not mention.
// expect_fields is stricter and compares the count as well.
void expect_enum(const EnumDescriptor* type,
                 const std::vector<std::pair<const char*, int>>& table) {
    for (const auto& [name, number] : table) {
        const auto* value = type->FindValueByName(name);
        // Must come before value is used, as an unknown name gives null. ASSERT leaves this helper
        // only: the rest of this table is skipped, but the test goes on with its next table.
        ASSERT_NE(value, nullptr) << type->name() << "." << name;
        EXPECT_EQ(value->number(), number) << type->name() << "." << name;
    }
}

void expect_fields(const Descriptor* type, const std::vector<std::pair<const char*, int>>& table) {
    // Catches a field that was added to the message or dropped from it, which the lookups by name
    // below would not notice when it was added.
    EXPECT_EQ(type->field_count(), int(table.size())) << type->name();
    for (const auto& [name, number] : table) {
        const auto* field = type->FindFieldByName(name);
        ASSERT_NE(field, nullptr) << type->name() << "." << name;
        EXPECT_EQ(field->number(), number) << type->name() << "." << name;
    }
}

// A varint of one byte, a length-delimited field of under 128 bytes.
std::string varint_field(int field, int value) {
    // The first byte is the field number shifted by three with the wire type in the low bits:
    // varint_field(3, 3) gives the bytes 18 03. This holds for fields 1 to 15 and values 0 to 127;
    // beyond these a varint needs a second byte. The braces make a string of exactly two
    // characters, so a zero is kept as a byte.
    return {char(field << 3 | 0), char(value)};
}
std::string bytes_field(int field, const std::string& payload) {
    // Wire type 2 puts the length before the payload: a payload of four bytes in field 1 starts
    // with 0a 04.
    return std::string{char(field << 3 | 2), char(payload.size())} + payload;
}

} // namespace

// The numbers are read from the descriptors of the generated code, so the tables are compared with
// what the program really puts on the wire.
TEST(Wire, NumbersAreProToolsOwn) {
    // The two headers number fields of the same name differently: version is 3 in a request but 5
    // in a response, where status and progress come before it. A table must not be copied from one
    // to the other.
    expect_fields(ptsl::RequestHeader::descriptor(), {{"task_id", 1},
                                                      {"command", 2},
                                                      {"version", 3},
                                                      {"session_id", 4},
                                                      {"version_minor", 5},
                                                      {"version_revision", 6},
                                                      {"versioned_request_header_json", 7}});
    expect_fields(ptsl::Request::descriptor(), {{"header", 1}, {"request_body_json", 2}});
    expect_fields(ptsl::ResponseHeader::descriptor(), {{"task_id", 1},
                                                       {"command", 2},
                                                       {"status", 3},
                                                       {"progress", 4},
                                                       {"version", 5},
                                                       {"version_minor", 6},
                                                       {"version_revision", 7},
                                                       {"versioned_response_header_json", 8}});
    expect_fields(ptsl::Response::descriptor(),
                  {{"header", 1}, {"response_body_json", 2}, {"response_error_json", 3}});
    // Each status has two names for one number, with and without the TStatus_ prefix. Protobuf
    // accepts this only for an enum that allows aliases, and the lookup has to find both.
    expect_enum(ptsl::TaskStatus_descriptor(), {{"Queued", 0},
                                                {"Pending", 1},
                                                {"InProgress", 2},
                                                {"Completed", 3},
                                                {"Failed", 4},
                                                {"WaitingForUserInput", 5},
                                                {"CompletedWithBadResponse", 6},
                                                {"FailedWithBadErrorResponse", 7},
                                                {"TStatus_Queued", 0},
                                                {"TStatus_Pending", 1},
                                                {"TStatus_InProgress", 2},
                                                {"TStatus_Completed", 3},
                                                {"TStatus_Failed", 4},
                                                {"TStatus_WaitingForUserInput", 5},
                                                {"TStatus_CompletedWithBadResponse", 6},
                                                {"TStatus_FailedWithBadErrorResponse", 7}});
    expect_enum(ptsl::EventId_descriptor(), {{"EId_Unknown", 0},
                                             {"EId_SessionOpened", 1},
                                             {"EId_SessionCreated", 2},
                                             {"EId_SessionClosed", 3}});
    // A selection in no numeric order. Each row is looked up by name, so neither the order nor the
    // gaps matter, and a new row can go anywhere.
    expect_enum(ptsl::CommandId_descriptor(), {{"CId_CreateSession", 0},
                                               {"CId_GetTrackList", 3},
                                               {"CId_HostReadyCheck", 13},
                                               {"CId_ExportSessionInfoAsText", 30},
                                               {"CId_GetSessionSampleRate", 35},
                                               {"CId_GetSessionTimeCodeRate", 38},
                                               {"CId_GetSessionName", 42},
                                               {"CId_GetSessionPath", 43},
                                               {"CId_GetPTSLVersion", 55},
                                               {"CId_ClearMemoryLocation", 61},
                                               {"CId_EditMemoryLocation", 68},
                                               {"CId_GetMemoryLocations", 69},
                                               {"CId_RegisterConnection", 70},
                                               {"CId_CreateMemoryLocation", 71},
                                               {"CId_GetTimelineSelection", 82},
                                               {"CId_SelectMemoryLocation", 84},
                                               {"CId_SetTrackHiddenState", 92},
                                               {"CId_SubscribeToEvents", 132},
                                               {"CId_PollEvents", 135},
                                               {"CId_UnsubscribeFromEvents", 136},
                                               {"CId_OpenSession", 1},
                                               {"CId_RenameTargetTrack", 8},
                                               {"CId_GetTaskStatus", 12},
                                               {"CId_CloseSession", 17},
                                               {"CId_SaveSession", 18},
                                               {"CId_SaveSessionAs", 19},
                                               {"CId_GetTransportState", 59},
                                               {"CId_TogglePlayState", 64},
                                               {"CId_CreateNewTracks", 72},
                                               {"CId_SelectTracksByName", 73},
                                               {"CId_SetTimelineSelection", 81},
                                               {"CId_SetTrackMuteState", 85},
                                               {"CId_SetTrackSoloState", 86},
                                               {"CId_SetTrackRecordEnableState", 88},
                                               {"CId_SetTrackInactiveState", 93},
                                               {"CId_GetEditMode", 74},
                                               {"CId_SetEditMode", 75},
                                               {"CId_GetEditTool", 76},
                                               {"CId_SetEditTool", 77}});
    // The last row is a second name for 138, the number of PT_HostIsBusy.
    expect_enum(ptsl::CommandErrorType_descriptor(), {{"OS_WritePermissions", 0},
                                                      {"OS_NoFilePathFound", 11},
                                                      {"PT_UnknownError", 100},
                                                      {"PT_NoOpenedSession", 106},
                                                      {"PT_NoTrackFound", 107},
                                                      {"PT_InvalidTask", 122},
                                                      {"PT_FileNotFound", 123},
                                                      {"PT_InvalidParameter", 126},
                                                      {"PT_UnsupportedCommand", 133},
                                                      {"PT_HostNotReady", 134},
                                                      {"PT_HostIsBusy", 138},
                                                      {"SDK_SessionIdParseError", 403},
                                                      {"CEType_PT_HostIsBusy", 138}});
    // All and TLFilter_All share the number 1. Numbers without a row, such as 6 and 13, are not
    // checked here.
    expect_enum(ptsl::TrackListFilter_descriptor(), {{"All", 1},
                                                     {"TLFilter_All", 1},
                                                     {"Selected", 2},
                                                     {"SelectedExplicitly", 3},
                                                     {"SelectedImplicitly", 4},
                                                     {"WithClipsOnMainPlaylist", 5},
                                                     {"Inactive", 7},
                                                     {"InactiveExplicitly", 8},
                                                     {"InactiveImplicitly", 9},
                                                     {"Hidden", 10},
                                                     {"HiddenExplicitly", 11},
                                                     {"HiddenImplicitly", 12},
                                                     {"Muted", 14},
                                                     {"TLFilter_HasEditSelection", 18},
                                                     {"TLFilter_HasEditSelectionExplicitly", 19},
                                                     {"TLFilter_HasEditSelectionImplicitly", 20}});
    // Names on the wire are the first of each number's names.
    EXPECT_EQ(ptsl::TrackListFilter_Name(ptsl::TLFilter_All), "All");
    // For a number with two names the generated function gives the one declared first. Swapping
    // the two in the .proto would leave the numbers alone but change this text, and with it what
    // is compared or shown by name.
    EXPECT_EQ(ptsl::CommandErrorType_Name(ptsl::CEType_PT_HostIsBusy), "PT_HostIsBusy");
}

// Bytes laid out by hand as Pro Tools writes them: header with the status
// Completed (3), the body in field 2, the error document in field 3.
TEST(Wire, HandWrittenResponsesReadAsProToolsMeansThem) {
    // The header comes out as the four bytes 10 2a 18 03: field 2 with 42, which is
    // CId_GetSessionName, then field 3 with 3.
    const std::string header = varint_field(2, 42) + varint_field(3, 3);
    ptsl::Response answer;
    ASSERT_TRUE(answer.ParseFromString(bytes_field(1, header) +
                                       bytes_field(2, R"({"session_name":"Reel 1"})")));
    EXPECT_EQ(answer.header().status(), ptsl::Completed);
    EXPECT_EQ(answer.header().command(), ptsl::CId_GetSessionName);

    ptsl::Response refusal;
    // Has no command field. That does not matter to the client below, because the scripted server
    // writes the request's command into the header before it sends the answer.
    const std::string failed = varint_field(3, 4);
    ASSERT_TRUE(refusal.ParseFromString(
        bytes_field(1, failed) +
        bytes_field(3, R"({"errors":[{"command_error_type":"PT_NoOpenedSession"}]})")));
    EXPECT_EQ(refusal.header().status(), ptsl::Failed);

    testing_ptsl::ScriptedPtsl server;
    ptlink::PTSLClient client(server.address());
    // Keeps what connect() prints out of the test's output. The server still has its default
    // responder here, which answers a registration with a session id; the hand-made answers may
    // replace it only afterwards.
    testing::internal::CaptureStdout();
    client.connect();
    testing::internal::GetCapturedStdout();

    // The responder refers to answer, and the one below to refusal. Both are declared before
    // server and so outlive it, which keeps the references good for as long as calls can arrive.
    server.set_responder([&](const ptsl::Request&) { return answer; });
    EXPECT_EQ(client.get_session_name(), "Reel 1");
    server.set_responder([&](const ptsl::Request&) { return refusal; });
    // The error type stands only in the error document, so finding it in the message shows that
    // the document was read and not just the status.
    EXPECT_THAT([&] { client.get_session_name(); },
                testing::ThrowsMessage<ptlink::PtslError>(HasSubstr("PT_NoOpenedSession")));
}

// Pro Tools may leave out what holds its default and write 64-bit numbers
// as text; both forms read alike.
TEST(Wire, BodyFieldsReadInBothForms) {
    // The number in big is 2^53 + 1, the first whole number a double cannot hold. Reading it by
    // way of a double would give 9007199254740992, and the check below would fail.
    const Json full = Json::parse(R"({"name":"Kick","n":7,"big":"9007199254740993","on":true,
        "list":[1],"obj":{"a":1},"track_attributes":{"is_hidden":"SetExplicitly"}})");
    const Json sparse = Json::object();
    EXPECT_EQ(ptlink::text_field(full, "name"), "Kick");
    EXPECT_EQ(ptlink::text_field(sparse, "name"), "");
    // The third argument takes the place of the empty text for an absent member.
    EXPECT_EQ(ptlink::text_field(sparse, "name", "TT_Audio"), "TT_Audio");
    EXPECT_EQ(ptlink::integer_field(full, "n"), 7);
    EXPECT_EQ(ptlink::integer_field(full, "big"), 9007199254740993);
    // An absent number reads as 0, so a caller cannot tell it from a 0 that was written out.
    EXPECT_EQ(ptlink::integer_field(sparse, "n"), 0);
    EXPECT_EQ(ptlink::int32_field(full, "n"), 7);
    EXPECT_TRUE(ptlink::flag_field(full, "on"));
    EXPECT_FALSE(ptlink::flag_field(sparse, "on"));
    EXPECT_EQ(ptlink::list_field(full, "list").size(), 1u);
    EXPECT_TRUE(ptlink::list_field(sparse, "list").empty());
    EXPECT_EQ(ptlink::object_field(full, "obj").size(), 1u);
    EXPECT_TRUE(ptlink::object_field(sparse, "obj").empty());
    // Looks inside the nested track_attributes object, not at the top level. A missing object and
    // an object without the attribute both read as "None", so callers need no check of their own.
    EXPECT_EQ(ptlink::track_attribute(full, "is_hidden"), "SetExplicitly");
    EXPECT_EQ(ptlink::track_attribute(sparse, "is_hidden"), "None");
    EXPECT_EQ(ptlink::track_attribute(Json{{"track_attributes", Json::object()}}, "is_hidden"),
              "None");
}

// An absent member takes its default, but a present one of the wrong kind throws, so that a
// damaged answer is not mistaken for one that left its defaults out.
TEST(Wire, BodyFieldsOfTheWrongKindAreThePeersError) {
    const Json odd = Json::parse(R"({"name":5,"n":"12a","huge":"99999999999","on":"yes",
        "list":{},"obj":[],"neg":-1,"over":18446744073709551615})");
    EXPECT_THROW(ptlink::text_field(odd, "name"), ptlink::PtslError);
    // The text starts with digits, so a conversion that stops at the first other character, as
    // std::stoll does, would take it for 12. The whole text has to be a number.
    EXPECT_THROW(ptlink::integer_field(odd, "n"), ptlink::PtslError);
    // The value is 2^64 - 1, past the signed maximum of 9223372036854775807. Converted without a
    // range check it would turn into -1.
    EXPECT_THROW(ptlink::integer_field(odd, "over"), ptlink::PtslError);
    // 99999999999 fits into 64 bits but is past 2147483647, so the refusal has to come from the
    // narrower range.
    EXPECT_THROW(ptlink::int32_field(odd, "huge"), ptlink::PtslError);
    EXPECT_THROW(ptlink::flag_field(odd, "on"), ptlink::PtslError);
    EXPECT_THROW(ptlink::list_field(odd, "list"), ptlink::PtslError);
    EXPECT_THROW(ptlink::object_field(odd, "obj"), ptlink::PtslError);
    // The range check must not take negative numbers with it.
    EXPECT_EQ(ptlink::integer_field(odd, "neg"), -1);
}

// A misbehaving or impersonated peer on the loopback port: every answer it
// can give fails as the client's own error, and what of it is shown is small.
TEST(Wire, HostileAnswersFailAsPtslErrorsOfBoundedSize) {
    testing_ptsl::ScriptedPtsl server;
    ptlink::PTSLClient client(server.address());
    testing::internal::CaptureStdout();
    // Connected while the server still gives its default answers, so the errors below come from
    // the answers to get_session_name.
    client.connect();
    testing::internal::GetCapturedStdout();

    // Balanced and thus valid JSON, so it takes a depth limit to refuse it. Without one, code that
    // descends once per bracket could run out of stack.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    // 10,485,760 characters. That is past the 4 MB gRPC lets a client receive by default, so the
    // text reaches the client's own handling only when the client has raised that limit.
    const std::string huge_text = std::string(10 * 1024 * 1024, 'x');
    struct Case {
        const char* what;
        std::string body;
        std::string errors;
        const char* says;
    };
    // respond() works out the status from the error document: rows with an empty one go out as
    // Completed, the two others as Failed, so both ways through the client are tried. 1e400 is
    // correct JSON grammar but lies past the largest double, about 1.8e308.
    const Case cases[] = {
        {"a number beyond double", R"({"session_name": 1e400})", "", "Invalid JSON"},
        {"a body nested 200,000 deep", deep, "", "nested deeper than 64"},
        {"an error document nested 200,000 deep", "",
         R"({"errors": [{"is_warning": false, "x": )" + deep + "}]}", "nested deeper than 64"},
        {"a 10 MB error text", "",
         R"({"errors": [{"command_error_message": ")" + huge_text + R"("}]})", "PTSL Error: "},
        {"every field of the wrong type", R"({"session_name": ["a"]})", "", "not text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.set_responder(
            [&](const ptsl::Request&) { return testing_ptsl::respond(c.body, c.errors); });
        try {
            client.get_session_name();
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining rows still run. An exception of another type is not caught
            // here and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const ptlink::PtslError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says));
            // Far below the 10 MB of the longest row, so a message that repeats the peer's text in
            // full fails here.
            EXPECT_LT(std::string(e.what()).size(), 5000u);
        }
    }
}
