#pragma once

#include <string>
#include <vector>

namespace platform {

// The calling thread's stack as the system describes its frames, most
// recent first, starting with the caller; empty where the system cannot
// tell. For crash reports: allocates.
std::vector<std::string> stack_frames();

} // namespace platform
