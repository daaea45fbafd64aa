#pragma once

#include <filesystem>

namespace visibility {

// The folder Pro Tools writes the session text export into. The export has
// a fixed name, so in a temporary folder other users can write to (as /tmp
// is) it goes into a folder of this run's own, mode 0700, made under a name
// nobody can guess. Throws when no such folder can be made.
std::filesystem::path private_export_folder(const std::filesystem::path& temp_root);

} // namespace visibility
