#include "storage/marker_store.h"

#include "ptlink/fields.h"
#include "ptlink/listing.h"
#include "storage/marker_codec.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>
#include <stdexcept>

namespace storage {

const MarkerStore STATE_STORE{"_VRD", "_VRD_STATE", QStringLiteral("session state marker")};
const MarkerStore PREF_STORE{"_VRD_PREF", "_VRD_PREF", QStringLiteral("pref marker")};

namespace {

constexpr int CHUNK_COLOR_INDEX = 5;

QString reason_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Decimal digits only; a position too large for an int stays the largest.
std::optional<int> position_of(std::string_view digits) {
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        return INT_MAX;
    return value;
}

void send_clear(PtslSender& ptsl, const std::vector<int>& numbers) {
    ptsl.send_command("CId_ClearMemoryLocation", Json{{"location_list", numbers}});
}

std::string chunk_name(const MarkerStore& store, std::size_t k) {
    return k == 1 ? store.primary : store.prefix + "_" + std::to_string(k);
}

} // namespace

std::optional<StoreMember> as_member(const MarkerStore& store, const Json& location) {
    const std::string name = ptlink::text_field(location, "name");
    StoreMember member;
    if (name == store.primary) {
        member.primary = true;
        member.position = 1;
    } else {
        const std::string head = store.prefix + "_";
        if (!name.starts_with(head))
            return std::nullopt;
        const auto position = position_of(std::string_view(name).substr(head.size()));
        if (!position)
            return std::nullopt;
        member.position = *position;
    }
    member.name = name;
    member.number = ptlink::int32_field(location, "number");
    member.comments = ptlink::text_field(location, "comments");
    return member;
}

std::vector<StoreMember> store_members(const MarkerStore& store,
                                       const std::vector<Json>& locations) {
    std::vector<StoreMember> members;
    for (const auto& location : locations)
        if (auto member = as_member(store, location))
            members.push_back(std::move(*member));
    return members;
}

namespace {

// Name to number; of several with one name, the one listed last.
std::map<std::string, int> names_of(const std::vector<StoreMember>& members) {
    std::map<std::string, int> names;
    for (const auto& member : members)
        names[member.name] = member.number;
    return names;
}

} // namespace

Json marker_body(int number, const std::string& name, const Json& general_properties,
                 const std::string& comments, int color_index) {
    return Json{{"number", number},
                {"name", name},
                {"start_time", "0"},
                {"end_time", "0"},
                {"time_properties", "TP_None"},
                {"reference", "MLR_Absolute"},
                {"general_properties", general_properties},
                {"location", "MLC_MainRuler"},
                {"comments", comments},
                {"color_index", color_index},
                {"track_name", ""}};
}

FreeNumbers::FreeNumbers(const std::vector<Json>& locations) : used_(MAX_MARKER_NUMBER + 1, false) {
    for (const auto& location : locations) {
        const int number = ptlink::int32_field(location, "number");
        if (number >= MIN_MARKER_NUMBER && number <= MAX_MARKER_NUMBER)
            used_[static_cast<std::size_t>(number)] = true;
    }
}

int FreeNumbers::take() {
    while (next_ >= MIN_MARKER_NUMBER && used_[static_cast<std::size_t>(next_)])
        --next_;
    if (next_ < MIN_MARKER_NUMBER)
        throw std::runtime_error("no free memory location number between 1 and 999");
    return next_--;
}

std::optional<Json> load_chunked(PtslSender& ptsl, const MarkerStore& store) {
    std::optional<std::string> primary;
    std::map<int, std::string> continuations;
    for (auto& member : store_members(store, ptlink::all_memory_locations(ptsl))) {
        if (member.primary)
            primary = std::move(member.comments);
        // No store has more members than there are marker numbers.
        else if (member.position <= MAX_MARKER_NUMBER)
            continuations[member.position] = std::move(member.comments);
    }
    if (!primary)
        return std::nullopt;
    std::string joined = std::move(*primary);
    for (const auto& [position, text] : continuations) {
        if (joined.size() + text.size() > MAX_RECORD_TEXT)
            throw MarkerDecodeError("the record is longer than " + std::to_string(MAX_RECORD_TEXT) +
                                    " characters");
        joined += text;
    }
    return decode_marker_text(joined);
}

std::optional<Json> read_chunked(PtslSender& ptsl, const MarkerStore& store,
                                 const WarningReporter& warn) {
    try {
        return load_chunked(ptsl, store);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not read %1: %2").arg(store.label, reason_of(e)));
        return std::nullopt;
    }
}

void write_chunked(PtslSender& ptsl, const MarkerStore& store, const Json& payload,
                   const WarningReporter& warn) {
    try {
        const auto chunks = split_into_chunks(encode_marker_payload(payload));
        const auto locations = ptlink::all_memory_locations(ptsl);
        const auto members = store_members(store, locations);
        const auto existing = names_of(members);
        FreeNumbers free(locations);
        const Json general{{"zoom_settings", true}};
        for (std::size_t k = 1; k <= chunks.size(); ++k) {
            const std::string name = chunk_name(store, k);
            const std::string& chunk = chunks[k - 1];
            if (const auto it = existing.find(name); it != existing.end())
                ptsl.send_command("CId_EditMemoryLocation",
                                  marker_body(it->second, name, general, chunk, CHUNK_COLOR_INDEX));
            else
                ptsl.send_command(
                    "CId_CreateMemoryLocation",
                    marker_body(free.take(), name, general, chunk, CHUNK_COLOR_INDEX));
        }
        // What a longer earlier write left behind; of duplicates, the one
        // the store reads.
        for (const auto& member : members)
            if (!member.primary && static_cast<std::size_t>(member.position) > chunks.size() &&
                existing.at(member.name) == member.number)
                send_clear(ptsl, {member.number});
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not write %1: %2").arg(store.label, reason_of(e)));
    }
}

void clear_chunked(PtslSender& ptsl, const MarkerStore& store, const WarningReporter& warn) {
    try {
        // Every member goes, also a duplicate that the store does not read:
        // left behind, it would be read as the store after this clear.
        std::vector<int> numbers;
        for (const auto& member : store_members(store, ptlink::all_memory_locations(ptsl)))
            numbers.push_back(member.number);
        if (!numbers.empty())
            send_clear(ptsl, numbers);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not clear %1: %2").arg(store.label, reason_of(e)));
    }
}

namespace {

enum class Duplicates { UseLastListed, KeepLowest };

std::optional<int> write_single_marker(PtslSender& ptsl, const std::string& name,
                                       const Json& general_properties, int color_index,
                                       const std::string& comments, const WarningReporter& warn,
                                       Duplicates duplicates) {
    try {
        const auto locations = ptlink::all_memory_locations(ptsl);
        std::vector<int> named;
        for (const auto& location : locations)
            if (ptlink::text_field(location, "name") == name)
                named.push_back(ptlink::int32_field(location, "number"));
        if (named.empty()) {
            const int number = FreeNumbers(locations).take();
            ptsl.send_command("CId_CreateMemoryLocation",
                              marker_body(number, name, general_properties, comments, color_index));
            return number;
        }
        const int number = duplicates == Duplicates::UseLastListed
                               ? named.back()
                               : *std::min_element(named.begin(), named.end());
        ptsl.send_command("CId_EditMemoryLocation",
                          marker_body(number, name, general_properties, comments, color_index));
        if (duplicates == Duplicates::KeepLowest) {
            std::erase(named, number);
            if (!named.empty())
                send_clear(ptsl, named);
        }
        return number;
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not write '%1' marker: %2")
                 .arg(QString::fromStdString(name), reason_of(e)));
        return std::nullopt;
    }
}

} // namespace

std::optional<int> upsert_marker(PtslSender& ptsl, const std::string& name,
                                 const Json& general_properties, int color_index,
                                 const std::string& comments, const WarningReporter& warn) {
    return write_single_marker(ptsl, name, general_properties, color_index, comments, warn,
                               Duplicates::UseLastListed);
}

std::optional<int> upsert_sole_marker(PtslSender& ptsl, const std::string& name,
                                      const Json& general_properties, int color_index,
                                      const std::string& comments, const WarningReporter& warn) {
    return write_single_marker(ptsl, name, general_properties, color_index, comments, warn,
                               Duplicates::KeepLowest);
}

} // namespace storage
