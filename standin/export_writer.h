// The "Export Session Info as Text" file, laid out as Pro Tools writes it.
#pragma once

#include <string>

#include "standin/session.h"

namespace standin {

struct SessionTextOptions {
    bool include_track_edls = true;
    bool include_markers = false;
    // A TimelineLocationType name (see timeline.h) for clip times and marker locations.
    std::string location_type = "TLType_Samples";
};

// The whole text, LF line ends. Positions count as format_time counts them,
// durations as format_length does.
std::string session_text(const Session& s, const SessionTextOptions& options);

// The same text straight into a file. Throws std::system_error with the
// OS error when the file cannot be created, std::runtime_error when it
// cannot be written.
void write_session_text(const Session& s, const SessionTextOptions& options,
                        const std::string& path);

} // namespace standin
