// The "Export Session Info as Text" file, laid out as Pro Tools writes it.
#pragma once

#include <string>

#include "standin/session.h"

namespace standin {

struct SessionTextOptions {
    bool include_track_edls = true;
    bool include_markers = false;
};

// The whole text, times in samples from the session start, LF line ends.
std::string session_text(const Session& s, const SessionTextOptions& options);

// The same text straight into a file. Throws std::system_error with the
// OS error when the file cannot be created, std::runtime_error when it
// cannot be written.
void write_session_text(const Session& s, const SessionTextOptions& options,
                        const std::string& path);

} // namespace standin
