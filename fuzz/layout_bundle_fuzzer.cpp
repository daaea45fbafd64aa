// The layout-file reader, over the bytes as a whole ".ptlayout" file.
#include "tests/support/temp_dir.h"
#include "winconfig/layout_bundle.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One folder for the process, emptied for each input.
    static const testsupport::TempDir dir("vr-fuzz");
    dir.clear();
    const auto path =
        dir.write("layout.ptlayout", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        winconfig::load(QString::fromStdString(path.string()));
    } catch (const std::runtime_error&) {
        // Not a layout, or more than a layout may hold: the reader's refusal.
    }
    return 0;
}
