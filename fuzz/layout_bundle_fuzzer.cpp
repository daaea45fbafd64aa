// The layout-file reader, over the bytes as a whole ".ptlayout" file.
#include "scratch_dir.h"
#include "winconfig/layout_bundle.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzsupport::ScratchDir dir;
    const auto path = dir.write("layout.ptlayout", data, size);
    try {
        winconfig::load(QString::fromStdString(path.string()));
    } catch (const std::runtime_error&) {
        // Not a layout, or more than a layout may hold: the reader's refusal.
    }
    return 0;
}
