#pragma once

#include <filesystem>

namespace visibility {

// The folder Pro Tools writes the session text export into. The export has
// a fixed name, so in a temporary folder other users can write to (as /tmp
// is) it goes into a folder of this user's own, mode 0700, that nobody else
// can plant a link in. Throws when that folder exists but is not safely ours.
std::filesystem::path private_export_folder(const std::filesystem::path& temp_root);

} // namespace visibility
