/*
 * Keeps the host's mutable state behind one mutex and answers questions about it from other
 * threads. Changes to the session are compared or named as events, queued per registration, and
 * handed to whichever poll is current, so a client registers, subscribes, begins a poll and then
 * asks for events. Helpers ending in _locked expect mu_ to be held already and would deadlock if
 * they took it again. Polls, hangs and interruptible sleeps share one condition variable, so each
 * waiter rechecks its own condition on waking. Tasks and the transport run on the host clock,
 * which can be moved by hand, while readiness, busy time and hangs follow real time.
 */
#include "standin/state.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <unordered_map>

namespace standin {
namespace {

// Pro Tools' later editions add these to EventId; clients subscribe to them
// by name. The model has no input monitoring, so that one is never raised.
constexpr std::string_view kTrackEvents[] = {
    "EId_TrackMuteStateChanged",
    "EId_TrackSoloStateChanged",
    "EId_TrackRecordEnabledStateChanged",
    "EId_TrackInputMonitorStateChanged",
};

// Wakes a waiting poll now and then to notice a client that went away.
constexpr auto kCancelCheck = std::chrono::milliseconds(100);

// Long enough to mean "until told otherwise", short enough that adding it
// to the clock cannot overflow.
constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365 * 100);

// Negative lengths become zero and huge ones stop at kLongest, so -5 ms gives 0 and 200 years
// gives 100 years of 365 days.
std::chrono::milliseconds bounded(std::chrono::milliseconds length) {
    return std::clamp(length, std::chrono::milliseconds(0), kLongest);
}

std::string new_uuid() {
    // One generator per thread, so drawing an id needs no lock of its own.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    const uint64_t a = gen();
    const uint64_t b = gen();
    char buf[40];
    // Lays random bits out as a version 4 UUID: the literal 4 is the version, and 0x8000 over 14
    // random bits makes the fourth group start with 8, 9, a or b. The text is 36 characters, which
    // fits buf with its terminator.
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xffff), unsigned(a & 0xfff),
                  unsigned(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return buf;
}

} // namespace

bool is_track_event(std::string_view event_id) {
    return std::find(std::begin(kTrackEvents), std::end(kTrackEvents), event_id) !=
           std::end(kTrackEvents);
}

std::string_view fault_mode_name(FaultMode mode) {
    switch (mode) {
    case FaultMode::Error:
        return "error";
    case FaultMode::Warning:
        return "warning";
    case FaultMode::Delay:
        return "delay";
    case FaultMode::Skip:
        return "skip";
    case FaultMode::Task:
        return "task";
    case FaultMode::Timeout:
        return "timeout";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new mode is not handled.
    return "error";
}

// Inverts fault_mode_name by trying each mode, so the spellings live in one place. Matching is
// exact, including case, and a new mode must be added to this list to be parsed.
std::optional<FaultMode> parse_fault_mode(std::string_view name) {
    for (FaultMode m : {FaultMode::Error, FaultMode::Warning, FaultMode::Delay, FaultMode::Skip,
                        FaultMode::Task, FaultMode::Timeout})
        if (fault_mode_name(m) == name)
            return m;
    return std::nullopt;
}

HostState::HostState(std::optional<Session> s) : session_(std::move(s)) {}

void HostState::replace_session(std::optional<Session> s, const std::string& event_id,
                                std::string file_folder, const std::string& source_file) {
    // Declared before the lock so that it is destroyed after it: observers then run with mu_ free
    // and can call the reading methods. Swapping the two lines would deadlock an observer that
    // reads the model.
    const NotifyOnExit notify(*this);
    std::lock_guard lock(mu_);
    transport_ = {};
    if (s && !source_file.empty() && !file_folder.empty())
        session_sources_[(std::filesystem::path(file_folder) / (s->name + ".ptx")).string()] =
            source_file;
    // A closing session's event names the session that closed; closing
    // nothing tells no one.
    const bool closing_nothing = !s && !session_;
    // Taken before session_ is overwritten, since on a close the old session is the only source of
    // the name.
    const std::string name = s ? s->name : session_ ? session_->name : std::string();
    session_ = std::move(s);
    session_file_folder_ = std::move(file_folder);
    // The state has been replaced by now, so returning here leaves out only the event; observers
    // are still told.
    if (event_id.empty() || closing_nothing)
        return;
    queue_event_locked(event_id, nlohmann::ordered_json{{"session_name", name}}.dump());
}

void HostState::queue_event_locked(const std::string& event_id, const std::string& data,
                                   const std::string& track_id) {
    for (auto& [id, reg] : registrations_) {
        const auto sub = reg.subscribed.find(event_id);
        // A subscription without a track set takes every event of its id. One narrowed to track A
        // takes an event for A and passes over one for B, and also one raised with no track id.
        if (sub == reg.subscribed.end() || (sub->second && !sub->second->count(track_id)))
            continue;
        // A registration nobody polls would grow without end, so at the limit the oldest event is
        // dropped to make room for the newest.
        if (reg.pending.size() >= kMaxPendingEvents)
            reg.pending.pop_front();
        reg.pending.push_back({event_id, data});
    }
    // Waiters for different things share changed_, so waking just one could wake a hang or a sleep
    // and leave the poll waiting.
    changed_.notify_all();
}

// Takes the "before" picture that with_session later hands to raise_track_events_locked. The facts
// are copies because the callback may change or replace the tracks.
std::vector<HostState::TrackFacts> HostState::watched_tracks_locked() const {
    std::vector<TrackFacts> facts;
    if (!session_)
        return facts;
    const bool listened = std::any_of(registrations_.begin(), registrations_.end(), [](auto& r) {
        return std::any_of(r.second.subscribed.begin(), r.second.subscribed.end(),
                           [](auto& sub) { return is_track_event(sub.first); });
    });
    // Without a listener the copy is skipped, and the empty result also makes the later comparison
    // return at once.
    if (!listened)
        return facts;
    facts.reserve(session_->tracks.size());
    for (const Track& t : session_->tracks)
        facts.push_back({t.id, t.muted, t.soloed, t.armed});
    return facts;
}

// Compares by track id, so reordering or renaming tracks raises nothing. A track added by the
// change has no earlier facts and is passed over, and a removed one is not visited. One track can
// raise up to three events, in the order mute, solo, record.
void HostState::raise_track_events_locked(const std::vector<TrackFacts>& before) {
    if (before.empty() || !session_)
        return;
    // Keys and pointers refer into before, which must stay unchanged while the map is in use.
    std::unordered_map<std::string_view, const TrackFacts*> by_id;
    by_id.reserve(before.size());
    for (const TrackFacts& f : before)
        by_id.emplace(f.id, &f);
    const auto raise = [&](const char* event_id, const Track& t, const char* key, bool on) {
        const nlohmann::ordered_json data = {{"track_id", t.id}, {"track_name", t.name}, {key, on}};
        queue_event_locked(event_id, data.dump(), t.id);
    };
    for (const Track& t : session_->tracks) {
        const auto it = by_id.find(t.id);
        if (it == by_id.end())
            continue;
        const TrackFacts& was = *it->second;
        if (was.muted != t.muted)
            raise("EId_TrackMuteStateChanged", t, "is_muted", t.muted);
        if (was.soloed != t.soloed)
            raise("EId_TrackSoloStateChanged", t, "is_soloed", t.soloed);
        if (was.armed != t.armed)
            raise("EId_TrackRecordEnabledStateChanged", t, "is_record_enabled", t.armed);
    }
}

std::optional<std::string> HostState::source_of(const std::string& ptx_path) const {
    std::lock_guard lock(mu_);
    // The lookup compares plain strings, so the path must be spelled just as replace_session built
    // it, from folder, name and ".ptx".
    const auto it = session_sources_.find(ptx_path);
    if (it == session_sources_.end())
        return std::nullopt;
    return it->second;
}

int64_t HostState::clock_ms() const {
    std::lock_guard lock(mu_);
    return clock_ms_locked();
}

int64_t HostState::clock_ms_locked() const {
    if (clock_by_hand_)
        return *clock_by_hand_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 made_)
        .count();
}

void HostState::advance_clock(std::chrono::milliseconds by) {
    const NotifyOnExit notify(*this);
    std::lock_guard lock(mu_);
    // Reading the clock first makes the switch to manual time continuous: at 1500 ms, advancing by
    // 500 gives 2000. Advancing by zero, or by a negative length, freezes the clock where it is.
    clock_by_hand_ = std::min(clock_ms_locked() + bounded(by).count(), kLongest.count());
}

bool HostState::clock_by_hand() const {
    std::lock_guard lock(mu_);
    return clock_by_hand_.has_value();
}

bool HostState::toggle_play() {
    const NotifyOnExit notify(*this);
    std::lock_guard lock(mu_);
    if (!session_)
        throw std::logic_error("No session is open");
    // Stopping clears only the flag and keeps start, which is how the cursor returns to where play
    // began. Starting records the clock reading from which the position is later computed.
    if (transport_.playing)
        transport_.playing = false;
    else
        transport_ = {true, session_->selection_in, clock_ms_locked()};
    return transport_.playing;
}

Transport HostState::transport() const {
    std::lock_guard lock(mu_);
    return transport_;
}

int64_t HostState::transport_position() const {
    std::lock_guard lock(mu_);
    if (!transport_.playing || !session_)
        return transport_.start;
    // A sample rate that sample_rate_hz gives no number for is counted as 48000.
    const int64_t rate = sample_rate_hz(session_->sample_rate).value_or(48000);
    // With start 48000, a rate of 48000 and 1500 ms elapsed, the position is 48000 + 72000 =
    // 120000. Multiplying before dividing keeps the part of a second that dividing first would
    // lose.
    const int64_t elapsed = std::max<int64_t>(0, clock_ms_locked() - transport_.began_ms);
    // In whole milliseconds' worth of samples: exact at every rate Pro Tools offers.
    return transport_.start + elapsed * rate / 1000;
}

void HostState::set_session_folder(std::string folder) {
    std::lock_guard lock(mu_);
    session_folder_ = std::move(folder);
}

std::string HostState::session_folder() const {
    std::lock_guard lock(mu_);
    return session_folder_locked();
}

// While no folder is set, the current folder is looked up on each call, so the answer follows a
// change of the process's working directory.
std::string HostState::session_folder_locked() const {
    return session_folder_.empty() ? std::filesystem::current_path().string() : session_folder_;
}

std::optional<std::string> HostState::session_path() const {
    std::lock_guard lock(mu_);
    if (!session_)
        return std::nullopt;
    // The folder the open session was given wins over the general one, so set_session_folder does
    // not move a session that has its own.
    const std::filesystem::path folder =
        session_file_folder_.empty() ? session_folder_locked() : session_file_folder_;
    return (folder / (session_->name + ".ptx")).string();
}

void HostState::log_command(CommandRecord record) {
    const NotifyOnExit notify(*this);
    std::lock_guard lock(mu_);
    // The log is a sliding window: at the limit the oldest record makes way, so commands() may not
    // reach back to the first command.
    if (log_.size() >= kMaxCommandLog)
        log_.pop_front();
    log_.push_back(std::move(record));
}

std::vector<CommandRecord> HostState::commands() const {
    std::lock_guard lock(mu_);
    return {log_.begin(), log_.end()};
}

std::optional<CommandRecord> HostState::last_command() const {
    std::lock_guard lock(mu_);
    if (log_.empty())
        return std::nullopt;
    return log_.back();
}

void HostState::clear_commands() {
    const NotifyOnExit notify(*this);
    std::lock_guard lock(mu_);
    log_.clear();
}

// Ids count up from 1 and are not reused after removal. An observer must not add or remove
// observers itself, because notify() holds this same non-recursive mutex while calling it.
int HostState::add_observer(std::function<void()> f) {
    std::lock_guard lock(observers_mu_);
    const int id = ++next_observer_;
    observers_.emplace(id, std::move(f));
    return id;
}

void HostState::remove_observer(int id) {
    std::lock_guard lock(observers_mu_);
    observers_.erase(id);
}

// Runs from the NotifyOnExit destructor, possibly during unwinding, so no exception may leave it.
// Holding observers_mu_ throughout is what keeps runs from overlapping and makes remove_observer
// wait.
void HostState::notify() noexcept {
    std::lock_guard lock(observers_mu_);
    for (auto& [id, f] : observers_) {
        try {
            f();
        } catch (...) {
            // A failing observer must not fail the change it was told of.
        }
    }
}

void HostState::add_fault(const std::string& command, FaultMode mode, int count, int ms,
                          ptsl::CommandErrorType type) {
    std::lock_guard lock(mu_);
    // A count of zero or less registers nothing, so stored faults start with at least one use
    // left. A negative ms is stored as 0.
    if (count > 0)
        faults_[command].push_back({mode, count, std::max(ms, 0), type});
}

void HostState::add_fault_at(int k, FaultMode mode, int count, int ms,
                             ptsl::CommandErrorType type) {
    std::lock_guard lock(mu_);
    // The 1-based k becomes the number of commands to let pass: k = 1 gives 0 and k = 3 gives 2.
    // Values below 1 are treated as 1.
    if (count > 0)
        counted_faults_.push_back({std::max(k, 1) - 1, {mode, count, std::max(ms, 0), type}});
}

void HostState::clear_faults() {
    std::lock_guard lock(mu_);
    faults_.clear();
    counted_faults_.clear();
}

namespace {

// Merges one fault into what earlier ones asked for. The first error or warning type is kept,
// delays add up and the longest task time wins: 200 and 300 ms make a delay of 500 but a task of
// 300.
void add_effect(FaultEffect& effect, const FaultMode mode, const int ms,
                const ptsl::CommandErrorType type) {
    switch (mode) {
    case FaultMode::Error:
        if (!effect.fail)
            effect.fail = type;
        break;
    case FaultMode::Warning:
        if (!effect.warn)
            effect.warn = type;
        break;
    case FaultMode::Delay:
        effect.delay_ms += ms;
        break;
    case FaultMode::Skip:
        effect.skip = true;
        break;
    case FaultMode::Task:
        effect.task_ms = std::max(effect.task_ms.value_or(0), ms);
        break;
    case FaultMode::Timeout:
        effect.timeout = true;
        break;
    }
}

} // namespace

// Asking uses the faults up, so it must be called once per command. Every matching fault acts on
// the same call and loses one use, rather than queueing behind the others.
FaultEffect HostState::take_faults(const std::string& command) {
    std::lock_guard lock(mu_);
    FaultEffect effect;
    // The event stream runs on a client's thread of its own: counting it
    // would make the k-th command depend on that thread's timing.
    if (command != "CId_PollEvents" && command != "CId_SubscribeToEvents" &&
        command != "CId_UnsubscribeFromEvents") {
        // With k = 3 and count = 2, the first two calls only lower ahead from 2 to 0. The third
        // and fourth use up the fault, and it is removed during the fourth.
        for (CountedFault& c : counted_faults_) {
            if (c.ahead > 0) {
                --c.ahead;
                continue;
            }
            --c.fault.remaining;
            add_effect(effect, c.fault.mode, c.fault.ms, c.fault.type);
        }
        std::erase_if(counted_faults_,
                      [](const CountedFault& c) { return c.fault.remaining <= 0; });
    }
    // Faults registered by name apply to the event commands too; only the counting above leaves
    // those out.
    auto it = faults_.find(command);
    if (it == faults_.end())
        return effect;
    for (Fault& f : it->second) {
        --f.remaining;
        add_effect(effect, f.mode, f.ms, f.type);
    }
    std::erase_if(it->second, [](const Fault& f) { return f.remaining <= 0; });
    // Dropping the emptied list keeps faults_ holding only commands that still have a fault
    // waiting.
    if (it->second.empty())
        faults_.erase(it);
    return effect;
}

nlohmann::ordered_json HostState::faults_json() const {
    std::lock_guard lock(mu_);
    auto out = nlohmann::ordered_json::array();
    for (const auto& [command, list] : faults_)
        for (const Fault& f : list)
            out.push_back({{"command", command},
                           {"mode", fault_mode_name(f.mode)},
                           {"count", f.remaining},
                           {"ms", f.ms},
                           {"type", ptsl::CommandErrorType_Name(f.type)}});
    // Counted faults have no command name, so they are listed as "*" with "after", the number of
    // commands still to pass.
    for (const CountedFault& c : counted_faults_)
        out.push_back({{"command", "*"},
                       {"after", c.ahead},
                       {"mode", fault_mode_name(c.fault.mode)},
                       {"count", c.fault.remaining},
                       {"ms", c.fault.ms},
                       {"type", ptsl::CommandErrorType_Name(c.fault.type)}});
    return out;
}

std::string HostState::register_connection() {
    std::lock_guard lock(mu_);
    std::string id;
    do
        id = new_uuid();
    while (registrations_.count(id));
    registrations_.emplace(id, Registration{});
    return id;
}

bool HostState::is_registered(const std::string& session_id) const {
    std::lock_guard lock(mu_);
    return registrations_.count(session_id) > 0;
}

size_t HostState::registration_count() const {
    std::lock_guard lock(mu_);
    return registrations_.size();
}

// The containers and the byte total must be cleared together, since add_task finds its oldest task
// through task_order_ and would trip over ids left behind. Waking the waiters lets open polls find
// their registration gone and end as Unregistered.
void HostState::forget_registrations() {
    std::lock_guard lock(mu_);
    registrations_.clear();
    tasks_.clear();
    task_order_.clear();
    task_bytes_ = 0;
    task_ids_.clear();
    task_id_order_.clear();
    changed_.notify_all();
}

void HostState::subscribe(const std::string& session_id, const std::vector<Subscription>& events) {
    std::lock_guard lock(mu_);
    auto it = registrations_.find(session_id);
    if (it == registrations_.end())
        return;
    for (const Subscription& e : events) {
        // A new entry starts as std::nullopt, which already means all tracks, so added is needed
        // to tell it from an older unnarrowed one. Subscribing to A, then B, gives {A, B}; then
        // without a track, everything; a later C leaves it at everything.
        auto [sub, added] = it->second.subscribed.try_emplace(e.event_id);
        if (!e.track_id)
            sub->second.reset(); // every track from now on
        else if (added)
            sub->second = std::set<std::string>{*e.track_id};
        else if (sub->second)
            sub->second->insert(*e.track_id);
    }
}

void HostState::unsubscribe(const std::string& session_id,
                            const std::vector<std::string>& event_ids) {
    std::lock_guard lock(mu_);
    auto it = registrations_.find(session_id);
    if (it == registrations_.end())
        return;
    // Only future events stop; those already in the pending queue are still handed to polls.
    for (const std::string& id : event_ids)
        it->second.subscribed.erase(id);
}

std::string HostState::add_task(ptsl::Response outcome, int ms) {
    std::lock_guard lock(mu_);
    std::string id;
    do
        id = new_uuid();
    while (task_ids_.count(id));
    // The id goes in before the size is taken, because it counts towards the bytes that are
    // subtracted again on eviction.
    outcome.mutable_header()->set_task_id(id);
    task_bytes_ += outcome.ByteSizeLong();
    tasks_.emplace(id, Task{std::move(outcome), clock_ms_locked(), std::max(ms, 0)});
    task_order_.push_back(id);
    // The second condition spares the newest task, so an answer larger than the whole byte limit
    // can still be fetched. The oldest go first, whether or not they have been fetched or
    // finished.
    while (task_order_.size() > kMaxTasks ||
           (task_bytes_ > kMaxTaskBytes && task_order_.size() > 1)) {
        const auto oldest = tasks_.find(task_order_.front());
        task_bytes_ -= oldest->second.outcome.ByteSizeLong();
        tasks_.erase(oldest);
        task_order_.pop_front();
    }
    // Remembering the id separately lets look_up_task answer StaleTask once the task is evicted.
    // When the id itself falls out of this longer list, it counts as NotATask.
    task_ids_.insert(id);
    task_id_order_.push_back(id);
    if (task_id_order_.size() > kMaxTaskIds) {
        task_ids_.erase(task_id_order_.front());
        task_id_order_.pop_front();
    }
    return id;
}

TaskProgress HostState::progress_of_locked(const Task& t) const {
    const int64_t elapsed = clock_ms_locked() - t.began_ms;
    // Testing the end first means a task of 0 ms is finished at once and the division below never
    // sees zero. The stored answer decides between Failed and Completed.
    if (elapsed >= t.ms) {
        const bool failed = t.outcome.header().status() == ptsl::Failed;
        return TaskProgress{failed ? ptsl::Failed : ptsl::Completed, 100};
    }
    // Queued until the clock moves at all, then in progress.
    if (elapsed <= 0)
        return TaskProgress{ptsl::Queued, 0};
    // With ms = 2000 and 500 elapsed this gives 25. Elapsed is below ms here, so the result stays
    // under 100.
    return TaskProgress{ptsl::InProgress, int(elapsed * 100 / t.ms)};
}

std::optional<TaskProgress> HostState::task_progress(const std::string& task_id) const {
    std::lock_guard lock(mu_);
    const auto it = tasks_.find(task_id);
    if (it == tasks_.end())
        return std::nullopt;
    return progress_of_locked(it->second);
}

TaskLookup HostState::look_up_task(const std::string& task_id, ptsl::CommandId command) const {
    std::lock_guard lock(mu_);
    if (!task_ids_.count(task_id))
        return NotATask{};
    // An evicted task and one that belongs to another command get the same answer, so an outcome
    // goes only to the command that produced it.
    const auto it = tasks_.find(task_id);
    if (it == tasks_.end() || it->second.outcome.header().command() != command)
        return StaleTask{};
    const TaskProgress progress = progress_of_locked(it->second);
    if (progress.status == ptsl::Queued || progress.status == ptsl::InProgress)
        return progress;
    // Returns a copy and leaves the task in place, so fetching again gives the same outcome until
    // it is evicted.
    return it->second.outcome;
}

uint64_t HostState::begin_poll(const std::string& session_id) {
    std::lock_guard lock(mu_);
    auto it = registrations_.find(session_id);
    if (it == registrations_.end())
        return 0;
    // Poll numbers start at 1, which leaves 0 to mean an unknown registration. Storing the new
    // number and waking the waiters makes the older poll end as Replaced.
    it->second.poll = ++next_poll_;
    changed_.notify_all();
    return it->second.poll;
}

std::variant<Event, PollEnd> HostState::next_event(const std::string& session_id, uint64_t poll,
                                                   const std::function<bool()>& cancelled) {
    std::unique_lock lock(mu_);
    for (;;) {
        if (stopping_)
            return PollEnd::Stopping;
        // Looked up anew on every pass: the wait releases the lock, and the registration may be
        // erased meanwhile, which would leave an old reference dangling.
        auto it = registrations_.find(session_id);
        if (it == registrations_.end())
            return PollEnd::Unregistered;
        Registration& reg = it->second;
        if (reg.poll != poll)
            return PollEnd::Replaced;
        // Tested after the poll number, so a replaced poll cannot take an event meant for its
        // successor.
        if (!reg.pending.empty()) {
            Event e = std::move(reg.pending.front());
            reg.pending.pop_front();
            return e;
        }
        // Called with mu_ held, so the callback must not call methods of this object that lock it.
        if (cancelled())
            return PollEnd::Cancelled;
        changed_.wait_for(lock, kCancelCheck);
    }
}

void HostState::set_ptsl_version(PtslVersion v) {
    std::lock_guard lock(mu_);
    ptsl_version_ = v;
}

PtslVersion HostState::ptsl_version() const {
    std::lock_guard lock(mu_);
    return ptsl_version_;
}

// Restarts the ready delay from now; the delay itself is kept from run to run.
void HostState::set_started() {
    std::lock_guard lock(mu_);
    started_ = std::chrono::steady_clock::now();
}

void HostState::set_ready_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    ready_delay_ = bounded(delay);
}

bool HostState::ready() const {
    std::lock_guard lock(mu_);
    // Measured in real time, so advance_clock does not make the host ready sooner.
    return std::chrono::steady_clock::now() >= started_ + ready_delay_;
}

void HostState::set_busy(std::chrono::milliseconds length) {
    std::lock_guard lock(mu_);
    // Replaces any earlier end, even a later one: 10 s followed by 1 s leaves the host busy for 1
    // s.
    busy_until_ = std::chrono::steady_clock::now() + bounded(length);
}

std::chrono::milliseconds HostState::busy_remaining() const {
    std::lock_guard lock(mu_);
    const auto left = busy_until_ - std::chrono::steady_clock::now();
    // Rounded up, so that a host still busy never reads as 0.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds(0));
}

void HostState::set_hang(std::chrono::milliseconds length) {
    std::lock_guard lock(mu_);
    hang_ = bounded(length);
    // Waiting calls must recompute their end, or a shortened or cancelled hang would hold them for
    // the old length.
    changed_.notify_all();
}

std::chrono::milliseconds HostState::hang() const {
    std::lock_guard lock(mu_);
    return hang_;
}

bool HostState::wait_out_hang(std::chrono::steady_clock::time_point arrival) {
    std::unique_lock lock(mu_);
    for (;;) {
        // Tested before stopping_, so with no hang set a call goes on even while the host stops.
        if (hang_.count() == 0)
            return true;
        if (stopping_)
            return false;
        // Counted from the arrival and worked out again on each pass. If a 5 s hang is cut to 2 s,
        // a call that arrived 3 s ago is let go at once.
        const auto until = arrival + hang_;
        if (std::chrono::steady_clock::now() >= until)
            return true;
        changed_.wait_until(lock, until);
    }
}

void HostState::set_stopping(bool stopping) {
    std::lock_guard lock(mu_);
    // Stays set until called with false; while it is true, new polls and sleeps end at once as
    // well.
    stopping_ = stopping;
    changed_.notify_all();
}

bool HostState::sleep_unless_stopping(int ms) {
    std::unique_lock lock(mu_);
    // The predicate makes wake-ups meant for polls or hangs resume the wait for the time left.
    // wait_for answers true when stopping_ is set, so the negation gives true for a sleep that ran
    // its full length.
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

} // namespace standin
