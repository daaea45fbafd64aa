/*
 * Owns the PTSL server and the control server and passes the remaining calls on to the shared
 * HostState. The servers and their addresses are guarded by life_mu_, while the session is reached
 * through state_.with_session. Input is mostly checked here before the state is touched, so a
 * refused call changes nothing. Structural edits to the tracks go through Host::with_session,
 * which works on a copy, normalizes it and only then puts it in place. A restart stops the PTSL
 * server and binds again to the address saved by the last successful start.
 */
#include "standin/host.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "ptsl.pb.h"
#include "standin/commands.h"
#include "standin/control_server.h"
#include "standin/ptsl_service.h"

namespace standin {
namespace {

// A port just released can take a moment before it binds again.
constexpr int kRebindAttempts = 20;
constexpr auto kRebindPause = std::chrono::milliseconds(100);

// The reference points into the optional, so it must not be kept beyond the with_session callback
// it was obtained in.
Session& open(std::optional<Session>& s) {
    if (!s)
        throw std::logic_error("No session is open");
    return *s;
}

// Turns the empty result for an unknown name into std::invalid_argument, so callers can use the
// index directly.
size_t index_of(const Session& s, const std::string& name) {
    auto i = track_index(s, name);
    if (!i)
        throw std::invalid_argument("No track named '" + name + "'");
    return *i;
}

} // namespace

// The session is normalized before it is installed, as in open_session, but no event name is given
// with it.
Host::Host(std::optional<Session> s) : state_(std::nullopt) {
    if (s)
        normalize(*s);
    state_.replace_session(std::move(s), {});
}

Host::~Host() {
    std::unique_ptr<ControlServer> control;
    {
        std::lock_guard lock(life_mu_);
        control = std::move(control_);
    }
    // Outside the lock: a /restart in flight needs it to finish.
    control.reset();
    // Comes after the control interface is gone, so that no request from there can start the PTSL
    // server again behind it.
    stop();
}

void Host::start(const std::string& listen) {
    std::lock_guard lock(life_mu_);
    if (ptsl_)
        throw std::logic_error("The PTSL server already runs on " + address_);
    start_locked(listen);
}

// The caller holds life_mu_. If the server's constructor throws, ptsl_ stays null and address_
// keeps its old value, which lets restart try the same address again.
void Host::start_locked(const std::string& listen) {
    // Both state calls come before the server exists, because client calls can arrive as soon as
    // it listens.
    state_.set_stopping(false);
    state_.set_started();
    ptsl_ = std::make_unique<PtslServer>(state_, listen);
    address_ = ptsl_->address();
}

// The caller holds life_mu_. Does nothing when no server runs, so stopping twice is harmless;
// address_ is left alone for a later restart.
void Host::stop_locked() {
    if (!ptsl_)
        return;
    // Raised before the server is destroyed, so that calls still waiting can see it and end while
    // the server shuts down.
    state_.set_stopping(true);
    ptsl_.reset();
}

std::string Host::address() const {
    std::lock_guard lock(life_mu_);
    return address_;
}

bool Host::running() const {
    std::lock_guard lock(life_mu_);
    return ptsl_ != nullptr;
}

void Host::stop() {
    std::lock_guard lock(life_mu_);
    stop_locked();
}

void Host::forget_registrations() {
    state_.forget_registrations();
}

// Holds life_mu_ from the stop to the new start, so no other start or stop can come between.
// address(), running() and state() wait meanwhile, pauses included.
void Host::restart(bool keep_registrations) {
    std::lock_guard lock(life_mu_);
    if (address_.empty())
        throw std::logic_error("The PTSL server was never started");
    stop_locked();
    // Done while no server runs, so a client cannot register between the forgetting and the new
    // start.
    if (!keep_registrations)
        state_.forget_registrations();
    // Twenty attempts have 19 pauses of 100 ms between them, so about 1.9 s of waiting at worst.
    // The last failure is passed on with the server stopped and the address kept, so restart may
    // be called again.
    for (int attempt = 1;; ++attempt) {
        try {
            start_locked(address_);
            return;
        } catch (const std::runtime_error&) {
            if (attempt == kRebindAttempts)
                throw;
            std::this_thread::sleep_for(kRebindPause);
        }
    }
}

void Host::start_control(const std::string& listen) {
    std::lock_guard lock(life_mu_);
    if (control_)
        throw std::logic_error("The control interface already runs on " + control_address_);
    // If the constructor throws, control_ stays null and another call may try a different address.
    control_ = std::make_unique<ControlServer>(*this, listen);
    control_address_ = control_->address();
}

std::string Host::control_address() const {
    std::lock_guard lock(life_mu_);
    return control_address_;
}

std::vector<Host::CommandRecord> Host::commands() const {
    return state_.commands();
}

std::optional<Host::CommandRecord> Host::last_command() const {
    return state_.last_command();
}

int Host::add_observer(std::function<void()> f) {
    return state_.add_observer(std::move(f));
}

void Host::remove_observer(int id) {
    state_.remove_observer(id);
}

void Host::clear_commands() {
    state_.clear_commands();
}

void Host::clear_faults() {
    state_.clear_faults();
}

// The checks all run before the fault is stored. The type is checked even for modes that do not
// report one, since an enum made from a number can hold a value the schema does not declare.
void Host::add_fault(const std::string& command, FaultMode mode, int count, int ms,
                     ptsl::CommandErrorType type) {
    ptsl::CommandId id{};
    if (!ptsl::CommandId_Parse(command, &id))
        throw std::invalid_argument("'" + command + "' is not a PTSL command name");
    if (count < 1)
        throw std::invalid_argument("A fault needs a count of at least 1");
    if (ms < 0)
        throw std::invalid_argument("A delay cannot be negative");
    if ((mode == FaultMode::Task || mode == FaultMode::Timeout) && id == ptsl::CId_PollEvents)
        throw std::invalid_argument("CId_PollEvents streams its answers; it cannot run as a task "
                                    "or time out");
    if (!ptsl::CommandErrorType_IsValid(type))
        throw std::invalid_argument(std::to_string(int(type)) + " is not a PTSL error type");
    // Kept under the number's first name, which calls are logged by.
    state_.add_fault(ptsl::CommandId_Name(id), mode, count, ms, type);
}

// Takes no command name, so the limits add_fault sets for CId_PollEvents have no place here; polls
// are not counted anyway. With k = 3 and count = 2 the third and fourth counted commands are
// affected.
void Host::add_fault_at(int k, FaultMode mode, int count, int ms, ptsl::CommandErrorType type) {
    if (k < 1)
        throw std::invalid_argument("A fault's command counts from 1");
    if (count < 1)
        throw std::invalid_argument("A fault needs a count of at least 1");
    if (ms < 0)
        throw std::invalid_argument("A delay cannot be negative");
    if (!ptsl::CommandErrorType_IsValid(type))
        throw std::invalid_argument(std::to_string(int(type)) + " is not a PTSL error type");
    state_.add_fault_at(k, mode, count, ms, type);
}

void Host::set_ptsl_version(int version, int minor, int revision) {
    if (version < 0 || minor < 0 || revision < 0)
        throw std::invalid_argument("A PTSL version has no negative parts");
    state_.set_ptsl_version({version, minor, revision});
}

void Host::set_ready_delay(std::chrono::milliseconds delay) {
    if (delay.count() < 0)
        throw std::invalid_argument("The ready delay cannot be negative");
    state_.set_ready_delay(delay);
}

void Host::set_busy(std::chrono::milliseconds length) {
    if (length.count() < 0)
        throw std::invalid_argument("A busy spell cannot be negative");
    state_.set_busy(length);
}

void Host::set_hang(std::chrono::milliseconds length) {
    if (length.count() < 0)
        throw std::invalid_argument("A hang cannot be negative");
    state_.set_hang(length);
}

void Host::advance_clock(std::chrono::milliseconds by) {
    if (by.count() < 0)
        throw std::invalid_argument("The clock does not go back");
    state_.advance_clock(by);
}

void Host::set_omit_defaults(bool omit) {
    state_.set_omit_defaults(omit);
}

// Made absolute at once, so a later change of the current folder does not move it.
// weakly_canonical also accepts a folder that does not exist yet.
void Host::set_session_folder(const std::string& folder) {
    state_.set_session_folder(
        std::filesystem::weakly_canonical(std::filesystem::absolute(folder)).string());
}

std::string Host::session_file_path(const std::string& file) const {
    return path_inside(state_.session_folder(), file);
}

// The range is checked first, so a bad one throws std::invalid_argument even with no session open.
// in == out is allowed and selects no length. The values go straight into the open session,
// without the copy and normalize of Host::with_session.
void Host::set_selection(int64_t in, int64_t out) {
    if (in < 0 || out < in)
        throw std::invalid_argument("The selection must satisfy 0 <= in <= out");
    state_.with_session([&](std::optional<Session>& s) {
        Session& session = open(s);
        session.selection_in = in;
        session.selection_out = out;
    });
}

// Replaces the whole selection: tracks not listed are deselected, and an empty list deselects all
// of them. Repeated names count once.
void Host::set_edit_selection(std::vector<std::string> tracks) {
    state_.with_session([&](std::optional<Session>& s) {
        Session& session = open(s);
        const std::set<std::string> wanted(tracks.begin(), tracks.end());
        // Looks up every name before any flag changes, so an unknown name leaves the old selection
        // as it was.
        for (const auto& name : wanted)
            index_of(session, name);
        for (Track& t : session.tracks)
            t.selected = wanted.count(t.name) > 0;
    });
}

void Host::open_session(Session s, const std::string& file) {
    namespace fs = std::filesystem;
    // Comes before the replacement, so a session that fails here leaves the open one in place.
    normalize(s);
    std::string folder;
    std::string source;
    if (!file.empty()) {
        source = fs::weakly_canonical(fs::absolute(file)).string();
        folder = fs::path(source).parent_path().string();
    }
    state_.replace_session(std::move(s), "EId_SessionOpened", std::move(folder), source);
}

void Host::new_session(const std::string& name) {
    Session s;
    s.name = name;
    normalize(s);
    state_.replace_session(std::move(s), "EId_SessionCreated");
}

void Host::close_session() {
    state_.replace_session(std::nullopt, "EId_SessionClosed");
}

bool Host::has_session() const {
    return state_.with_session([](const std::optional<Session>& s) { return s.has_value(); });
}

// A given position wins over the parent folder and is cut to the end of the list. Otherwise, with
// tracks F, a, b, x where a and b lie in F, a new track with parent F goes in at index 3, before
// x. A parent that is not found leaves it at the end.
void Host::add_track(Track t, std::optional<size_t> position) {
    with_session([&](Session& s) {
        size_t at = s.tracks.size();
        if (position)
            at = std::min(*position, s.tracks.size());
        else if (!t.parent.empty())
            if (auto folder = track_index(s, t.parent))
                at = end_of_folder(s, *folder);
        s.tracks.insert(s.tracks.begin() + std::ptrdiff_t(at), std::move(t));
    });
}

void Host::remove_track(const std::string& name) {
    with_session([&](Session& s) {
        const size_t first = index_of(s, name);
        // The index just past the folder's last member, so the erased range runs from the track
        // itself up to but not including it.
        const size_t last = end_of_folder(s, first);
        s.tracks.erase(s.tracks.begin() + std::ptrdiff_t(first),
                       s.tracks.begin() + std::ptrdiff_t(last));
    });
}

void Host::rename_track(const std::string& name, const std::string& new_name) {
    // Needs the namespace, because inside the class the plain name finds this method and hides the
    // free function.
    with_session([&](Session& s) { standin::rename_track(s, name, new_name); });
}

int Host::fit_to_window() {
    return state_.with_session([](std::optional<Session>& s) { return fit_heights(open(s)); });
}

// Changes the stored height only; the tracks keep theirs until fit_to_window shares it out again.
void Host::set_edit_window_height(int pixels) {
    if (pixels < kMinTrackHeight)
        throw std::invalid_argument("The Edit window is too small");
    state_.with_session([&](std::optional<Session>& s) { open(s).edit_window_height = pixels; });
}

// If f or normalize throws, the open session stays untouched, because the copy is moved in only as
// the last step. Each call copies the whole session, so related edits are better made in one f.
void Host::with_session(const std::function<void(Session&)>& f) {
    state_.with_session([&](std::optional<Session>& s) {
        Session copy = open(s);
        f(copy);
        normalize(copy);
        *s = std::move(copy);
    });
}

// Hands out a full copy, which the caller can read at leisure while the model moves on.
std::optional<Session> Host::session() const {
    return state_.with_session([](const std::optional<Session>& s) { return s; });
}

// Gathers its parts one after another, so a change made meanwhile can show in a later part and not
// in an earlier one.
nlohmann::ordered_json Host::state() const {
    nlohmann::ordered_json j = state_.with_session([](const std::optional<Session>& s) {
        nlohmann::ordered_json out{{"session_open", s.has_value()}};
        if (s)
            out.update(to_json(*s));
        return out;
    });
    nlohmann::ordered_json host;
    {
        // Held just long enough to copy the three values, and not across the calls into state_
        // below.
        std::lock_guard lock(life_mu_);
        host["ptsl_address"] = address_;
        host["ptsl_running"] = ptsl_ != nullptr;
        host["control_address"] = control_address_;
    }
    host["registrations"] = state_.registration_count();
    host["faults"] = state_.faults_json();
    host["omit_defaults"] = state_.omit_defaults();
    const PtslVersion v = state_.ptsl_version();
    host["ptsl_version"] = {
        {"version", v.version}, {"version_minor", v.minor}, {"version_revision", v.revision}};
    host["ready"] = state_.ready();
    host["busy_ms"] = state_.busy_remaining().count();
    host["hang_ms"] = state_.hang().count();
    const Transport transport = state_.transport();
    host["transport"] = {{"playing", transport.playing},
                         {"start", transport.start},
                         {"position", state_.transport_position()},
                         {"clock_ms", state_.clock_ms()},
                         {"clock_by_hand", state_.clock_by_hand()}};
    j["host"] = std::move(host);
    return j;
}

} // namespace standin
