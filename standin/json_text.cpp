/*
 * Writes JSON straight into a string, with no document tree in between. JsonWriter keeps a stack
 * of open levels to place commas and, when it omits defaults, to take back objects and lists that
 * stayed empty. Each begin needs its matching end, innermost first.
 */
#include "standin/json_text.h"

#include <charconv>

namespace standin {

namespace {

// The short escapes JSON has, else 0.
char short_escape(unsigned char c) {
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        return 0;
    }
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied. For a"b the a is copied at the quote, the escape
    // follows, run becomes 2 and the b goes out after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since bytes from 0x80 up could otherwise be negative and be taken for control
        // characters; they pass through unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (const char e = short_escape(c)) {
            out += '\\';
            out += e;
        } else {
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// Writes what precedes a value: a comma unless it is the level's first, then the key. An empty key
// stands for a list item or the document itself.
void JsonWriter::member(std::string_view key) {
    if (!levels_.empty()) {
        Level& level = levels_.back();
        if (!level.empty)
            out_ += ',';
        level.empty = false;
    }
    // Keys are the writer's own names and need no escapes.
    if (!key.empty()) {
        out_ += '"';
        out_ += key;
        out_ += "\":";
    }
}

void JsonWriter::begin(std::string_view key, char open) {
    // Taken before member writes the comma and key, so that end can cut those away too.
    const std::size_t start = out_.size();
    const bool parent_was_empty = levels_.empty() || levels_.back().empty;
    member(key);
    out_ += open;
    levels_.push_back({start, !key.empty(), parent_was_empty});
}

void JsonWriter::end(char close) {
    const Level level = levels_.back();
    levels_.pop_back();
    // A list item or the document itself stays, however empty.
    if (omit_ && level.empty && level.keyed) {
        // Giving the parent its old emptiness back keeps the next comma right and lets omission
        // spread outwards: in {"a":{"b":{}}} dropping b leaves a empty, so a goes as well.
        out_.resize(level.start);
        levels_.back().empty = level.parent_was_empty;
        return;
    }
    out_ += close;
}

void JsonWriter::begin_object(std::string_view key) {
    begin(key, '{');
}

void JsonWriter::end_object() {
    end('}');
}

void JsonWriter::begin_list(std::string_view key) {
    begin(key, '[');
}

void JsonWriter::end_list() {
    end(']');
}

// Returns before member when omitting, so a skipped value leaves no comma and its level still
// counts as empty; the other value methods do the same.
void JsonWriter::text(std::string_view key, std::string_view value) {
    if (omit_ && value.empty())
        return;
    member(key);
    append_json_string(out_, value);
}

void JsonWriter::enumeration(std::string_view key, std::string_view value, std::string_view first) {
    if (omit_ && value == first)
        return;
    member(key);
    append_json_string(out_, value);
}

void JsonWriter::flag(std::string_view key, bool value) {
    if (omit_ && !value)
        return;
    member(key);
    out_ += value ? "true" : "false";
}

void JsonWriter::number(std::string_view key, std::int64_t value) {
    if (omit_ && value == 0)
        return;
    member(key);
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

} // namespace standin
