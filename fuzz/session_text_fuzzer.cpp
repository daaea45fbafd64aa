// Both readers of the session info text, over the bytes as the whole file.
// The first byte picks a small read block, so that lines, line ends and
// UTF-8 sequences fall across block boundaries and the buffer has to grow.
#include "tests/support/temp_dir.h"
#include "visibility/session_text.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One folder for the process, emptied for each input.
    static const testsupport::TempDir dir("vr-fuzz");
    dir.clear();
    if (size == 0)
        return 0;
    const std::size_t block_size = data[0] % 64 + 1;
    const auto path = dir.write(
        "session.txt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        visibility::parse_edl_for_selection(path, 0, std::numeric_limits<std::int64_t>::max(),
                                            block_size);
        visibility::parse_edl_for_selection(path, 48000, 48000, block_size);
        // The guide track of the seed files.
        visibility::parse_guide_track_clips(path, "Audio A", block_size);
    } catch (const visibility::SessionTextError&) {
        // Not UTF-8: the reader's one refusal.
    }
    return 0;
}
