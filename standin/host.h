// The stand-in Pro Tools host: a session model served over PTSL (gRPC) and
// steered over a JSON control interface (HTTP) or in process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ptsl.pb.h"
#include "standin/session.h"
#include "standin/session_files.h"
#include "standin/state.h"

namespace standin {

class PtslServer;
class ControlServer;

// Every method is safe to call from any thread. Methods that take input
// throw std::invalid_argument for bad input and std::logic_error when they
// need an open session and none is open.
class Host {
public:
    using CommandRecord = standin::CommandRecord;

    // std::nullopt starts at the start screen, with no session open.
    explicit Host(std::optional<Session> s);
    ~Host(); // stops everything
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // PTSL over gRPC; throws std::runtime_error when it cannot bind.
    void start(const std::string& listen = "127.0.0.1:0");
    std::string address() const; // "host:port" actually bound, kept after stop()
    bool running() const;
    // Ends open event streams and refuses further calls; the control
    // interface stays up.
    void stop();
    // Stops if running, then serves again on the address bound before: a
    // new run of Pro Tools, which knows none of the old run's registrations
    // (nor their subscriptions and queued events) unless told to keep them.
    void restart(bool keep_registrations = false);
    // A restart quicker than any client's channel could notice: every
    // registration is forgotten while the server stays up.
    void forget_registrations();

    // The JSON control interface over HTTP, loopback addresses only.
    void start_control(const std::string& listen = "127.0.0.1:0");
    std::string control_address() const;

    std::vector<CommandRecord> commands() const;
    std::optional<CommandRecord> last_command() const;
    void clear_commands();

    // f runs after every change of the session or the command log, from
    // whichever thread made it and outside the model lock. It must be quick;
    // it may read the model but not change it (hand the news to another
    // thread for that). remove_observer waits for a run in progress, so
    // whatever f refers to may go once it returns.
    int add_observer(std::function<void()> f);
    void remove_observer(int id);

    // command is a CommandId name; the next count calls of it are affected.
    // type is the error type of an Error fault's failure or a Warning fault's
    // warning.
    void add_fault(const std::string& command, FaultMode mode, int count, int ms = 0,
                   ptsl::CommandErrorType type = ptsl::PT_UnknownError);
    // The same for the k-th command from now (1 for the next) that gets past
    // the host's own checks, whatever its name, and the count - 1 after it;
    // the event stream's commands (subscriptions, polls) are not counted.
    void add_fault_at(int k, FaultMode mode, int count, int ms = 0,
                      ptsl::CommandErrorType type = ptsl::PT_UnknownError);
    void clear_faults();

    // What CId_GetPTSLVersion answers; 2025.10.0 until set.
    void set_ptsl_version(int version, int minor = 0, int revision = 0);

    // CId_HostReadyCheck fails with PT_HostNotReady for this long after each
    // start(), as Pro Tools does while it loads.
    void set_ready_delay(std::chrono::milliseconds delay);

    // Every command fails with PT_HostIsBusy for this long from now, as while
    // a modal dialog is open; zero ends it.
    void set_busy(std::chrono::milliseconds length);
    // Moves the host clock on by `by`; from the first call on it moves only
    // so, and the transport's position with it.
    void advance_clock(std::chrono::milliseconds by);

    // Every command waits this long before it is answered, as a Pro Tools
    // that stopped answering; zero ends it and releases the waiting calls,
    // and so does stop().
    void set_hang(std::chrono::milliseconds length);

    // Leave out of every answer the fields that hold their default (empty
    // text, false, 0, empty lists and objects), as Pro Tools' own JSON
    // writer may.
    void set_omit_defaults(bool omit);

    // The folder whose session files the control interface may open; the
    // current folder until set.
    void set_session_folder(const std::string& folder);
    // `file`, relative to that folder, as a path inside it; throws
    // std::invalid_argument for a path that leads out of it.
    std::string session_file_path(const std::string& file) const;

    void set_selection(int64_t in, int64_t out);
    void set_edit_selection(std::vector<std::string> tracks);

    // Replace the open session and tell subscribers (EId_SessionOpened,
    // EId_SessionCreated, EId_SessionClosed); close_session leaves none
    // open. file is the session file s was loaded from, whose folder
    // CId_GetSessionPath reports; without one it reports the session folder.
    void open_session(Session s, const std::string& file = {});
    void new_session(const std::string& name);
    void close_session();
    bool has_session() const;

    // position counts from 0; by default a track goes after the last member
    // of its folder, or to the end.
    void add_track(Track t, std::optional<size_t> position = std::nullopt);
    // A folder goes with everything inside it.
    void remove_track(const std::string& name);
    void rename_track(const std::string& name, const std::string& new_name);
    // Fit All Tracks to Window: the visible tracks share the Edit window
    // height; answers the height given to each.
    int fit_to_window();
    // The Edit window's track area, which Fit All Tracks to Window fills.
    void set_edit_window_height(int pixels);

    // Runs f on a copy of the open session and keeps the result if it is a
    // valid session; throws std::logic_error when none is open.
    void with_session(const std::function<void(Session&)>& f);
    std::optional<Session> session() const;

    // The whole model: "session_open", the open session in its file form at
    // the top level, and "host" with addresses, registrations, faults and
    // the host's condition (version, ready, busy, hang).
    // Same as GET /state; loads back as a session file.
    nlohmann::ordered_json state() const;

private:
    void start_locked(const std::string& listen);
    void stop_locked();

    HostState state_;
    // Guards the servers' lifecycle only; the model lives in state_.
    mutable std::mutex life_mu_;
    std::unique_ptr<PtslServer> ptsl_;
    std::unique_ptr<ControlServer> control_;
    std::string address_;
    std::string control_address_;
};

} // namespace standin
