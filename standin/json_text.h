// JSON text written straight from the session, for answers too large to
// build as a document first. For the same document it writes what
// nlohmann's dump() writes, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Appends `text` as a JSON string. The text must be UTF-8; it is copied as
// it is apart from the escapes JSON requires.
void append_json_string(std::string& out, std::string_view text);

// Objects and lists, member by member; keys are plain names that need no
// escapes. With omit_defaults set, members that
// hold their default (empty text, false, 0, an enumeration's first value,
// an empty object or list) are left out, as protobuf's JSON writer may do.
class JsonWriter {
public:
    JsonWriter(std::string& out, bool omit_defaults) : out_(out), omit_(omit_defaults) {}

    // A member of the object being written, or with an empty key, the
    // document itself or an item of the list being written.
    void begin_object(std::string_view key = {});
    void end_object();
    void begin_list(std::string_view key);
    void end_list();

    void text(std::string_view key, std::string_view value);
    // An enumeration value; `first` is the enumeration's first value.
    void enumeration(std::string_view key, std::string_view value, std::string_view first);
    void flag(std::string_view key, bool value);
    void number(std::string_view key, std::int64_t value);

private:
    struct Level {
        std::size_t start;
        bool keyed;
        bool parent_was_empty;
        bool empty = true;
    };

    void member(std::string_view key);
    void begin(std::string_view key, char open);
    void end(char close);

    std::string& out_;
    const bool omit_;
    std::vector<Level> levels_;
};

} // namespace standin
