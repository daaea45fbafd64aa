#pragma once

// The text form of a record kept in marker comments: "z:" and the base64
// of a zlib stream of the JSON text, cut into chunks that fit one comment.
// This is a stored format inside users' sessions; it must not drift.
#include "ptlink/ptslclient.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace storage {

using ptlink::Json;

inline constexpr std::size_t MARKER_CHUNK_SIZE = 950;
inline constexpr const char* COMPRESSED_PREFIX = "z:";
// The most a store can hold: every marker number, each a full chunk.
inline constexpr std::size_t MAX_RECORD_TEXT = 999 * MARKER_CHUNK_SIZE;
// The most a record may inflate to; far above any real record.
inline constexpr std::size_t MAX_RECORD_BYTES = 4 * 1024 * 1024;

// Why a stored text could not be read back.
class MarkerDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "z:" + base64(zlib level 9 of the JSON text, non-ASCII as \u escapes).
std::string encode_marker_payload(const Json& payload);

// Consecutive pieces of at most MARKER_CHUNK_SIZE characters; never empty
// for a non-empty text.
std::vector<std::string> split_into_chunks(const std::string& text);

// Reads a joined store text: the compressed form, plain JSON from earlier
// versions, or empty text (an empty object). Characters outside the base64
// alphabet are skipped. Throws MarkerDecodeError naming the reason.
Json decode_marker_text(const std::string& text);

} // namespace storage
