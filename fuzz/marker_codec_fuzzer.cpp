// The marker codec's reader over the bytes as a joined store text; whatever
// it reads back must survive a write and a read unchanged.
#include "storage/marker_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    storage::Json record;
    try {
        record = storage::decode_marker_text(text);
    } catch (const storage::MarkerDecodeError&) {
        return 0;
    }
    std::string joined;
    for (const auto& chunk : storage::split_into_chunks(storage::encode_marker_payload(record)))
        joined += chunk;
    if (storage::decode_marker_text(joined) != record)
        std::abort();
    return 0;
}
