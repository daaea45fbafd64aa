#pragma once

// Records kept in the session's memory locations. A chunked store spreads
// one encoded payload over a primary marker and continuations; a single
// marker is valued for what Pro Tools captures with it (heights,
// visibility). Every operation lists the memory locations afresh once, then
// sends one command per marker written or removed.
//
// A record is written whole or not at all: a text that fits one comment
// goes into the primary alone (one edit); a longer one goes into fresh
// continuations named after a revision ("_VRD_r7_1", "_VRD_r7_2", ...) that
// no reader looks at until the primary is edited, last and in one command,
// to name them with their count, length and checksum ("r:7.2.1234.89abcdef;").
// The primary also names the revision before, whose continuations stay, so
// that a record found incomplete (a marker the user deleted) falls back to
// the one before it; what the primary before a write needed stays until the
// write after it. Records of earlier versions
// (the primary's text continued in "_VRD_2", "_VRD_3", ...) still read.
#include "ptlink/ptslclient.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace storage {

using ptlink::Json;
using ptlink::PtslSender;

// Receives the warning text of a failed store operation.
using WarningReporter = std::function<void(const QString&)>;

struct MarkerStore {
    std::string prefix;
    std::string primary;
    QString label;
};

// The state store's continuations are named after "_VRD", not its primary.
extern const MarkerStore STATE_STORE;
extern const MarkerStore PREF_STORE;

inline constexpr int MIN_MARKER_NUMBER = 1;
inline constexpr int MAX_MARKER_NUMBER = 999;

// A memory location that belongs to a store: the primary, or a
// continuation at its position, of a revision (written whole) or of none
// (an earlier version's record).
struct StoreMember {
    std::string name;
    bool primary = false;
    int position = 0;
    std::optional<unsigned> revision;
    int number = 0;
    std::string comments;
};

// The member a marker of this name and number would be, or absent when the
// name does not belong to the store.
std::optional<StoreMember> as_member(const MarkerStore& store, const Json& location);

// Every member among the listed locations, in listing order, duplicates
// included.
std::vector<StoreMember> store_members(const MarkerStore& store,
                                       const std::vector<Json>& locations);

// The body every created or edited marker is sent with.
Json marker_body(int number, const std::string& name, const Json& general_properties,
                 const std::string& comments, int color_index);

// Hands out unused marker numbers from 999 downward.
class FreeNumbers {
public:
    explicit FreeNumbers(const std::vector<Json>& locations);
    // Throws std::runtime_error when every number is in use.
    int take();

private:
    std::vector<bool> used_;
    int next_ = MAX_MARKER_NUMBER;
};

// The decoded payload, or absent when there is no primary. Throws what the
// listing throws (the record was not read), or MarkerDecodeError when the
// text the markers hold does not decode (the record is damaged).
std::optional<Json> load_chunked(PtslSender& ptsl, const MarkerStore& store);
// The decoded payload, or absent (after a warning) when there is no primary
// or any step fails.
std::optional<Json> read_chunked(PtslSender& ptsl, const MarkerStore& store,
                                 const WarningReporter& warn);
// Writes the record whole. Throws when the primary was not edited to name
// it: the record before it is then what a reader finds. What the write
// leaves behind of older records is removed last, and a failure there is
// left to the next write.
void store_chunked(PtslSender& ptsl, const MarkerStore& store, const Json& payload);
// The same, reporting a failure ("Could not write {label}: {reason}"); true
// when the record was written.
bool write_chunked(PtslSender& ptsl, const MarkerStore& store, const Json& payload,
                   const WarningReporter& warn);
// One clear command for every member, duplicates included. Throws on
// failure.
void remove_chunked(PtslSender& ptsl, const MarkerStore& store);
// The same, reporting a failure; true when the store is gone.
bool clear_chunked(PtslSender& ptsl, const MarkerStore& store, const WarningReporter& warn);

// Edits the marker called name (the last listed of several) or creates it at
// the highest free number; its number, or absent after a warning.
std::optional<int> upsert_marker(PtslSender& ptsl, const std::string& name,
                                 const Json& general_properties, int color_index,
                                 const std::string& comments, const WarningReporter& warn);
// The same for a marker that must be one of its name: of several, the
// lowest-numbered is edited and the others are removed.
std::optional<int> upsert_sole_marker(PtslSender& ptsl, const std::string& name,
                                      const Json& general_properties, int color_index,
                                      const std::string& comments, const WarningReporter& warn);

} // namespace storage
