/*
 * Reads single fields of a JSON body, each by key and expected type. The readers share one lookup
 * that turns a missing key, a null and a parent that is no object into the same null pointer, for
 * which each returns its default; a present value of the wrong type throws PtslError naming the
 * key. Track attributes take two steps: track_attribute fetches the text, and attribute_state_set
 * judges whether such a text counts as set.
 */
#include "ptlink/fields.h"

#include <charconv>
#include <limits>

namespace ptlink {

namespace {

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void wrong_type(std::string_view key, const char* expected) {
    throw PtslError("Pro Tools answered '" + std::string(key) + "' that is not " + expected);
}

} // namespace

std::string text_field(const Json& object, std::string_view key, std::string_view fallback) {
    const Json* value = find(object, key);
    if (!value)
        return std::string(fallback);
    if (!value->is_string())
        wrong_type(key, "text");
    return value->get<std::string>();
}

bool flag_field(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    if (!value)
        return false;
    if (!value->is_boolean())
        wrong_type(key, "true or false");
    return value->get<bool>();
}

std::int64_t integer_field(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    if (!value)
        return 0;
    // Unsigned values come first because is_number_integer is true for them too:
    // 9223372036854775808 would pass there and wrap to a negative number.
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            wrong_type(key, "a whole number in range");
        return std::int64_t(value->get<std::uint64_t>());
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        std::int64_t number = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, number);
        // The whole text must be consumed and fit: "-5" gives -5, while "12a", " 12", "+12" and an
        // empty text fall through to the error.
        if (error == std::errc() && stop == end && !text.empty())
            return number;
    }
    wrong_type(key, "a whole number");
}

int int32_field(const Json& object, std::string_view key) {
    const std::int64_t value = integer_field(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        wrong_type(key, "a 32-bit whole number");
    return int(value);
}

const Json& object_field(const Json& object, std::string_view key) {
    // Static, so the reference returned for an absent field stays valid; for a present one it
    // points into the caller's object, which must outlive it.
    static const Json empty = Json::object();
    const Json* value = find(object, key);
    if (!value)
        return empty;
    if (!value->is_object())
        wrong_type(key, "an object");
    return *value;
}

const Json& list_field(const Json& object, std::string_view key) {
    static const Json empty = Json::array();
    const Json* value = find(object, key);
    if (!value)
        return empty;
    if (!value->is_array())
        wrong_type(key, "a list");
    return *value;
}

std::string track_attribute(const Json& track, std::string_view key) {
    return text_field(object_field(track, "track_attributes"), key, "None");
}

bool attribute_state_set(std::string_view name) {
    // Pro Tools names each value twice, the TAState_ names being the later.
    constexpr std::string_view prefix = "TAState_";
    // Both spellings meet here: "TAState_SetImplicitly" loses its prefix and compares as
    // "SetImplicitly".
    if (name.starts_with(prefix))
        name.remove_prefix(prefix.size());
    return name == "SetExplicitly" || name == "SetImplicitly" ||
           name == "SetExplicitlyAndImplicitly";
}

bool attribute_state_set(std::int64_t number) {
    return number >= 2 && number <= 4;
}

} // namespace ptlink
