/*
 * Keeps a JSON record in a group of memory location markers that share a naming scheme. A record
 * that fits one comment normally sits in the primary marker; a longer one goes into continuation
 * markers under a new revision number, and the primary then holds a header naming that revision
 * and the one before. Writing creates the continuations, lists the markers again to confirm them,
 * switches the primary and only then clears what is stale. Reading starts from the primary and
 * falls back to the older revision if the newest is damaged. The read, write and clear wrappers
 * turn exceptions into warnings, as do the functions for single named markers.
 */
#include "storage/marker_store.h"

#include "ptlink/fields.h"
#include "ptlink/listing.h"
#include "storage/marker_codec.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <zlib.h>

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
    // The digit test comes first because from_chars would accept a minus sign and would stop
    // quietly at the first other character.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The marker still counts as a member, so it can be cleared, but the readers leave it out
    // because its position is beyond their limits.
    if (ec == std::errc::result_out_of_range)
        return INT_MAX;
    return value;
}

void send_clear(PtslSender& ptsl, const std::vector<int>& numbers) {
    ptsl.send_command("CId_ClearMemoryLocation", Json{{"location_list", numbers}});
}


} // namespace

// Recognises three kinds of name. With the prefix "_X", "_X_3" is position 3 without a revision
// and "_X_r7_2" is position 2 of revision 7; the primary is matched by its full name. Anything
// else gives nothing, so an unrelated marker such as "_X_NOTES" is neither read nor cleared.
std::optional<StoreMember> as_member(const MarkerStore& store, const Json& location) {
    const std::string name = ptlink::text_field(location, "name");
    StoreMember member;
    // Tested before the prefix, because the primary's own name may begin with the prefix too and
    // would then be refused for not ending in digits.
    if (name == store.primary) {
        member.primary = true;
        member.position = 1;
    } else {
        const std::string head = store.prefix + "_";
        if (!name.starts_with(head))
            return std::nullopt;
        std::string_view rest = std::string_view(name).substr(head.size());
        if (rest.starts_with('r')) {
            const auto split = rest.find('_');
            if (split == std::string_view::npos)
                return std::nullopt;
            const auto revision = position_of(rest.substr(1, split - 1));
            if (!revision)
                return std::nullopt;
            member.revision = static_cast<unsigned>(*revision);
            rest.remove_prefix(split + 1);
        }
        const auto position = position_of(rest);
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
    // Keeps the order of the listing, which decides between duplicates later on: the last one
    // listed wins.
    std::vector<StoreMember> members;
    for (const auto& location : locations)
        if (auto member = as_member(store, location))
            members.push_back(std::move(*member));
    return members;
}

namespace {

constexpr std::string_view REVISION_HEADER = "r:";
// A primary names at most the record and the one before it.
constexpr std::size_t NAMED_REVISIONS = 2;

// One record written whole, as the primary names it.
struct Revision {
    unsigned revision = 0;
    std::size_t count = 0;
    std::size_t length = 0;
    unsigned long checksum = 0;
};

unsigned long checksum_of(const std::string& text) {
    // The inner call with Z_NULL yields the starting value zlib defines for a CRC-32.
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                 static_cast<uInt>(text.size()));
}

// Revision 7 with 3 chunks, 2400 characters and checksum 1a2b becomes "r:7.3.2400.00001a2b;". The
// order of the list is kept, so callers put the newest first.
std::string header_of(const std::vector<Revision>& revisions) {
    std::string header(REVISION_HEADER);
    char hex[9];
    for (const auto& r : revisions) {
        // unsigned long can be wider than 32 bits; the mask holds the output to eight digits,
        // which with the terminator fill hex exactly.
        std::snprintf(hex, sizeof hex, "%08lx", r.checksum & 0xffffffffUL);
        header += std::to_string(r.revision) + "." + std::to_string(r.count) + "." +
                  std::to_string(r.length) + "." + hex + ";";
    }
    return header;
}

template <typename T> std::optional<T> number_of(std::string_view text, int base = 10) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must take up the whole text, so "12x" and an empty part are both refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The revisions a primary names, newest first; absent for the text of an
// earlier version's record.
std::optional<std::vector<Revision>> parse_header(std::string_view text) {
    // Neither the compressed form nor JSON text begins this way, so a missing header means that
    // the comment is itself the record or its first piece.
    if (!text.starts_with(REVISION_HEADER))
        return std::nullopt;
    text.remove_prefix(REVISION_HEADER.size());
    std::vector<Revision> revisions;
    while (!text.empty() && revisions.size() < NAMED_REVISIONS) {
        const auto end = text.find(';');
        // An entry without its closing semicolon was cut off and is dropped. Complete entries
        // before it still count; if there are none, the header is reported as damaged below.
        if (end == std::string_view::npos)
            break;
        std::string_view entry = text.substr(0, end);
        text.remove_prefix(end + 1);
        std::string_view parts[4];
        std::size_t n = 0;
        // Parts that are missing stay empty, and number_of then refuses them.
        for (; n < 4 && !entry.empty(); ++n) {
            const auto dot = entry.find('.');
            parts[n] = entry.substr(0, dot);
            entry = dot == std::string_view::npos ? std::string_view() : entry.substr(dot + 1);
        }
        const auto revision = number_of<unsigned>(parts[0]);
        const auto count = number_of<std::size_t>(parts[1]);
        const auto length = number_of<std::size_t>(parts[2]);
        const auto checksum = number_of<unsigned long>(parts[3], 16);
        // The limits are applied before the values are used, so a damaged header cannot ask for
        // more markers or text than a store can hold.
        if (n != 4 || !revision || !count || !length || !checksum ||
            *count > MAX_MARKER_NUMBER || *length > MAX_RECORD_TEXT)
            throw MarkerDecodeError("the record's header is damaged");
        revisions.push_back({*revision, *count, *length, *checksum});
    }
    if (revisions.empty())
        throw MarkerDecodeError("the record's header is damaged");
    return revisions;
}

// The text of one revision from its continuations (the last listed of a
// name), checked against what the primary says of it.
std::string assemble(const Revision& r, const std::vector<StoreMember>& members) {
    // Keyed by position, so the pieces come out in numeric order and a duplicate replaces the one
    // listed before it. Only positions 1 to count get in, which is why comparing sizes is enough
    // to find a gap: with a count of 3 and positions 1 and 3 present, one marker is lacking.
    std::map<int, const std::string*> pieces;
    for (const auto& member : members)
        if (member.revision == r.revision && member.position >= 1 &&
            static_cast<std::size_t>(member.position) <= r.count)
            pieces[member.position] = &member.comments;
    if (pieces.size() != r.count)
        throw MarkerDecodeError("revision " + std::to_string(r.revision) + " lacks " +
                                std::to_string(r.count - pieces.size()) + " of its " +
                                std::to_string(r.count) + " markers");
    std::string text;
    for (const auto& [position, piece] : pieces) {
        // Tested before appending, so the text does not grow past the length the header gives.
        if (text.size() + piece->size() > r.length)
            throw MarkerDecodeError("revision " + std::to_string(r.revision) +
                                    " is longer than its header says");
        text += *piece;
    }
    // Catches pieces that are all present but were altered, for example by a user editing a
    // comment.
    if (text.size() != r.length || checksum_of(text) != r.checksum)
        throw MarkerDecodeError("revision " + std::to_string(r.revision) +
                                " does not match its checksum");
    return text;
}

} // namespace

Json marker_body(int number, const std::string& name, const Json& general_properties,
                 const std::string& comments, int color_index) {
    // Creating and editing both send this full body, so an edit restates the name, colour and
    // properties along with the comment.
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

// The vector is indexed by marker number itself, hence the extra element. Numbers outside the
// permitted range are ignored, as they could not be handed out anyway.
FreeNumbers::FreeNumbers(const std::vector<Json>& locations) : used_(MAX_MARKER_NUMBER + 1, false) {
    for (const auto& location : locations) {
        const int number = ptlink::int32_field(location, "number");
        if (number >= MIN_MARKER_NUMBER && number <= MAX_MARKER_NUMBER)
            used_[static_cast<std::size_t>(number)] = true;
    }
}

int FreeNumbers::take() {
    // Searches downwards. With next_ at 10 and the numbers 10 and 9 in use, it returns 8 and
    // leaves next_ at 7, so one object does not give the same number twice. It knows only the
    // listing it was built from, so one object has to serve all the creates of a write.
    while (next_ >= MIN_MARKER_NUMBER && used_[static_cast<std::size_t>(next_)])
        --next_;
    if (next_ < MIN_MARKER_NUMBER)
        throw std::runtime_error("no free memory location number between 1 and 999");
    return next_--;
}

std::optional<Json> load_chunked(PtslSender& ptsl, const MarkerStore& store) {
    const auto members = store_members(store, ptlink::all_memory_locations(ptsl));
    // With several primaries the last one listed is used. store_chunked chooses in the same way,
    // so it edits the marker that is read here.
    const StoreMember* primary = nullptr;
    for (const auto& member : members)
        if (member.primary)
            primary = &member;
    if (!primary)
        return std::nullopt;
    if (const auto revisions = parse_header(primary->comments)) {
        // The newest that is whole; else the reason the newest is not.
        std::optional<MarkerDecodeError> first_failure;
        for (const auto& revision : *revisions) {
            try {
                // Decoding sits inside the try as well: a revision that is complete but does not
                // decode also gives way to the older one. Other exceptions are not caught and
                // leave the function.
                return decode_marker_text(assemble(revision, members));
            } catch (const MarkerDecodeError& e) {
                if (!first_failure)
                    first_failure = e;
            }
        }
        // Set by now, because parse_header throws rather than return an empty list and every
        // revision tried has failed.
        throw *first_failure;
    }
    // Without a header the primary's comment is the first piece, and the unrevised continuations
    // follow by position. The integer key puts 10 after 9, where sorting by name would not.
    std::string joined = primary->comments;
    std::map<int, const std::string*> continuations;
    for (const auto& member : members)
        // No store has more members than there are marker numbers.
        if (!member.primary && !member.revision && member.position <= MAX_MARKER_NUMBER)
            continuations[member.position] = &member.comments;
    for (const auto& [position, text] : continuations) {
        if (joined.size() + text->size() > MAX_RECORD_TEXT)
            throw MarkerDecodeError("the record is longer than " + std::to_string(MAX_RECORD_TEXT) +
                                    " characters");
        joined += *text;
    }
    return decode_marker_text(joined);
}

// An empty result means either that there is no record or that reading failed; only the warning
// tells the two apart.
std::optional<Json> read_chunked(PtslSender& ptsl, const MarkerStore& store,
                                 const WarningReporter& warn) {
    try {
        return load_chunked(ptsl, store);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not read %1: %2").arg(store.label, reason_of(e)));
        return std::nullopt;
    }
}

// Until the primary is edited, nothing an existing record depends on is changed, so a failure up
// to that point leaves it readable. Continuations already created then remain as leftovers, which
// a later write clears.
void store_chunked(PtslSender& ptsl, const MarkerStore& store, const Json& payload) {
    const std::string text = encode_marker_payload(payload);
    const auto chunks = split_into_chunks(text);
    const auto locations = ptlink::all_memory_locations(ptsl);
    const auto members = store_members(store, locations);
    const StoreMember* primary = nullptr;
    bool earlier_continuations = false;
    unsigned last_revision = 0;
    for (const auto& member : members) {
        if (member.primary)
            primary = &member;
        else if (member.revision)
            last_revision = std::max(last_revision, *member.revision);
        else
            earlier_continuations = true;
    }
    // Holds what the old primary refers to, newest first. It stays empty when that primary carries
    // its record directly, has a damaged header or does not exist.
    std::vector<Revision> named;
    bool primary_header = false;
    if (primary) {
        try {
            if (auto revisions = parse_header(primary->comments)) {
                named = std::move(*revisions);
                primary_header = true;
            }
        } catch (const MarkerDecodeError&) {
            // Nothing of it to fall back to.
            primary_header = true;
        }
    }
    // The primary may name a revision whose markers have since been deleted, and its number must
    // not be used again either.
    for (const auto& r : named)
        last_revision = std::max(last_revision, r.revision);

    // Built from the listing taken before any create and shared by the continuations and a new
    // primary, so they cannot collide with one another.
    FreeNumbers free(locations);
    const Json general{{"zoom_settings", true}};
    std::string primary_text;
    std::vector<Revision> naming;
    // One comment, with nothing an earlier version's reader would join to it:
    // the primary edit alone writes it whole.
    if (chunks.size() == 1 && !earlier_continuations) {
        primary_text = text;
    } else {
        // Length and checksum cover the joined text, not the single chunks, to match what assemble
        // compares. A text of 2400 characters is recorded as 3 chunks.
        const Revision next{last_revision + 1, chunks.size(), text.size(), checksum_of(text)};
        for (std::size_t k = 1; k <= chunks.size(); ++k)
            ptsl.send_command(
                "CId_CreateMemoryLocation",
                marker_body(free.take(),
                            store.prefix + "_r" + std::to_string(next.revision) + "_" +
                                std::to_string(k),
                            general, chunks[k - 1], CHUNK_COLOR_INDEX));
        // Pro Tools answers a create it did not carry out now and then: the
        // primary names only what it was seen to keep.
        const auto kept = store_members(store, ptlink::all_memory_locations(ptsl));
        for (std::size_t k = 1; k <= chunks.size(); ++k) {
            // Revision, position and the full comment must all agree, so a marker that was kept
            // with a changed text counts as missing. The exception leaves the primary as it was.
            const bool found = std::any_of(kept.begin(), kept.end(), [&](const StoreMember& m) {
                return m.revision == next.revision && m.position == static_cast<int>(k) &&
                       m.comments == chunks[k - 1];
            });
            if (!found)
                throw std::runtime_error("Pro Tools did not keep marker " + std::to_string(k) +
                                         " of the record");
        }
        naming.push_back(next);
        // Only the newest of the old revisions is carried over: a header naming 7 and 6 is
        // followed by one naming 8 and 7. This is the fallback load_chunked turns to when 8 is
        // damaged.
        if (!named.empty())
            naming.push_back(named.front());
        primary_text = header_of(naming);
    }
    // An existing primary is edited in place and keeps its number. This one command switches
    // readers to the new record, so it must come after the check of the continuations.
    if (primary)
        ptsl.send_command("CId_EditMemoryLocation",
                          marker_body(primary->number, store.primary, general, primary_text,
                                      CHUNK_COLOR_INDEX));
    else
        ptsl.send_command("CId_CreateMemoryLocation",
                          marker_body(free.take(), store.primary, general, primary_text,
                                      CHUNK_COLOR_INDEX));

    // What no reader looks at any more goes: neither the primary written now
    // nor the one before it (still there, should Pro Tools have answered the
    // edit without making it) names it.
    const bool earlier_primary = primary && !primary_header;
    const auto named_by = [](const std::vector<Revision>& revisions, unsigned revision) {
        return std::any_of(revisions.begin(), revisions.end(),
                           [&](const Revision& r) { return r.revision == revision; });
    };
    std::vector<int> stale;
    // Goes through the listing from before the creates, so the markers just written are not among
    // the candidates.
    for (const auto& member : members) {
        if (member.primary)
            continue;
        // If the old header named 7 and 6 and the new one names 8 and 7, the markers of 5 are
        // cleared, while those of 6 stay until the next write.
        const bool kept = member.revision
                              ? named_by(naming, *member.revision) || named_by(named, *member.revision)
                              : earlier_primary;
        if (!kept)
            stale.push_back(member.number);
    }
    if (!stale.empty()) {
        try {
            // The record is already in place here, so a failure to clear is not reported as a
            // failed write.
            send_clear(ptsl, stale);
        } catch (const std::exception&) {
            // Unread leftovers; the next write removes them.
        }
    }
}

// Returns false after any standard exception, with the reason passed to warn; the callers of
// store_chunked itself get the exception.
bool write_chunked(PtslSender& ptsl, const MarkerStore& store, const Json& payload,
                   const WarningReporter& warn) {
    try {
        store_chunked(ptsl, store, payload);
        return true;
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not write %1: %2").arg(store.label, reason_of(e)));
        return false;
    }
}

void remove_chunked(PtslSender& ptsl, const MarkerStore& store) {
    // Every member goes, also a duplicate that the store does not read:
    // left behind, it would be read as the store after this clear.
    std::vector<int> numbers;
    // Matches by name alone, so leftovers of unfinished revisions and markers with positions too
    // large to read are removed as well.
    for (const auto& member : store_members(store, ptlink::all_memory_locations(ptsl)))
        numbers.push_back(member.number);
    if (!numbers.empty())
        send_clear(ptsl, numbers);
}

bool clear_chunked(PtslSender& ptsl, const MarkerStore& store, const WarningReporter& warn) {
    try {
        remove_chunked(ptsl, store);
        return true;
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not clear %1: %2").arg(store.label, reason_of(e)));
        return false;
    }
}

namespace {

// What to do when several markers carry the wanted name: UseLastListed edits the last and leaves
// the rest alone, while KeepLowest edits the lowest number and clears the others. With numbers 12,
// 4 and 9 in listing order, the first edits 9 and the second edits 4.
enum class Duplicates { UseLastListed, KeepLowest };

std::optional<int> write_single_marker(PtslSender& ptsl, const std::string& name,
                                       const Json& general_properties, int color_index,
                                       const std::string& comments, const WarningReporter& warn,
                                       Duplicates duplicates) {
    try {
        const auto locations = ptlink::all_memory_locations(ptsl);
        std::vector<int> named;
        // The name must match exactly; no prefix or revision is considered here.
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
            // The edited number is taken out first so that it is not cleared with its duplicates.
            // Clearing comes after the edit, so the new text has been sent before any other marker
            // of that name goes.
            std::erase(named, number);
            if (!named.empty())
                send_clear(ptsl, named);
        }
        return number;
    } catch (const std::exception& e) {
        warn(QStringLiteral("Could not write '%1' marker: %2")
                 .arg(QString::fromStdString(name), reason_of(e)));
        // Also reached when the edit was sent but clearing the duplicates failed, so an empty
        // result does not prove that nothing changed.
        return std::nullopt;
    }
}

} // namespace

std::optional<int> upsert_marker(PtslSender& ptsl, const std::string& name,
                                 const Json& general_properties, int color_index,
                                 const std::string& comments, const WarningReporter& warn) {
    // Other markers of the same name keep their old comments.
    return write_single_marker(ptsl, name, general_properties, color_index, comments, warn,
                               Duplicates::UseLastListed);
}

std::optional<int> upsert_sole_marker(PtslSender& ptsl, const std::string& name,
                                      const Json& general_properties, int color_index,
                                      const std::string& comments, const WarningReporter& warn) {
    // For names that must stand for one marker: duplicates are removed in the same call.
    return write_single_marker(ptsl, name, general_properties, color_index, comments, warn,
                               Duplicates::KeepLowest);
}

} // namespace storage
