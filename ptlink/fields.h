#pragma once

#include "ptlink/ptslclient.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ptlink {

// Pro Tools writes its bodies with protobuf's JSON mapping: a field that
// holds its default (empty text, false, 0, an empty list, an enumeration's
// first value) may be left out, and 64-bit integers may come as decimal
// text. Every read of a body goes through these, so both forms read alike.

// Text, or the fallback when absent. A value of another type is the peer's
// error.
std::string text_field(const Json& object, std::string_view key, std::string_view fallback = {});

// A flag; absent is false.
bool flag_field(const Json& object, std::string_view key);

// A whole number given as a number or as decimal text; absent is 0.
std::int64_t integer_field(const Json& object, std::string_view key);

// An int32 field: a whole number that fits 32 bits; absent is 0.
int int32_field(const Json& object, std::string_view key);

// A nested message; absent reads as an empty object.
const Json& object_field(const Json& object, std::string_view key);

// A repeated field; absent reads as an empty list.
const Json& list_field(const Json& object, std::string_view key);

// A TrackAttributeState of a track's `track_attributes` as text; absent is
// "None".
std::string track_attribute(const Json& track, std::string_view key);

// Whether a TrackAttributeState is one of the set values (explicitly,
// implicitly or both), by either of its names or by number. "None",
// "TAState_None", "TAState_Unknown" (0) and names this program does not
// know read as not set: only a set state may hide a track.
bool attribute_state_set(std::string_view name);
bool attribute_state_set(std::int64_t number);

} // namespace ptlink
