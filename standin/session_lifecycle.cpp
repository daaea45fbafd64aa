/*
 * Serves the commands that open, save, close and create sessions and those that read and toggle
 * the transport. run_lifecycle_command() picks the handler; those for sessions read their
 * parameters from the JSON body, resolve given paths inside the session folder, do their file work
 * and only then hand the result to HostState. A failure on the way throws before that last step,
 * so the session in use stays. Saving under the present name does not replace the session in the
 * state.
 */
#include "standin/session_lifecycle.h"

#include <filesystem>
#include <stdexcept>

#include "standin/session_files.h"
#include "standin/state.h"

namespace standin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

[[noreturn]] void invalid(const std::string& message) {
    throw CommandError(ptsl::PT_InvalidParameter, message);
}

// Text, with absent and null as empty, as a client printing defaults sends.
std::string text(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return {};
    if (!it->is_string())
        invalid(std::string("'") + key + "' must be a string");
    return it->get<std::string>();
}

bool flag(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        invalid(std::string("'") + key + "' must be true or false");
    return it->get<bool>();
}

// Turns the exception for a path outside the session folder into a CommandError with
// PT_InvalidParameter.
std::string inside(const HostState& state, const std::string& path) {
    try {
        return path_inside(state.session_folder(), path);
    } catch (const std::invalid_argument& e) {
        invalid(e.what());
    }
}

// A name that becomes a file name: no folders hidden in it.
void check_session_name(const std::string& name) {
    if (name.empty())
        invalid("'session_name' is empty");
    // Both separators are refused on every platform, and a zero character because system calls end
    // a path there. Only the exact names "." and ".." are barred, so "..mix" passes.
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw CommandError(ptsl::OS_IllegalCharacters, "'" + name + "' cannot name a session file");
}

// Hands out a copy, so a handler writes the file from one fixed state of the session.
Session current(const HostState& state) {
    auto s = state.with_session([](const std::optional<Session>& s) { return s; });
    if (!s)
        throw CommandError(ptsl::PT_NoOpenedSession, "No session is open");
    return std::move(*s);
}

void write(const Session& s, const std::string& path) {
    try {
        save_session_file(s, path);
    } catch (const std::runtime_error& e) {
        // The cause is judged after the fact: with the target's folder in place the error is
        // reported as a permission fault, without it as a missing path.
        throw CommandError(fs::is_directory(fs::path(path).parent_path())
                               ? ptsl::OS_WritePermissions
                               : ptsl::OS_NoFilePathFound,
                           e.what());
    }
}

// The .ptx path CId_GetSessionPath hands out reads the file the session
// came from until a save writes it.
Outcome open_session(const json& body, HostState& state) {
    const std::string given = text(body, "session_path");
    if (given.empty())
        invalid("'session_path' is empty");
    std::string path = inside(state, given);
    // A path that exists is read as it stands; the source is asked for only when it does not. The
    // path handed to the state below is then the source file, not the one the client gave.
    if (!fs::exists(path))
        if (auto source = state.source_of(path))
            path = *source;
    if (!fs::is_regular_file(path))
        throw CommandError(ptsl::PT_FileNotFound, "No session file '" + given + "'");
    Session s;
    try {
        s = load_session_file(path);
    } catch (const std::exception& e) {
        invalid(e.what());
    }
    state.replace_session(std::move(s), "EId_SessionOpened", fs::path(path).parent_path().string(),
                          path);
    return {};
}

// A name that reached the session otherwise (the control interface takes
// any) must still not lead the file elsewhere.
std::string own_file(const Session& s, const HostState& state) {
    check_session_name(s.name);
    // The dereference relies on the caller having found an open session through current().
    return *state.session_path();
}

Outcome save_session(HostState& state) {
    const Session s = current(state);
    write(s, own_file(s, state));
    return {};
}

// Saves under a new name, in a folder of the session folder (its own when
// none is given); the session is that file from then on.
Outcome save_session_as(const json& body, HostState& state) {
    Session s = current(state);
    const std::string name = text(body, "session_name");
    check_session_name(name);
    const std::string location = text(body, "session_location");
    const std::string folder = location.empty()
                                   ? fs::path(own_file(s, state)).parent_path().string()
                                   : inside(state, location);
    // With location "Reels" and name "Mix" the file is Reels/Mix.ptx in the session folder; no
    // folder named after the session is added, unlike in create_session().
    const std::string path = (fs::path(folder) / (name + ".ptx")).string();
    // Set before the write, so the file carries the new name as well.
    s.name = name;
    write(s, path);
    state.replace_session(std::move(s), {}, folder, path);
    return {};
}

Outcome close_session(const json& body, HostState& state) {
    const Session s = current(state);
    // A save that fails throws here and the session stays open.
    if (flag(body, "save_on_close"))
        write(s, own_file(s, state));
    state.replace_session(std::nullopt, "EId_SessionClosed");
    return {};
}

// Pro Tools makes a folder named after the session, the .ptx inside it.
Outcome create_session(const json& body, HostState& state) {
    const std::string name = text(body, "session_name");
    check_session_name(name);
    const std::string location = text(body, "session_location");
    const std::string parent = inside(state, location.empty() ? "." : location);
    Session s;
    s.name = name;
    const auto rate = body.find("sample_rate");
    // Absent, null, 0 and "SR_None" all leave the default of Session, SR_48000. Anything else must
    // be one of the known names, so the number 48000 is refused.
    if (rate != body.end() && !rate->is_null() && *rate != 0 && *rate != "SR_None") {
        if (!rate->is_string() || !sample_rate_hz(rate->get<std::string>()))
            invalid("unknown sample_rate " + rate->dump());
        s.sample_rate = rate->get<std::string>();
    }
    normalize(s);
    const fs::path folder = fs::path(parent) / name;
    const std::string path = (folder / (name + ".ptx")).string();
    // Only the file counts as a duplicate: an existing folder without that .ptx in it is used, as
    // create_directories() reports no error for it.
    if (fs::exists(path))
        throw CommandError(ptsl::OS_DuplicateName, "A session '" + path + "' exists already");
    std::error_code ec;
    // The form with an error code does not throw for a system error, so the fault can be reported
    // as a CommandError.
    fs::create_directories(folder, ec);
    if (ec)
        throw CommandError(ptsl::OS_WritePermissions,
                           "Cannot make the folder " + folder.string() + ": " + ec.message());
    write(s, path);
    state.replace_session(std::move(s), "EId_SessionCreated", folder.string(), path);
    return {};
}

Outcome toggle_play(HostState& state) {
    try {
        state.toggle_play();
    } catch (const std::logic_error&) {
        throw CommandError(ptsl::PT_NoOpenedSession, "No session is open");
    }
    return {};
}

Outcome transport_state(const HostState& state) {
    if (!state.session_path())
        throw CommandError(ptsl::PT_NoOpenedSession, "No session is open");
    Outcome out;
    out.body["current_setting"] =
        state.transport().playing ? "TS_TransportPlaying" : "TS_TransportStopped";
    // Two plain texts make a list here, as neither is a pair of key and value.
    out.body["possible_settings"] = {"TS_TransportPlaying", "TS_TransportStopped"};
    return out;
}

} // namespace

// Must name the same commands as the switch in run_lifecycle_command(): one listed here alone
// would be answered with PT_UnsupportedCommand.
bool is_lifecycle_command(ptsl::CommandId command) {
    switch (command) {
    case ptsl::CId_OpenSession:
    case ptsl::CId_SaveSession:
    case ptsl::CId_SaveSessionAs:
    case ptsl::CId_CloseSession:
    case ptsl::CId_CreateSession:
    case ptsl::CId_TogglePlayState:
    case ptsl::CId_GetTransportState:
        return true;
    default:
        return false;
    }
}

Outcome run_lifecycle_command(ptsl::CommandId command, const json& body, HostState& state) {
    switch (command) {
    case ptsl::CId_OpenSession:
        return open_session(body, state);
    case ptsl::CId_SaveSession:
        return save_session(state);
    case ptsl::CId_SaveSessionAs:
        return save_session_as(body, state);
    case ptsl::CId_CloseSession:
        return close_session(body, state);
    case ptsl::CId_CreateSession:
        return create_session(body, state);
    case ptsl::CId_TogglePlayState:
        return toggle_play(state);
    case ptsl::CId_GetTransportState:
        return transport_state(state);
    default:
        throw CommandError(ptsl::PT_UnsupportedCommand,
                           "This host does not serve command " + std::to_string(int(command)));
    }
}

} // namespace standin
