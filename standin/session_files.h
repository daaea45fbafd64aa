// Where sessions come from: the built-in demo, session files and the
// generator for large benchmark sessions.
#pragma once

#include <string>

#include "standin/session.h"

namespace standin {

// The film mix shipped as standin/sessions/demo.json.
Session demo_session();

// Same input, same session: folders of 19 audio tracks, every tenth track
// stereo, clips laid one after another with varying lengths and gaps.
Session generate_session(int tracks, int clips_per_track);

// Throws std::runtime_error naming the file and the fault.
Session load_session_file(const std::string& path);

// Writes the session file form of s; throws std::runtime_error.
void save_session_file(const Session& s, const std::string& path);

// `file` (relative paths taken from `folder`) as a canonical path, if it lies
// in `folder` or below; links and ".." are resolved first, so neither leads
// out. Throws std::invalid_argument otherwise.
std::string path_inside(const std::string& folder, const std::string& file);

} // namespace standin
