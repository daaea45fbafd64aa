// Everything the host keeps between calls, behind one mutex: the open
// session, the registered PTSL connections with their event queues, the
// injected faults, the command log and the host's own condition (starting,
// busy, hung).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ptsl.pb.h"
#include "standin/session.h"

namespace standin {

// Skip answers success without doing anything, as a host that claims work
// it did not do. Task runs the command as a task of the host's: the call is
// answered Queued with a task id, and the outcome is handed out once the
// task's time has passed on the host clock. Timeout does the command but
// answers as a call whose deadline passed, as a host that hung past it and
// finished later; with Skip it does nothing either.
enum class FaultMode { Error, Warning, Delay, Skip, Task, Timeout };

std::string_view fault_mode_name(FaultMode mode);
std::optional<FaultMode> parse_fault_mode(std::string_view name);

// What CId_GetPTSLVersion answers.
struct PtslVersion {
    int version = 2025;
    int minor = 10;
    int revision = 0;
};

struct CommandRecord {
    std::string command;
    std::string session_id;
    std::string body;
};

// What the faults registered for one command do to the call at hand.
struct FaultEffect {
    std::optional<ptsl::CommandErrorType> fail;
    std::optional<ptsl::CommandErrorType> warn;
    bool skip = false;
    bool timeout = false;
    int delay_ms = 0;
    std::optional<int> task_ms;
};

struct Event {
    std::string event_id;
    std::string event_data_json;
};

// The track events this host raises, under the names Pro Tools' newer
// editions give them.
bool is_track_event(std::string_view event_id);

// One event id a registration listens for; track events may be narrowed
// to one track by its id.
struct Subscription {
    std::string event_id;
    std::optional<std::string> track_id;
};

// Where a task of the host's stands.
struct TaskProgress {
    ptsl::TaskStatus status;
    int progress; // percent
};

// What a command sent with a task id in its header meets: no task of this
// run (the id is the client's own), a task this run handed out but no longer
// holds or that belongs to another command, a task still running, or the
// outcome of one that ended.
struct NotATask {};
struct StaleTask {};
using TaskLookup = std::variant<NotATask, StaleTask, TaskProgress, ptsl::Response>;

// Play runs from a start position from a moment on the host clock; where
// it is now is worked out when asked, with no thread and no audio.
struct Transport {
    bool playing = false;
    int64_t start = 0; // samples
    int64_t began_ms = 0;
};

// Why a poll stopped waiting for events.
enum class PollEnd { Replaced, Stopping, Cancelled, Unregistered };

class HostState {
public:
    static constexpr size_t kMaxCommandLog = 100'000;
    static constexpr size_t kMaxPendingEvents = 10'000;
    static constexpr size_t kMaxTasks = 1'000;
    static constexpr size_t kMaxTaskBytes = 256u << 20;
    // Ids handed out this run, kept after their tasks go so that a late
    // fetch is told so rather than run again.
    static constexpr size_t kMaxTaskIds = 100'000;

    explicit HostState(std::optional<Session> s);

    // Runs f on the open session (std::nullopt when none) under the lock;
    // observers hear of it once the lock is released.
    // Changes of the tracks' mute, solo and record states are told to the
    // registrations that listen for them.
    template <class F> decltype(auto) with_session(F&& f) {
        const NotifyOnExit notify(*this);
        std::lock_guard lock(mu_);
        auto before = watched_tracks_locked();
        if constexpr (std::is_void_v<decltype(f(session_))>) {
            f(session_);
            raise_track_events_locked(before);
        } else {
            decltype(auto) result = f(session_);
            raise_track_events_locked(before);
            return result;
        }
    }
    template <class F> decltype(auto) with_session(F&& f) const {
        std::lock_guard lock(mu_);
        return f(static_cast<const std::optional<Session>&>(session_));
    }

    // Replaces the open session and queues event_id for its subscribers; the
    // transport stops. file_folder is where the session's file lies, empty
    // when it has none; source_file, the file it was read from, which
    // opening its .ptx path reads again.
    void replace_session(std::optional<Session> s, const std::string& event_id,
                         std::string file_folder = {}, const std::string& source_file = {});
    // The file a session's .ptx path was read from, if any.
    std::optional<std::string> source_of(const std::string& ptx_path) const;

    // The folder session files are opened from; the current folder while
    // empty.
    void set_session_folder(std::string folder);
    std::string session_folder() const;
    // "<folder>/<name>.ptx", the folder being the session file's or else the
    // session folder; std::nullopt when no session is open.
    std::optional<std::string> session_path() const;

    void log_command(CommandRecord record);
    std::vector<CommandRecord> commands() const;
    std::optional<CommandRecord> last_command() const;
    void clear_commands();

    // f runs after every change of the session or the command log, on the
    // thread that made it, outside the model lock; it must be quick and may
    // read but not change the model. Runs of observers never overlap, and
    // remove_observer waits for a run in progress.
    int add_observer(std::function<void()> f);
    void remove_observer(int id);

    void add_fault(const std::string& command, FaultMode mode, int count, int ms,
                   ptsl::CommandErrorType type);
    // The k-th command from now on (1 for the next) that reaches the fault
    // check, whatever its name, and the count - 1 after it; event polls are
    // not counted.
    void add_fault_at(int k, FaultMode mode, int count, int ms, ptsl::CommandErrorType type);
    void clear_faults();
    FaultEffect take_faults(const std::string& command);
    nlohmann::ordered_json faults_json() const;

    std::string register_connection();
    bool is_registered(const std::string& session_id) const;
    size_t registration_count() const;
    // A new run of the host knows none of the old run's connections, nor
    // their subscriptions and queued events.
    void forget_registrations();
    void subscribe(const std::string& session_id, const std::vector<Subscription>& events);
    // Stops the ids, whatever tracks they were narrowed to.
    void unsubscribe(const std::string& session_id, const std::vector<std::string>& event_ids);

    // A task holding the final answer of a command, handed out once `ms`
    // have passed on the host clock; answers its id. The oldest tasks go
    // when there are too many or their answers take too much room. A new run
    // of the host knows none of the old run's tasks.
    std::string add_task(ptsl::Response outcome, int ms);
    std::optional<TaskProgress> task_progress(const std::string& task_id) const;
    TaskLookup look_up_task(const std::string& task_id, ptsl::CommandId command) const;

    // A new poll replaces the registration's older one; events wait in the
    // registration's queue until a poll takes them.
    uint64_t begin_poll(const std::string& session_id);
    std::variant<Event, PollEnd> next_event(const std::string& session_id, uint64_t poll,
                                            const std::function<bool()>& cancelled);

    // The host clock in milliseconds: time since the host was made, until
    // advance_clock() takes it over, from then on moved by hand only.
    int64_t clock_ms() const;
    void advance_clock(std::chrono::milliseconds by);
    bool clock_by_hand() const;

    // Starts play from the timeline selection's start, or stops it (the
    // cursor goes back to where play began); answers whether it now plays.
    // Throws std::logic_error when no session is open.
    bool toggle_play();
    Transport transport() const;
    // Where play is now, in samples: the start while stopped.
    int64_t transport_position() const;

    // Answers written the way protobuf's JSON mapping may: fields that hold
    // their default left out.
    void set_omit_defaults(bool omit) { omit_defaults_ = omit; }
    bool omit_defaults() const { return omit_defaults_; }

    void set_ptsl_version(PtslVersion v);
    PtslVersion ptsl_version() const;

    // A run starts; HostReadyCheck fails for the ready delay from here on.
    void set_started();
    void set_ready_delay(std::chrono::milliseconds delay);
    bool ready() const;

    // Every command fails with PT_HostIsBusy for `length` from now; zero ends it.
    void set_busy(std::chrono::milliseconds length);
    std::chrono::milliseconds busy_remaining() const;

    // Every command waits `length` before it is looked at; zero ends it and
    // lets the waiting calls go on.
    void set_hang(std::chrono::milliseconds length);
    std::chrono::milliseconds hang() const;
    // Holds a call that arrived at `arrival` for as long as the hang lasts;
    // false when the host stops first.
    bool wait_out_hang(std::chrono::steady_clock::time_point arrival);

    // While stopping, polls end and delays and hangs are cut short.
    void set_stopping(bool stopping);
    // Sleeps up to ms unless the host stops first; false when it did.
    bool sleep_unless_stopping(int ms);

private:
    class NotifyOnExit {
    public:
        explicit NotifyOnExit(HostState& s) : s_(s) {}
        ~NotifyOnExit() { s_.notify(); }
        NotifyOnExit(const NotifyOnExit&) = delete;
        NotifyOnExit& operator=(const NotifyOnExit&) = delete;

    private:
        HostState& s_;
    };
    void notify() noexcept;
    struct TrackFacts {
        std::string id;
        bool muted;
        bool soloed;
        bool armed;
    };
    // Empty unless someone listens for track events.
    std::vector<TrackFacts> watched_tracks_locked() const;
    void raise_track_events_locked(const std::vector<TrackFacts>& before);
    void queue_event_locked(const std::string& event_id, const std::string& data,
                            const std::string& track_id = {});
    struct Task {
        ptsl::Response outcome;
        int64_t began_ms;
        int ms;
    };
    TaskProgress progress_of_locked(const Task& task) const;
    std::string session_folder_locked() const;
    int64_t clock_ms_locked() const;

    struct Fault {
        FaultMode mode;
        int remaining;
        int ms;
        ptsl::CommandErrorType type;
    };
    // Per event id, the tracks it is narrowed to; std::nullopt for all.
    using Tracks = std::optional<std::set<std::string>>;
    struct Registration {
        std::map<std::string, Tracks> subscribed;
        std::deque<Event> pending;
        uint64_t poll = 0;
    };

    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::optional<Session> session_;
    std::string session_file_folder_;
    std::string session_folder_;
    std::map<std::string, std::string> session_sources_;
    Transport transport_;
    const std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
    std::optional<int64_t> clock_by_hand_;
    std::deque<CommandRecord> log_;
    std::map<std::string, std::vector<Fault>> faults_;
    // Faults by position: each waits for `ahead` more commands first.
    struct CountedFault {
        int ahead;
        Fault fault;
    };
    std::vector<CountedFault> counted_faults_;
    std::map<std::string, Registration> registrations_;
    std::map<std::string, Task> tasks_;
    std::deque<std::string> task_order_; // oldest first, to bound tasks_
    size_t task_bytes_ = 0;
    std::set<std::string> task_ids_;
    std::deque<std::string> task_id_order_;
    uint64_t next_poll_ = 0;
    bool stopping_ = false;
    PtslVersion ptsl_version_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds ready_delay_{0};
    std::chrono::steady_clock::time_point busy_until_{};
    std::chrono::milliseconds hang_{0};
    std::atomic<bool> omit_defaults_ = false;

    // Separate from mu_ so that observers may read the model.
    std::mutex observers_mu_;
    std::map<int, std::function<void()>> observers_;
    int next_observer_ = 0;
};

} // namespace standin
