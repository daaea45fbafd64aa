/*
 * Captures the calling thread's return addresses and turns them into text; without execinfo.h the
 * list stays empty.
 */
#include "platform/stack_trace.h"

#include <cstdlib>
#include <memory>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define VR_HAVE_EXECINFO 1
#endif

namespace platform {

std::vector<std::string> stack_frames() {
    std::vector<std::string> out;
#ifdef VR_HAVE_EXECINFO
    // Deeper stacks lose their outermost callers.
    constexpr int MAX_FRAMES = 64;
    void* frames[MAX_FRAMES];
    const int count = ::backtrace(frames, MAX_FRAMES);
    using Symbols = std::unique_ptr<char*, decltype(&std::free)>;
    // One malloc'd block holds pointers and texts alike, so a single free releases everything.
    const Symbols symbols(::backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return out;
    // Frame 0 is this function itself.
    for (int i = 1; i < count; ++i)
        out.emplace_back(symbols.get()[i]);
#endif
    return out;
}

} // namespace platform
