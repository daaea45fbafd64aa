#include "tests/chaos/chaos_run.h"

#include "engine/background.h"
#include "engine/engine.h"
#include "engine/fit_keystroke.h"
#include "engine/reporter.h"
#include "engine/session_prefs.h"
#include "ptsl.pb.h"
#include "standin/commands.h"
#include "standin/host.h"
#include "standin/session_files.h"
#include "storage/marker_store.h"
#include "storage/snapshot_markers.h"
#include "tests/support/event_loop.h"
#include "tests/support/session_markers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace chaos {

namespace {

namespace fs = std::filesystem;
using engine::TrackRule;

// Longer than any run: a timer set to it fires only when the run fires it.
constexpr int LONG_AGO_MS = 24 * 3600 * 1000;
using ptlink::Json;

// ---------------------------------------------------------------- sessions

const char* const MAIN_SESSION = R"({
  "name": "Reel 1 Mix", "sample_rate": "SR_48000", "timecode_rate": "STCR_Fps24",
  "tracks": [
    {"name": "DX", "type": "TT_BasicFolder", "height": 40},
    {"name": "Dialog", "parent": "DX", "height": 120, "clips": [
      {"name": "d1", "start": 10000, "end": 20000}, {"name": "d2", "start": 100000, "end": 120000}]},
    {"name": "ADR", "parent": "DX", "height": 54,
     "clips": [{"name": "a1", "start": 30000, "end": 50000}]},
    {"name": "MX", "type": "TT_BasicFolder", "height": 90},
    {"name": "Music", "parent": "MX", "height": 160,
     "clips": [{"name": "m1", "start": 60000, "end": 150000}]},
    {"name": "FX", "height": 72, "clips": [{"name": "f1", "start": 5000, "end": 70000}]},
    {"name": "Foley", "height": 48, "clips": [{"name": "o1", "start": 110000, "end": 140000}]},
    {"name": "SCENES", "height": 30, "clips": [
      {"name": "Intro", "start": 0, "end": 48000}, {"name": "Chase", "start": 48000, "end": 96000},
      {"name": "End", "start": 96000, "end": 160000}]},
    {"name": "Verb", "type": "TT_Aux", "height": 200},
    {"name": "Old", "hidden": true, "height": 66,
     "clips": [{"name": "x1", "start": 10000, "end": 20000}]},
    {"name": "Temp", "height": 24}
  ]})";

// Shares no track name with the main session, and tracks added during a run get names from one
// counter. A name from one session that turns up in the other's state record therefore shows that
// the two were mixed up, which check() looks for.
const char* const OTHER_SESSION = R"({
  "name": "Reel 2 Stems", "sample_rate": "SR_48000", "timecode_rate": "STCR_Fps25",
  "tracks": [
    {"name": "Stem A", "height": 80, "clips": [{"name": "s1", "start": 0, "end": 50000}]},
    {"name": "Stem B", "height": 100, "clips": [{"name": "s2", "start": 40000, "end": 90000}]},
    {"name": "Stem Bus", "type": "TT_Aux", "height": 60},
    {"name": "Click", "height": 20, "hidden": true},
    {"name": "Notes", "height": 44, "clips": [{"name": "n1", "start": 70000, "end": 160000}]}
  ]})";

standin::Session make_session(const char* text) {
    standin::Session s = standin::session_from_json(nlohmann::json::parse(text));
    // Two window configurations for the steps.
    for (int i = 0; i < 2; ++i) {
        // Gives markers 20 "WC 1" and 21 "WC 2", with configuration indexes 1 and 2. The number is
        // both the key in the map and a field of the marker, so the two have to be set alike.
        standin::MemoryLocation m;
        m.number = 20 + i;
        m.name = "WC " + std::to_string(i + 1);
        m.time_properties = "TP_None";
        m.general.window_configuration = true;
        m.general.window_configuration_index = i + 1;
        m.general.window_configuration_name = "Config " + std::to_string(i + 1);
        s.memory_locations[m.number] = m;
    }
    standin::normalize(s);
    return s;
}

// A stored session's commands, answered from a copy: the engine's own
// store reader reads its records, whatever their layout.
class SessionReader final : public ptlink::PtslSender {
public:
    // Takes the session by value, so a command that changes something changes this copy and leaves
    // the host's session alone.
    explicit SessionReader(standin::Session s) : s_(std::move(s)) {}
    std::string send_command_text(const std::string& name,
                                  const std::optional<Json>& body) override {
        ptsl::CommandId id{};
        // A name that the protobuf enum does not know throws here, so it cannot pass for a store
        // without a record.
        if (!ptsl::CommandId_Parse(name, &id))
            throw ptlink::PtslError("unknown command " + name);
        // The body passes through text into the JSON type the host's command code takes. A command
        // without a body gets an empty object.
        const nlohmann::json in =
            body ? nlohmann::json::parse(body->dump()) : nlohmann::json::object();
        standin::Outcome out = standin::run_session_command(id, in, s_, false);
        // An outcome may carry its answer as ready text; that text then goes out in place of the
        // JSON body.
        if (out.wire_body)
            return *out.wire_body;
        return out.body.dump();
    }

private:
    std::optional<standin::Session> s_;
};

// No record and no damage means that nothing is stored. The flag tells this apart from a record
// that is there in part or cannot be read.
struct StoreRead {
    std::optional<Json> record;
    bool damaged = false;
};

StoreRead read_store(const standin::Session& s, const storage::MarkerStore& store) {
    SessionReader reader(s);
    StoreRead out;
    // The reader reports trouble through the callback; that it was called at all is what counts
    // here, and the message is dropped.
    out.record = storage::read_chunked(reader, store, [&](const QString&) { out.damaged = true; });
    return out;
}

// The loop does not stop at a hit, so of several markers with one name the last in the map's order
// is returned. The pointer leads into the session passed in, which has to outlive it; null means
// no such marker.
const standin::MemoryLocation* find_marker(const standin::Session& s, const std::string& name) {
    const standin::MemoryLocation* found = nullptr;
    for (const auto& [number, m] : s.memory_locations)
        if (m.name == name)
            found = &m;
    return found;
}

// ---------------------------------------------------------------- layouts

struct TrackState {
    std::string name;
    bool hidden = false;
    int height = 0;
    friend bool operator==(const TrackState&, const TrackState&) = default;
};
// By track id: a rename keeps the track.
using Layout = std::map<std::string, TrackState>;

// Keyed by id, so layouts taken before and after a rename can be compared track by track. The name
// is part of the state all the same, and a rename therefore makes two layouts unequal.
Layout layout_of(const standin::Session& s) {
    Layout out;
    for (const auto& t : s.tracks)
        out[t.id] = {t.name, t.hidden, t.height};
    return out;
}

// Gives " Old(h):66" for a hidden track of height 66. Tracks come in the order of their ids, not
// of the window.
std::string describe(const Layout& l) {
    std::string out;
    for (const auto& [id, t] : l)
        out += " " + t.name + (t.hidden ? "(h)" : "") + ":" + std::to_string(t.height);
    return out;
}

// The layout a panic marker holds, by id, as a recall would put it back.
bool panic_marker_is(const standin::MemoryLocation& m, const Layout& l) {
    // The sizes have to agree first. The loop below walks the layout's tracks, so a marker with
    // twelve tracks against a layout of eleven would otherwise pass although it holds one too
    // many. Names are not compared, as the marker keeps ids.
    if (!m.visibility || !m.heights || m.visibility->size() != l.size() ||
        m.heights->size() != l.size())
        return false;
    for (const auto& [id, t] : l) {
        const auto v = m.visibility->find(id);
        const auto h = m.heights->find(id);
        if (v == m.visibility->end() || h == m.heights->end() || v->second != t.hidden ||
            h->second != t.height)
            return false;
    }
    return true;
}

// Prints ids because a marker holds no names. A "?" stands where a track has a visibility but no
// height.
std::string describe_marker(const standin::MemoryLocation& m) {
    std::string out;
    if (m.visibility)
        for (const auto& [id, hidden] : *m.visibility)
            out += " " + id + (hidden ? "(h)" : "") + ":" +
                   (m.heights && m.heights->count(id) ? std::to_string(m.heights->at(id)) : "?");
    return out;
}

// ---------------------------------------------------------------- prefs

// The preferences as compared: rules other than the track type's own.
struct PrefsView {
    qint64 trim = engine::DEFAULT_TRIM_FRAMES;
    std::map<QString, QString> rules;
    QString guide;
    QStringList pages;
    std::map<QString, QStringList> track_pages;
    friend bool operator==(const PrefsView&, const PrefsView&) = default;
};

std::string describe(const PrefsView& p) {
    std::ostringstream out;
    out << "trim " << p.trim << " rules{";
    for (const auto& [n, r] : p.rules)
        out << n.toStdString() << "=" << r.toStdString() << " ";
    out << "} guide '" << p.guide.toStdString() << "' pages[" << p.pages.join(",").toStdString()
        << "] on{";
    for (const auto& [n, pages] : p.track_pages)
        out << n.toStdString() << ":" << pages.join("+").toStdString() << " ";
    out << "}";
    return out.str();
}

using Types = std::map<QString, QString>;

// Passes the length along, so the text does not have to end in a null character.
QString rule_name(TrackRule r) {
    return QString::fromUtf8(engine::rule_text(r).data(),
                             static_cast<qsizetype>(engine::rule_text(r).size()));
}

// `only`: the tracks compared; all when absent.
PrefsView view_of(const engine::SessionPrefs& p, const Types& types,
                  const std::optional<std::set<QString>>& only, bool with_trim = true) {
    PrefsView v;
    // The comparison with the preferences file leaves the trim out; a fixed zero on both sides
    // makes the field drop out of it.
    v.trim = with_trim ? p.crossfade_trim_frames : 0;
    for (const auto& [name, rule] : p.track_prefs) {
        if (only && !only->count(name))
            continue;
        const auto type = types.find(name);
        // A track whose type is not known counts as one of the default type.
        const QString t = type == types.end() ? engine::DEFAULT_TRACK_TYPE : type->second;
        // A rule equal to its type's default is left out. One side may write that rule down and
        // the other leave it away, and both mean the same, so they have to compare equal. Empty
        // page sets are skipped below for the same reason.
        if (rule != engine::type_default(t))
            v.rules[name] = rule_name(rule);
    }
    v.guide = p.scene_guide_track;
    v.pages = p.pages;
    for (auto it = p.track_pages.begin(); it != p.track_pages.end(); ++it) {
        if ((only && !only->count(it.key())) || it.value().isEmpty())
            continue;
        // A QSet has no fixed order, so the pages are sorted; otherwise equal sets could compare
        // as different lists.
        QStringList pages(it.value().begin(), it.value().end());
        pages.sort();
        v.track_pages[it.key()] = pages;
    }
    return v;
}

// Works on its own copy of the view. The trim, the guide and the list of pages do not belong to
// single tracks and stay as they are.
PrefsView restricted(PrefsView v, const std::set<QString>& names) {
    std::erase_if(v.rules, [&](const auto& r) { return !names.count(r.first); });
    std::erase_if(v.track_pages, [&](const auto& t) { return !names.count(t.first); });
    return v;
}

// What the user arranged, by track id.
struct PrefsModel {
    // A track without an entry in the rules has its type's default, and as_prefs() fills that in.
    // Keeping ids here means a rename needs no change in the model.
    qint64 trim = engine::DEFAULT_TRIM_FRAMES;
    std::map<std::string, TrackRule> rules;
    QString guide;
    QStringList pages;
    std::map<std::string, std::set<QString>> track_pages;
    friend bool operator==(const PrefsModel&, const PrefsModel&) = default;
};

// Turns ids into names as the session has them at the time of the call. After "ADR" became "ADR
// v", the same model gives the same rule under the new name. Entries for ids the session no longer
// has are dropped, since the loop walks the session's tracks.
engine::SessionPrefs as_prefs(const PrefsModel& m, const standin::Session& s) {
    engine::SessionPrefs p;
    p.crossfade_trim_frames = m.trim;
    for (const auto& t : s.tracks) {
        const QString name = QString::fromStdString(t.name);
        const auto rule = m.rules.find(t.id);
        p.track_prefs.emplace_back(name, rule == m.rules.end()
                                             ? engine::type_default(QString::fromStdString(t.type))
                                             : rule->second);
        const auto pages = m.track_pages.find(t.id);
        // Toggling the last page off leaves an empty set in the model; it is written as no entry.
        if (pages != m.track_pages.end() && !pages->second.empty())
            p.track_pages.insert(name, QSet<QString>(pages->second.begin(), pages->second.end()));
    }
    p.scene_guide_track = m.guide;
    p.pages = m.pages;
    return p;
}

std::set<QString> names_of(const standin::Session& s) {
    std::set<QString> out;
    for (const auto& t : s.tracks)
        out.insert(QString::fromStdString(t.name));
    return out;
}

// Takes the first match, so it relies on names being unique within a session. The rename step
// keeps to that by giving up when the new name is taken.
std::optional<std::string> id_of(const standin::Session& s, const QString& name) {
    for (const auto& t : s.tracks)
        if (t.name == name.toStdString())
            return t.id;
    return std::nullopt;
}

// ---------------------------------------------------------------- the model

enum class Period { None, Known, Unknown };

struct SessionModel {
    // The session as last saved, while another is open.
    standin::Session stored;
    // The path is what sets the main session and its copy apart, as both carry the same name.
    std::string file;
    PrefsModel prefs;
    // What a kill may fall back to: the preferences before the last edits.
    PrefsModel saved_prefs;
    std::optional<PrefsModel> kill_alternative;
    // When false, the next quiet tick takes over the preferences the engine shows in place of
    // comparing them.
    bool prefs_known = true;
    // An edit has been saved into the session's record...
    bool record_expected = false;
    // ...and nothing since made the record lag behind the tracks.
    bool record_must_match = false;
    // Views of the preferences over time. A record that is allowed to lag has to equal one of
    // them, so that it is at least something this session once had.
    std::vector<PrefsView> prefs_history;
    // Layouts the user arranged, any of which a panic marker may hold.
    std::vector<Layout> user_layouts;
    // A period is the time between the start of hiding and the return of the user's layout. Known
    // means the run saw the start and has the layout in `before`; Unknown means a period runs
    // whose starting layout was not seen, so its end is not compared.
    Period period = Period::None;
    Layout before;
    // The snapshot of the heights was deleted or a marker command went astray. Heights are then
    // left out of the comparison at the period's end, while visibility still has to be right.
    bool heights_tainted = false;
    // The record of the period was deleted by the user.
    bool orphaned = false;
    // A write that ended a period may not have landed.
    bool end_in_doubt = false;
    // Tracks created while a period ran. They are not in `before`, so the end of the period has to
    // leave them shown.
    std::set<std::string> added_ids;
    // Added tracks that the user hid or showed by hand. What they look like afterwards is the
    // user's choice and is not checked.
    std::set<std::string> touched_added;
    // Only grows: renamed and removed tracks stay in it, because a state record written earlier
    // may still name them.
    std::set<QString> names_ever;
};

// ---------------------------------------------------------------- services

class Reporter final : public engine::Reporter {
public:
    void log(const QString& message, engine::Level) override { lines.push_back(message); }
    void notify(const QString& title, const QString& message, engine::Level) override {
        lines.push_back(QStringLiteral("[%1] %2").arg(title, message));
    }
    void show_result(const QString&) override {}
    // Callers pass the number of lines there were when a step began, so a message from an earlier
    // step is not taken for an answer to this one. This works because lines are only appended.
    bool said_since(std::size_t from, const QString& part) const {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].contains(part))
                return true;
        return false;
    }
    std::vector<QString> lines;
};

class Busy final : public engine::BusyIndicator {
public:
    void show_busy() override {}
    void hide_busy() override {}
};

// Pro Tools fits the tracks it shows when the keystroke arrives.
class HostFit final : public engine::FitKeystroke {
public:
    explicit HostFit(standin::Host& host) : host_(host) {}
    bool post_fit_keystroke() override {
        // An exception from the host becomes the failure that the engine's interface knows, so it
        // does not travel up through the engine.
        try {
            host_.fit_to_window();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    bool ensure_permission() override { return true; }

private:
    standin::Host& host_;
};

// ---------------------------------------------------------------- steps

enum class Kind { Press, Edit, User, Fault, Host, Life, Tick };

struct Step {
    // The defaults allow a step to be returned as a short braced list, such as kind, "page-add"
    // and "Talk", with the rest empty or zero.
    Step(Kind k = Kind::Tick, std::string w = "tick", std::string a = {}, std::string a2 = {},
         int first = 0, int second = 0)
        : kind(k), what(std::move(w)), arg(std::move(a)), arg2(std::move(a2)), n(first), m(second) {
    }
    Kind kind;
    std::string what;
    std::string arg;
    std::string arg2;
    int n;
    int m;
    std::string line() const {
        std::string out = what;
        if (!arg.empty())
            out += " '" + arg + "'";
        if (!arg2.empty())
            out += " '" + arg2 + "'";
        // Both numbers are printed as soon as one is not zero, so resizing ADR to 120 reads:
        // resize 'ADR' 120 0.
        if (n || m)
            out += " " + std::to_string(n) + " " + std::to_string(m);
        return out;
    }
};

// A fault for the next step: from its k-th command, count commands.
struct Armed {
    // k counts from 1, over the commands of one step. A kill uses k but not count, since a dead
    // program sends nothing more.
    std::string mode; // busy, timeout, lost, delay, skip, error, kill
    int k = 1;
    int count = 1;
};

// go() catches this type alone, so any other exception leaves the run and reaches the caller of
// run_seed().
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The order of the members matters. The fit object holds a reference to the host and the engine
// holds references to reporter, busy indicator and fit, so each is declared after what it refers
// to and destroyed before it.
class Run {
public:
    // Random choices come from this one generator, so an added or removed draw changes the rest of
    // a seed's run. The standard distributions may also differ between library implementations, so
    // a seed is meant to be replayed with the same one.
    Run(std::uint64_t seed) : seed_(seed), rng_(seed), host_(make_session(MAIN_SESSION)) {}
    // The observer goes first: it uses members of this object, among them a mutex that is
    // destroyed before the host. The engine ends next, while the host is still there to answer it.
    ~Run() {
        if (observer_)
            host_.remove_observer(*observer_);
        engine_.reset();
    }

    RunResult go(int steps);

private:
    // --- plumbing
    template <class T> T pick(const std::vector<T>& from) {
        // Needs a list that is not empty, as size() - 1 would wrap around to a huge index; callers
        // test for that first.
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng_)];
    }
    // Both ends are included.
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    // A new generation begins with a kill, so the program started next gets the folder as it was
    // at the kill, not what the old one wrote while it was being destroyed.
    fs::path data_dir() const {
        return fs::path(temp_.path().toStdString()) / ("data" + std::to_string(data_gen_));
    }
    void start_engine();
    void settle(const char* what);
    void stop_timers();

    // --- the steps
    Step generate(int index);
    void perform(const Step& step);
    void press(const Step& step);
    void edit(const Step& step);
    void user(const Step& step);
    void host_event(const Step& step);
    void open(const std::string& key);
    void kill_now();
    void quit_now();
    void tick();

    // --- the model
    SessionModel* model() { return open_key_.empty() ? nullptr : &sessions_.at(open_key_); }
    bool engine_follows_open_session();
    void check(const Step& step);
    void check_prefs();
    void check_restored(const SessionModel& m, const Layout& now, const char* how);
    void remember_layout(SessionModel& m, const Layout& l);
    void remember_prefs(SessionModel& m);
    [[noreturn]] void fail(const std::string& what) { throw Failure(what); }
    // The commands sent in this step, as the host counts them for a fault:
    // the event stream's left out.
    std::vector<std::string> step_commands() const;
    // Those the armed fault hit.
    std::vector<std::string> faulted_commands() const;

    std::uint64_t seed_;
    std::mt19937_64 rng_;
    QTemporaryDir temp_;
    standin::Host host_;
    Reporter reporter_;
    Busy busy_;
    HostFit fit_{host_};
    std::unique_ptr<engine::Engine> engine_;
    // Counts the engines started. If it differs from pre_serial_, the step replaced the engine,
    // and its state before and after cannot be compared as one run.
    int engine_serial_ = 0;
    int data_gen_ = 0;

    std::map<std::string, SessionModel> sessions_;
    // The key into sessions_, or empty while Pro Tools has no session open.
    std::string open_key_;
    // Who last wrote each session name's entry of the preferences file.
    std::map<QString, std::string> file_owner_;
    // By track name, over the sessions together. Entries stay after a track is renamed or removed,
    // because older preferences that name it still have to be read against its type's default.
    Types types_;

    // Two stages: armed_ waits for the next step, and go() moves it to active_ when that step
    // starts. A fault therefore acts in exactly one step, and active_ stays set until check() has
    // judged that step.
    std::optional<Armed> armed_;
    std::optional<Armed> active_;
    std::optional<int> observer_;
    // Guards active_, which the host's observer reads while go() sets and clears it.
    std::mutex seen_mu_;
    std::atomic<bool> kill_copied_ = false;
    int new_tracks_ = 0;

    // Before the step.
    std::optional<Layout> pre_layout_;
    std::string pre_key_;
    bool pre_active_ = false;
    int pre_serial_ = 0;
    quint64 pre_generation_ = 0;
    std::size_t pre_reports_ = 0;
    std::optional<Json> pre_state_record_;
    bool pre_heights_ = false;
    // No fault was waiting when the step began. Preferences are compared on such steps only, as a
    // fault could have kept a save from landing.
    bool quiet_ = false;
    // What the program said and where the engine stands, after each step.
    const bool trace_ = qEnvironmentVariableIsSet("VR_CHAOS_TRACE");
    void trace(RunResult& result);
};

void Run::trace(RunResult& result) {
    std::string sent = "      $";
    // Shortens "CId_GetTrackList" to "GetTrackList". A name without an underscore stays whole,
    // because npos + 1 is zero.
    for (const auto& c : step_commands())
        sent += " " + c.substr(c.rfind('_') + 1);
    result.log.push_back(sent);
    for (std::size_t i = pre_reports_; i < reporter_.lines.size(); ++i)
        result.log.push_back("      > " + reporter_.lines[i].toStdString());
    const SessionModel* m = open_key_.empty() ? nullptr : &sessions_.at(open_key_);
    std::string state = "      = session '" + open_key_ + "' engine " +
                        (engine_->layers().active() ? "active" : "idle") + ", model period " +
                        (!m                           ? "-"
                         : m->period == Period::None  ? "none"
                         : m->period == Period::Known ? "known"
                                                      : "unknown");
    if (const auto s = host_.session())
        state += ", layout" + describe(layout_of(*s));
    result.log.push_back(state);
}

void Run::start_engine() {
    // Does nothing after a quit or a kill, when the folder is there already and its content is
    // what the new engine starts from.
    fs::create_directories(data_dir());
    engine_ = std::make_unique<engine::Engine>(engine::Engine::Environment{
        host_.address(), temp_.path().toStdString(), data_dir(), reporter_, busy_, fit_});
    ++engine_serial_;
    // The debounce fires when the run says time has passed.
    engine_->prefs().pref_save_timer().setInterval(LONG_AGO_MS);
    // Comes after the interval is set, so that a save scheduled while starting waits for the run
    // as well.
    engine_->start();
    settle("start");
}

// Time passes: the debounced save is due, and every timer that runs fires
// once, in the order of their periods: the real slots behind them.
void Run::tick() {
    QTimer& save = engine_->prefs().pref_save_timer();
    if (save.isActive()) {
        // Calling the signal by hand does not stop the timer. It is stopped first, so the save
        // counts as done unless a slot schedules another, and go() reads exactly this state to
        // learn whether edits are still unsaved.
        save.stop();
        QMetaObject::invokeMethod(&save, "timeout", Qt::DirectConnection);
    }
    // These are not stopped, as they go on running. Whether a timer is active is asked just before
    // its turn, so one that an earlier slot stopped is left out, and the direct connection makes
    // its slots finish before the next timer is looked at.
    for (QTimer* timer : {&engine_->link().connect_timer(), &engine_->link().session_name_timer(),
                          &engine_->track_monitor_timer(), &engine_->selection_timer(),
                          &engine_->autopilot().timer()})
        if (timer->isActive())
            QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

// Events handled and every action queued meanwhile ended; then the clock
// is the run's again.
void Run::settle(const char* what) {
    // Work that ends may queue more, so being idle once is not enough. In three rounds, a freshly
    // queued call has to come through and gate, fit and event subscription have to be at rest.
    // After 20 seconds in one round the step counts as hung and the run fails.
    for (int round = 0; round < 3; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            qApp, [&] { reached = true; }, Qt::QueuedConnection);
        // A page's fit is posted, and the session events are subscribed to,
        // on threads of their own.
        if (!testsupport::wait_until(
                [&] {
                    return reached && !engine_->gate().busy() &&
                           !engine_->layers().fit_in_flight() &&
                           !engine_->link().events_listener_starting();
                },
                20000))
            fail(std::string("the engine did not settle after ") + what);
    }
    // Actions may have started timers again with their real periods, so they are set back after
    // the last round.
    stop_timers();
}

// The timers that run keep running, but fire only when the run says time
// has passed, so that a seed replays the same.
void Run::stop_timers() {
    // Starting with the long interval keeps isActive() true, which tick() and go() rely on to tell
    // which timers would have fired. A timer that was stopped stays stopped.
    for (QTimer* timer : {&engine_->link().connect_timer(), &engine_->link().session_name_timer(),
                          &engine_->track_monitor_timer(), &engine_->selection_timer(),
                          &engine_->autopilot().timer(), &engine_->prefs().pref_save_timer()})
        if (timer->isActive())
            timer->start(LONG_AGO_MS);
}

// Having the session's name is not enough. Its preferences must have been applied and read as
// well, or an edit would go to rows that do not yet show this session. The model accepts edits and
// compares preferences only when this holds.
bool Run::engine_follows_open_session() {
    const auto s = host_.session();
    return s && engine_->link().has_session() &&
           engine_->link().current_session_name().toStdString() == s->name &&
           engine_->prefs().applied_session().toStdString() == s->name &&
           !engine_->prefs().unread();
}

// ---------------------------------------------------------------- generate

Step Run::generate(int index) {
    // The run opens with pages and a guide, so that every layer can go on.
    switch (index) {
    case 0:
        return {Kind::Edit, "page-add", "Talk"};
    case 1:
        return {Kind::Edit, "page-toggle", "Dialog", "Talk"};
    case 2:
        return {Kind::Edit, "page-add", "Score"};
    case 3:
        return {Kind::Edit, "page-toggle", "Music", "Score"};
    case 4:
        return {Kind::Edit, "guide", "SCENES"};
    default:
        break;
    }
    // One draw picks the kind: 32% presses, 12% edits, 13% changes in Pro Tools, 12% faults, 5%
    // host events, 3% quits or kills, the rest ticks. A band that does not apply passes its share
    // on. With no session open, 0.5 becomes a fault, or a host event if a fault is armed already.
    const double r = std::uniform_real_distribution<double>(0, 1)(rng_);
    const auto session = host_.session();
    std::vector<std::string> tracks;
    std::vector<std::string> plain; // neither folder nor guide
    if (session)
        for (const auto& t : session->tracks) {
            tracks.push_back(t.name);
            if (!standin::is_folder_type(t.type) && t.name != "SCENES")
                plain.push_back(t.name);
        }
    if (r < 0.32) {
        const std::vector<std::pair<const char*, int>> presses = {
            {"veilo", 20},    {"rendavo", 14},      {"panic", 9},     {"next-page", 12},
            {"prev-page", 5}, {"exit-page", 7},     {"autopilot", 8}, {"window-config", 5},
            {"inherit", 3},   {"move-selection", 6}};
        int total = 0;
        for (const auto& p : presses)
            total += p.second;
        // A weighted choice by subtraction. The weights add up to 89, and a draw of 30 becomes 10
        // after "veilo" and -4 after "rendavo", so the press is "rendavo".
        int at = between(1, total);
        std::string what;
        for (const auto& p : presses)
            if ((at -= p.second) <= 0) {
                what = p.first;
                break;
            }
        Step s{Kind::Press, what};
        if (what == "veilo" || what == "move-selection") {
            const int in = between(0, 150) * 1000;
            // One in ten selections is a bare cursor and one is 6000 samples long. In the main
            // session a frame is 48000 / 24 = 2000 samples, so that is three frames, too short for
            // a trim of 2 frames at both ends. The others are 10000 to 80000 samples long.
            const int shape = between(0, 9);
            const int out = shape == 0 ? in : shape == 1 ? in + 6000 : in + between(10, 80) * 1000;
            s.n = in;
            s.m = out;
        }
        // The sign is the direction: positive for the next configuration, negative for the
        // previous.
        if (what == "window-config")
            s.n = chance(0.5) ? 1 : -1;
        return s;
    }
    if (r < 0.44) {
        // Out of ten, four change a rule, one the trim, one adds a page, one deletes one, two
        // toggle a track's page and one sets the guide. Without tracks, the choices that need one
        // end up at the guide, with an empty name.
        const int which = between(0, 9);
        if (which <= 3 && !tracks.empty()) {
            static const std::vector<std::string> rules = {"normal", "never_hide", "always_hide"};
            return {Kind::Edit, "rule", pick(tracks), pick(rules)};
        }
        // The "x" is text that is not a number, so the engine's reading of such input is tried as
        // well.
        if (which == 4)
            return {Kind::Edit, "trim", pick(std::vector<std::string>{"0", "1", "2", "3", "x"})};
        if (which == 5)
            return {Kind::Edit, "page-add", pick(std::vector<std::string>{"Talk", "Score", "Fx"})};
        if (which == 6)
            return {Kind::Edit, "page-delete",
                    pick(std::vector<std::string>{"Talk", "Score", "Fx"})};
        if (which <= 8 && !tracks.empty())
            return {Kind::Edit, "page-toggle", pick(tracks),
                    pick(std::vector<std::string>{"Talk", "Score", "Fx"})};
        // Mostly the intended guide, but sometimes a track picked from the whole list, which may
        // be a folder or have no clips.
        return {Kind::Edit, "guide", chance(0.7) ? "SCENES" : (tracks.empty() ? "" : pick(tracks))};
    }
    if (r < 0.57 && session) {
        const int which = between(0, 11);
        if (which <= 2 && !tracks.empty())
            return {Kind::User, "hide-or-show", pick(tracks)};
        if (which <= 5 && !tracks.empty())
            return {Kind::User, "resize", pick(tracks), "", between(16, 220)};
        // The counter goes up for the whole run, so a new track cannot share its name with one
        // added earlier, in whichever session.
        if (which == 6)
            return {Kind::User, "add-track", "New " + std::to_string(++new_tracks_),
                    chance(0.3) ? "TT_Aux" : "TT_Audio"};
        if (which == 7 && !plain.empty())
            return {Kind::User, "rename", pick(plain)};
        // Asks for more than three, so at least three tracks that are neither folder nor guide
        // remain for later steps.
        if (which == 8 && plain.size() > 3)
            return {Kind::User, "remove", pick(plain)};
        // The remaining draws, and those whose condition failed above, delete one of the program's
        // own markers. Without one in the session, the step turns into a tick.
        std::vector<std::string> markers;
        for (const auto& [number, m] : session->memory_locations)
            if (m.name.rfind("_VRD", 0) == 0)
                markers.push_back(m.name);
        if (!markers.empty())
            return {Kind::User, "delete-marker", pick(markers)};
        return {Kind::Tick, "tick"};
    }
    if (r < 0.69 && !armed_) {
        static const std::vector<std::string> modes = {"busy",  "busy", "timeout", "lost",
                                                       "delay", "skip", "error",   "kill"};
        // "busy" stands twice in the list and is drawn twice as often as the others. The fault
        // hits command 1 to 12 of the next step; if that step sends fewer, a fault other than a
        // kill has no effect, as go() clears it afterwards.
        Step s{Kind::Fault, "fault", pick(modes)};
        s.n = between(1, 12);
        s.m = s.arg == "kill" ? 0 : between(1, 3);
        if (s.arg == "kill" && chance(0.3))
            s.n = 0; // between steps
        return s;
    }
    if (r < 0.74) {
        static const std::vector<std::string> events = {
            "restart", "forget-registrations", "close", "open-main", "open-other", "open-copy"};
        return {Kind::Host, pick(events)};
    }
    if (r < 0.77)
        return {Kind::Life, chance(0.5) ? "quit" : "kill"};
    return {Kind::Tick, "tick"};
}

// ---------------------------------------------------------------- perform

void Run::perform(const Step& step) {
    switch (step.kind) {
    case Kind::Press:
        press(step);
        break;
    case Kind::Edit:
        edit(step);
        break;
    case Kind::User:
        user(step);
        break;
    case Kind::Fault:
        if (step.arg == "kill" && step.n == 0)
            kill_now();
        else
            armed_ = Armed{step.arg, step.n, step.m};
        // No settle() here: arming sends nothing, and a kill has already settled in
        // start_engine().
        return;
    case Kind::Host:
        host_event(step);
        break;
    case Kind::Life:
        if (step.what == "quit")
            quit_now();
        else
            kill_now();
        return;
    case Kind::Tick:
        tick();
        break;
    }
    settle(step.what.c_str());
}

void Run::press(const Step& step) {
    engine::Engine& e = *engine_;
    const std::string& w = step.what;
    if (w == "veilo" || w == "move-selection") {
        // Without a session there is nothing to select in, but the press itself still goes to the
        // engine.
        if (host_.has_session())
            host_.set_selection(step.n, step.m);
        if (w == "veilo")
            e.run_veilo();
    } else if (w == "rendavo") {
        e.restore_tracks();
    } else if (w == "panic") {
        e.panic().panic();
    } else if (w == "next-page") {
        e.page_view().flip_next_page();
    } else if (w == "prev-page") {
        e.page_view().flip_prev_page();
    } else if (w == "exit-page") {
        e.page_view().exit_page_flip();
    } else if (w == "autopilot") {
        e.autopilot().toggle_autopilot();
    } else if (w == "window-config") {
        if (step.n > 0)
            e.window_configs().next_window_config();
        else
            e.window_configs().prev_window_config();
    } else if (w == "inherit") {
        SessionModel* m = model();
        const QString previous = e.link().previous_session_name();
        // Decides before the press whether it can take effect. If not, the button is pressed all
        // the same and the model stays as it is.
        const bool applies = m && engine_follows_open_session() && !previous.isEmpty() &&
                             e.prefs().can_inherit_from_previous();
        QHash<QString, TrackRule> rules;
        // Read before the press, since the press may rewrite the file the expected rules come
        // from. An empty result means there is nothing to inherit, and the model is left alone.
        if (applies)
            rules = engine::file_track_prefs(
                engine::load_prefs_file(e.prefs().prefs_path(), [](const QString&) {}), previous);
        e.prefs().inherit_prefs_from_previous();
        if (applies && !rules.isEmpty()) {
            // Every row the window shows takes the rule, or its type's.
            const standin::Session s = host_.session().value();
            // Walks the engine's rows and not the session's tracks, because a track the engine has
            // not listed yet gets no rule from this press.
            for (int i = 0; i < e.tracks().size(); ++i) {
                const auto& t = e.tracks().at(i);
                if (const auto id = id_of(s, t.name))
                    m->prefs.rules[*id] = rules.value(t.name, engine::type_default(t.type));
            }
            m->record_expected = m->record_must_match = true;
            file_owner_[QString::fromStdString(s.name)] = open_key_;
            remember_prefs(*m);
        }
    }
}

void Run::edit(const Step& step) {
    SessionModel* m = model();
    if (!m || !engine_follows_open_session())
        return; // the window shows no session's rows to edit
    engine::Engine& e = *engine_;
    const standin::Session s = host_.session().value();
    const QString arg = QString::fromStdString(step.arg);
    const QString arg2 = QString::fromStdString(step.arg2);
    bool changed = false;
    if (step.what == "rule") {
        const auto id = id_of(s, arg);
        // The engine's list can be behind Pro Tools, for instance just after a track was added. A
        // track without a row has nothing to click.
        if (!id || !e.tracks().contains(arg))
            return;
        // Can be dereferenced unchecked, because generate() picks the text from the three rule
        // names.
        const TrackRule rule = *engine::rule_from_text(step.arg2);
        // A choice that changes nothing must not count as an edit, or the run would expect a
        // record that the engine had no reason to write. The trim below is handled alike.
        if (e.tracks().rule(arg) == rule)
            return;
        e.tracks().set_rule(arg, rule);
        m->prefs.rules[*id] = rule;
        changed = true;
    } else if (step.what == "trim") {
        if (e.veilo().trim_frames() == arg)
            return;
        e.veilo().set_trim_frames(arg);
        // The model reads the text with the engine's own function, so "x" becomes the same number
        // on both sides.
        m->prefs.trim = engine::trim_frames_from_text(arg);
        changed = true;
    } else if (step.what == "page-add") {
        // A refused page leaves the model as it is; the engine's answer decides.
        if (e.pages().add_page(arg)) {
            m->prefs.pages.append(arg);
            changed = true;
        }
    } else if (step.what == "page-delete") {
        if (!e.tracks().pages().contains(arg))
            return;
        e.pages().delete_page(arg);
        m->prefs.pages.removeAll(arg);
        // Deleting a page takes it off the tracks as well. Adding it again later then starts with
        // no track on it.
        for (auto& [id, pages] : m->prefs.track_pages)
            pages.erase(arg);
        changed = true;
    } else if (step.what == "page-toggle") {
        const auto id = id_of(s, arg);
        if (!id || !e.tracks().contains(arg) || !e.tracks().pages().contains(arg2))
            return;
        e.pages().toggle_page({arg}, arg2);
        auto& pages = m->prefs.track_pages[*id];
        // erase() returns zero when the track was not on the page, and then it is put there: the
        // same toggle as in the engine.
        if (!pages.erase(arg2))
            pages.insert(arg2);
        changed = true;
    } else if (step.what == "guide") {
        e.autopilot().on_scene_guide_selected(arg);
        // The outcome is read from the engine after it has come to rest, because it decides by
        // itself whether the chosen track becomes the guide.
        settle("guide");
        // What the window shows now is what the user chose.
        if (m->prefs.guide != e.tracks().scene_guide()) {
            m->prefs.guide = e.tracks().scene_guide();
            changed = true;
        }
    }
    if (changed) {
        // From here on the record in the session has to exist and to match. The entry in the
        // preferences file belongs to this session, even if another version of the same name wrote
        // it before. Both are compared on a later quiet tick, after the delayed save.
        m->record_expected = m->record_must_match = true;
        file_owner_[QString::fromStdString(s.name)] = open_key_;
        remember_prefs(*m);
    }
}

void Run::user(const Step& step) {
    SessionModel* m = model();
    if (!m || !host_.has_session())
        return;
    const standin::Session s = host_.session().value();
    const auto id = id_of(s, QString::fromStdString(step.arg));
    const bool in_period = m->period != Period::None;
    if (step.what == "hide-or-show" && id) {
        // The change goes straight into the host's session, as if made in Pro Tools, and the
        // engine finds out when it next looks.
        host_.with_session([&](standin::Session& x) {
            for (auto& t : x.tracks)
                if (t.id == *id)
                    t.hidden = !t.hidden;
        });
        // The user decided about this track, so the end of the period may leave it hidden.
        if (in_period && m->added_ids.count(*id))
            m->touched_added.insert(*id);
    } else if (step.what == "resize" && id) {
        host_.with_session([&](standin::Session& x) {
            for (auto& t : x.tracks)
                if (t.id == *id)
                    t.height = step.n;
        });
    } else if (step.what == "add-track") {
        standin::Track t;
        t.name = step.arg;
        t.type = step.arg2;
        types_[QString::fromStdString(t.name)] = QString::fromStdString(t.type);
        host_.add_track(t);
        m->names_ever.insert(QString::fromStdString(t.name));
        // The host assigns the id, so it can be looked up only once the track is in the session.
        if (in_period)
            if (const auto added = id_of(host_.session().value(), QString::fromStdString(t.name)))
                m->added_ids.insert(*added);
    } else if (step.what == "rename" && id) {
        const std::string to = step.arg + " v";
        // Names have to stay unique, or id_of() and the engine's rows could mean different tracks.
        if (id_of(s, QString::fromStdString(to)))
            return;
        host_.rename_track(step.arg, to);
        types_[QString::fromStdString(to)] = types_[QString::fromStdString(step.arg)];
        m->names_ever.insert(QString::fromStdString(to));
        // The rule and the pages follow the track; the record lags.
        m->record_must_match = false;
        remember_prefs(*m);
    } else if (step.what == "remove" && id) {
        // The model forgets the rule and the pages with the track. Its state in `before` can stay,
        // since check_restored() skips tracks that are gone.
        host_.remove_track(step.arg);
        m->prefs.rules.erase(*id);
        m->prefs.track_pages.erase(*id);
    } else if (step.what == "delete-marker") {
        host_.with_session([&](standin::Session& x) {
            // Removes one marker and leaves the loop at once, as erasing makes the iterator
            // invalid.
            for (auto it = x.memory_locations.begin(); it != x.memory_locations.end(); ++it)
                if (it->second.name == step.arg) {
                    x.memory_locations.erase(it);
                    break;
                }
        });
        const std::string& name = step.arg;
        // What the loss means depends on the marker. Without a preference record, none is expected
        // until the next edit; without the heights, these are no longer compared. Losing the panic
        // marker changes no expectation, and with another marker gone the period may end without
        // its layout being compared.
        if (name.rfind("_VRD_PREF", 0) == 0) {
            m->record_expected = m->record_must_match = false;
        } else if (name == storage::HEIGHTS_MARKER) {
            m->heights_tainted = true;
        } else if (name != storage::PANIC_MARKER) {
            m->orphaned = true; // the period's record is damaged or gone
        }
    }
}

void Run::open(const std::string& key) {
    // The host's session is the current one, so it is saved into the model before it is replaced.
    // This also makes opening the session that is open already work: `next` below then refers to
    // the state just saved.
    if (!open_key_.empty()) {
        SessionModel& left = sessions_.at(open_key_);
        left.stored = host_.session().value();
        // The engine keeps the left session's preferences in the file.
        if (engine_follows_open_session() && left.prefs_known)
            file_owner_[QString::fromStdString(left.stored.name)] = open_key_;
    }
    SessionModel& next = sessions_.at(key);
    host_.open_session(next.stored, next.file);
    open_key_ = key;
}

void Run::host_event(const Step& step) {
    const std::string& w = step.what;
    // A program listening hears of an opening on its own thread: the run
    // goes on once it has.
    const bool listening = engine_->link().events_listened();
    // Read before the event, so that the wait at the end looks for one more than were heard until
    // now.
    const quint64 heard = engine_->link().events_heard();
    if (w == "restart") {
        host_.restart();
    } else if (w == "forget-registrations") {
        host_.forget_registrations();
    } else if (w == "close") {
        if (open_key_.empty())
            return;
        SessionModel& left = sessions_.at(open_key_);
        left.stored = host_.session().value();
        if (engine_follows_open_session() && left.prefs_known)
            file_owner_[QString::fromStdString(left.stored.name)] = open_key_;
        host_.close_session();
        open_key_.clear();
    } else if (w == "open-main") {
        open("main");
    } else if (w == "open-other") {
        // Made when first opened. Later openings continue with the state in which it was left,
        // markers included.
        if (!sessions_.count("other")) {
            SessionModel m;
            m.stored = make_session(OTHER_SESSION);
            m.file = (fs::path(temp_.path().toStdString()) / "other" / (m.stored.name + ".ptx"))
                         .string();
            fs::create_directories(fs::path(m.file).parent_path());
            for (const auto& t : m.stored.tracks) {
                types_[QString::fromStdString(t.name)] = QString::fromStdString(t.type);
                m.names_ever.insert(QString::fromStdString(t.name));
            }
            // The layout as found counts as the user's. The list must not be empty either, since
            // check() prints its last entry when it fails.
            m.user_layouts.push_back(layout_of(m.stored));
            m.saved_prefs = m.prefs;
            remember_prefs(m);
            sessions_["other"] = std::move(m);
        }
        open("other");
    } else if (w == "open-copy") {
        // "Save As" a second version beside the first, opened under the
        // same name.
        if (!sessions_.count("copy")) {
            // While a session is open, its stored state is as old as its opening, so it is brought
            // up to date before the copy is made.
            if (open_key_ == "main")
                sessions_.at("main").stored = host_.session().value();
            // Copies the whole model, a running period and its starting layout included, because
            // the copied session holds the markers of that period too.
            SessionModel m = sessions_.at("main");
            // Saved as it stands in Pro Tools: an edit the program had not
            // written into it yet is the first version's only, and the run
            // takes the copy's preferences as the user finds them.
            if (!(m.prefs == m.saved_prefs))
                m.prefs_known = false;
            // The same file name in another folder: the session's name stays, the path differs.
            m.file =
                (fs::path(temp_.path().toStdString()) / "copy" / (m.stored.name + ".ptx")).string();
            fs::create_directories(fs::path(m.file).parent_path());
            sessions_["copy"] = std::move(m);
        }
        open("copy");
    }
    // Gives the engine up to two seconds to hear of the opening. The run goes on either way, as
    // settle() follows and the session's name is also looked up by a timer.
    if (listening && w.rfind("open-", 0) == 0)
        testsupport::wait_until([&] { return engine_->link().events_heard() > heard; }, 2000);
}

// The program dies: its data folder as it was then goes to the next run,
// and nothing it sends from then on reaches Pro Tools.
void Run::kill_now() {
    // The copy exists already if the observer took it at the chosen command. Otherwise this is a
    // kill between steps, or the step sent too few commands, and the folder is copied as it is
    // now.
    if (!kill_copied_) {
        fs::copy(data_dir(), fs::path(data_dir()).concat("_killed"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Must be in place before the engine is destroyed: a live engine may send commands on its way
    // out, and a killed program cannot. The fault is cleared once the engine is gone, so the next
    // one connects normally.
    host_.add_fault_at(1, standin::FaultMode::Error, 1'000'000, 0, ptsl::SDK_SessionIdParseError);
    engine_.reset();
    host_.clear_faults();
    // For example, data0 was copied to data0_killed and now becomes data1. What the old engine
    // wrote to data0 while it was being destroyed is left behind there.
    const fs::path killed = fs::path(data_dir()).concat("_killed");
    ++data_gen_;
    fs::rename(killed, data_dir());
    // Until the step ends: the new run's own commands are no kill point.
    if (SessionModel* m = model()) {
        // An edit of the last moment may be lost; after two kills with no
        // look between, the run no longer knows which.
        if (m->kill_alternative)
            m->prefs_known = false;
        else if (!(m->prefs == m->saved_prefs))
            m->kill_alternative = m->saved_prefs;
        // A save cut off before its record's first write leaves none.
        if (const auto s = host_.session(); s && !read_store(*s, storage::PREF_STORE).record)
            m->record_expected = m->record_must_match = false;
    }
    start_engine();
}

void Run::quit_now() {
    // An orderly end: the engine may finish its work, and the next one starts in the same data
    // folder. Ending has to take no longer than ten seconds, also when the host is failing.
    QElapsedTimer clock;
    clock.start();
    engine_.reset();
    if (clock.elapsed() > 10000)
        fail("quitting took " + std::to_string(clock.elapsed()) + " ms");
    start_engine();
}

// ---------------------------------------------------------------- checks

std::vector<std::string> Run::step_commands() const {
    return testsupport::session_commands(host_);
}

std::vector<std::string> Run::faulted_commands() const {
    std::vector<std::string> out;
    if (!active_)
        return out;
    const auto sent = step_commands();
    // With k = 3 and count = 2 the commands at index 2 and 3 were hit. For a kill it is the k-th
    // and whatever followed it. The list ends with what was really sent, so a fault beyond it
    // gives an empty result.
    for (int i = active_->k - 1; i >= 0 && i < int(sent.size()) &&
                                 (active_->mode == "kill" || i < active_->k - 1 + active_->count);
         ++i)
        out.push_back(sent[std::size_t(i)]);
    return out;
}

void Run::remember_layout(SessionModel& m, const Layout& l) {
    // Skips a layout equal to the last one only. An older equal one may be in the list twice,
    // which does no harm to a search through it.
    if (m.user_layouts.empty() || !(m.user_layouts.back() == l))
        m.user_layouts.push_back(l);
}

void Run::remember_prefs(SessionModel& m) {
    // Names come from the live session if this model is the open one, and from the stored state
    // otherwise, as when a session is being set up and is not in the map yet.
    const standin::Session s =
        open_key_.empty() || &m != model() ? m.stored : host_.session().value();
    m.prefs_history.push_back(view_of(as_prefs(m.prefs, s), types_, std::nullopt));
}

void Run::check_restored(const SessionModel& m, const Layout& now, const char* how) {
    std::string wrong;
    for (const auto& [id, was] : m.before) {
        const auto it = now.find(id);
        // A track removed during the period cannot be brought back and is not missed.
        if (it == now.end())
            continue;
        // Visibility is judged first and a height only where it is right, so one track gives one
        // complaint.
        if (it->second.hidden != was.hidden)
            wrong += " " + it->second.name + (it->second.hidden ? " hidden" : " shown");
        else if (!m.heights_tainted && it->second.height != was.height)
            wrong += " " + it->second.name + " height " + std::to_string(it->second.height) +
                     " (was " + std::to_string(was.height) + ")";
    }
    // Tracks outside the old layout have to be shown in the end, provided they were added during
    // the period and the user did not hide or show them.
    for (const auto& [id, t] : now)
        if (!m.before.count(id) && m.added_ids.count(id) && !m.touched_added.count(id) && t.hidden)
            wrong += " " + t.name + " (added meanwhile) hidden";
    if (!wrong.empty())
        fail(std::string(how) + " did not bring back the layout from before the period:" + wrong +
             "\n    before:" + describe(m.before) + "\n    now:   " + describe(now));
}

void Run::check(const Step& step) {
    SessionModel* m = model();
    const auto session = host_.session();
    if (!m || !session)
        return;
    const Layout now = layout_of(*session);
    // True if engine, session generation and open session are the ones the step started with. Only
    // then can a difference be put down to the step itself.
    const bool same_run = pre_serial_ == engine_serial_ &&
                          pre_generation_ == engine_->link().session_generation() &&
                          pre_key_ == open_key_;
    const bool follows = engine_follows_open_session();
    const bool active = engine_->layers().active();
    bool step_doubtful = false;
    {
        const auto faulted = faulted_commands();
        // A step is doubtful when a fault leaves open whether a change landed: skipped, timed out,
        // lost or cut off by a kill. A timeout on CId_SetTrackHiddenState counts, one on
        // CId_GetTrackList does not, as the four reads named here change nothing. Plain errors,
        // busy answers and delays do not count either.
        for (const auto& c : faulted)
            step_doubtful |= active_ &&
                             (active_->mode == "skip" || active_->mode == "timeout" ||
                              active_->mode == "lost" || active_->mode == "kill") &&
                             c != "CId_GetTrackList" && c != "CId_GetMemoryLocations" &&
                             c != "CId_GetSessionName" && c != "CId_GetTimelineSelection";
        if (active_ && (active_->mode == "skip" || active_->mode == "lost"))
            for (const auto& c : faulted)
                if (c.find("MemoryLocation") != std::string::npos) {
                    if (m->period != Period::None)
                        m->heights_tainted = true;
                    // A record write Pro Tools claimed and did not do: the
                    // record may lag until the next edit.
                    m->record_expected = m->record_must_match = false;
                }
    }

    // A step refused as busy changes nothing.
    if (step.kind == Kind::Press && active_ && active_->mode == "busy" && same_run &&
        reporter_.said_since(pre_reports_, engine::HOST_BUSY) && pre_layout_) {
        // Compares what a refused press could have touched: the layout, the state record, whether
        // a period runs, and the heights snapshot. The differences are collected, so one failure
        // shows them together.
        const auto record = read_store(*session, storage::STATE_STORE).record;
        std::string changed;
        if (!(now == *pre_layout_))
            changed += "\n    layout before:" + describe(*pre_layout_) +
                       "\n    layout after: " + describe(now);
        if (record != pre_state_record_)
            changed += "\n    the state record changed";
        if (pre_active_ != active)
            changed += active ? "\n    a period began" : "\n    the period ended";
        // A snapshot taken before the refusal goes once Pro Tools answers.
        const bool heights = find_marker(*session, storage::HEIGHTS_MARKER) != nullptr;
        if (pre_heights_ != heights && !(heights && engine_->layers().clear_pending()))
            changed += "\n    the heights snapshot came or went";
        if (!changed.empty())
            fail("a press refused as busy changed something:" + changed);
    }

    // What the user does in Pro Tools while no period runs is the user's.
    if (step.kind == Kind::User && m->period == Period::None && !active)
        remember_layout(*m, now);
    // The engine's layers are this session's while it names this session,
    // also while the link is down.
    const bool names_it = engine_->link().current_session_name().toStdString() == session->name;
    if (names_it) {
        // The model has no period but the engine may have one. A press in this step explains it.
        // If another session was opened and the engine carries on as before, it missed the
        // opening. If the session was entered anew, the period should have been over, unless its
        // ending was in doubt. What remains is a period of unknown start.
        if (m->period == Period::None) {
            if (active) {
                // Begun in this step, also by a program killed in the middle
                // of it and started again.
                const bool begun_now = step.kind == Kind::Press && pre_layout_ && !pre_active_ &&
                                       pre_key_ == open_key_ &&
                                       (same_run || pre_serial_ != engine_serial_);
                if (begun_now) {
                    // The layout from before the press is what the end of this period has to bring
                    // back. The notes about the previous period are cleared with it.
                    m->period = Period::Known;
                    m->before = *pre_layout_;
                    m->heights_tainted = false;
                    m->orphaned = false;
                    m->added_ids.clear();
                    m->touched_added.clear();
                } else if (!same_run && pre_key_ != open_key_ && pre_serial_ == engine_serial_ &&
                           pre_generation_ == engine_->link().session_generation()) {
                    fail("another session was opened and the engine did not enter it: it "
                         "still holds the period of '" +
                         pre_key_ + "'");
                } else if (!same_run && !m->end_in_doubt) {
                    fail("a period that had ended was taken up again on entering the session");
                } else {
                    m->period = Period::Unknown;
                }
                m->end_in_doubt = false;
            } else if (step.kind == Kind::Press) {
                // A press that leaves the engine idle ends in a layout that a panic marker may
                // hold from now on.
                remember_layout(*m, now);
            }
        } else if (!active && !engine_->layers().state_unread()) {
            // The period ended: by Rendavo, Panic, leaving Page View, or a
            // start that judged its record stale. A record not read yet
            // ends nothing.
            if (m->period == Period::Known && !m->orphaned && !step_doubtful &&
                step.kind != Kind::User)
                check_restored(*m, now, step.line().c_str());
            // Set also where the comparison was skipped. If the ending write may not have landed,
            // the doubt is noted, so a period taken up again later is accepted once.
            m->period = Period::None;
            m->end_in_doubt = step_doubtful;
            remember_layout(*m, now);
        }
    }

    // The safety net holds a layout the user arranged.
    if (const auto* panic = find_marker(*session, storage::PANIC_MARKER)) {
        // An older layout is accepted as well, since the marker may have been written some steps
        // ago. A layout made by hiding tracks for the program's own purposes is not in the list
        // and fails here.
        bool known = false;
        for (const Layout& l : m->user_layouts)
            known |= panic_marker_is(*panic, l);
        if (!known)
            fail("the panic baseline holds a layout the user never arranged:" +
                 describe_marker(*panic) +
                 "\n    layouts the user arranged, last:" + describe(m->user_layouts.back()));
    }

    // The state record names only this session's tracks.
    const StoreRead state = read_store(*session, storage::STATE_STORE);
    // The names are compared with those the session ever had, not with the present ones, because a
    // track may have been renamed or removed since the record was written.
    if (state.record && state.record->is_object() && state.record->contains("baseline_tracks"))
        for (const auto& name : state.record->at("baseline_tracks"))
            if (name.is_string() &&
                !m->names_ever.count(QString::fromStdString(name.get<std::string>())))
                fail("the state record names '" + name.get<std::string>() +
                     "', a track this session never had");

    // A tick has just fired the delayed save, and no fault could have stopped it. This is when
    // window, session record and file should agree.
    if (step.kind == Kind::Tick && quiet_ && follows)
        check_prefs();
}

void Run::check_prefs() {
    SessionModel& m = *model();
    const standin::Session s = host_.session().value();
    const std::set<QString> names = names_of(s);
    const engine::SessionPrefs engine_prefs = engine_->prefs().current_prefs();
    // Limited to tracks that exist now; what the engine still keeps for others is not compared.
    const PrefsView shown = view_of(engine_prefs, types_, names);
    // After two kills, or in a copy made with an unsaved edit, the run cannot tell what to expect.
    // What the engine shows becomes the new model, by id, and names without a track are dropped.
    // The next quiet tick compares again.
    if (!m.prefs_known) {
        // Taken as the user finds them.
        m.prefs = {};
        m.prefs.trim = engine_prefs.crossfade_trim_frames;
        m.prefs.guide = engine_prefs.scene_guide_track;
        m.prefs.pages = engine_prefs.pages;
        for (const auto& [name, rule] : engine_prefs.track_prefs)
            if (const auto id = id_of(s, name))
                m.prefs.rules[*id] = rule;
        for (auto it = engine_prefs.track_pages.begin(); it != engine_prefs.track_pages.end(); ++it)
            if (const auto id = id_of(s, it.key()))
                m.prefs.track_pages[*id] = std::set<QString>(it.value().begin(), it.value().end());
        m.prefs_known = true;
        m.saved_prefs = m.prefs;
        remember_prefs(m);
        return;
    }
    PrefsView expected = view_of(as_prefs(m.prefs, s), types_, names);
    // After a kill two states are right: with the last edits or without them. Whichever is shown
    // becomes the model.
    if (!(shown == expected) && m.kill_alternative) {
        const PrefsView alternative = view_of(as_prefs(*m.kill_alternative, s), types_, names);
        if (shown == alternative) {
            // The last edits died with the program, and with them perhaps
            // the session's first record.
            m.prefs = *m.kill_alternative;
            expected = alternative;
            m.record_expected = m.record_must_match = false;
        }
    }
    // The question is settled by this one look. From now on just one state is right, until another
    // kill.
    m.kill_alternative.reset();
    if (!(shown == expected))
        fail("the preferences the window shows are not the user's:\n    shown:    " +
             describe(shown) + "\n    expected: " + describe(expected));

    const StoreRead record = read_store(s, storage::PREF_STORE);
    if (record.damaged)
        fail("the preference record in the session does not read back");
    if (record.record) {
        const engine::SessionPrefs stored = engine::prefs_from_record(*record.record);
        // Exact when nothing has happened since the last edit that lets the record lag. After a
        // rename, for instance, the record may still hold the old name, and then it is enough that
        // it equals an earlier state, limited to the tracks there now.
        if (m.record_must_match) {
            const PrefsView in_session = view_of(stored, types_, names);
            if (!(in_session == expected))
                fail("the preference record in the session is not the user's:\n    record:   " +
                     describe(in_session) + "\n    expected: " + describe(expected));
        } else {
            // Tracks gone since may keep their entries either side.
            const PrefsView raw = restricted(view_of(stored, types_, std::nullopt), names);
            if (std::none_of(m.prefs_history.begin(), m.prefs_history.end(),
                             [&](const PrefsView& v) { return restricted(v, names) == raw; }))
                fail("the preference record in the session was never this session's:\n    "
                     "record: " +
                     describe(raw));
        }
    } else if (m.record_expected) {
        fail("the session has no preference record after the user's edits");
    }

    const QString name = QString::fromStdString(s.name);
    // The entry is compared only if this session wrote it last, since a version of the same name
    // may have overwritten it. A name without an owner gives an empty string, which is not the key
    // of an open session.
    if (file_owner_[name] == open_key_ && m.record_must_match) {
        const Json file =
            engine::load_prefs_file(engine_->prefs().prefs_path(), [](const QString&) {});
        const auto entry = engine::prefs_from_file(file, name);
        const PrefsView expected_file = view_of(as_prefs(m.prefs, s), types_, names, false);
        // A missing entry counts as an empty one. That passes if the user arranged nothing, and
        // fails as soon as there is a rule, a guide or a page.
        const PrefsView in_file =
            entry ? view_of(*entry, types_, names, false) : PrefsView{0, {}, {}, {}, {}};
        if (!(in_file == expected_file))
            fail("the preferences file's entry for '" + s.name +
                 "' is not the user's:\n    file:     " + describe(in_file) +
                 "\n    expected: " + describe(expected_file));
    }
}

// ---------------------------------------------------------------- the run

RunResult Run::go(int steps) {
    RunResult result;
    {
        SessionModel main;
        main.stored = host_.session().value();
        main.file =
            (fs::path(temp_.path().toStdString()) / "main" / (main.stored.name + ".ptx")).string();
        fs::create_directories(fs::path(main.file).parent_path());
        for (const auto& t : main.stored.tracks) {
            types_[QString::fromStdString(t.name)] = QString::fromStdString(t.type);
            main.names_ever.insert(QString::fromStdString(t.name));
        }
        main.user_layouts.push_back(layout_of(main.stored));
        sessions_["main"] = std::move(main);
        // Set before remember_prefs(), which asks whether the model passed in is the open one.
        open_key_ = "main";
        remember_prefs(sessions_.at("main"));
    }
    host_.set_edit_window_height(900);
    host_.start();
    // The main session from its file, as the copy is opened from its own.
    host_.open_session(sessions_.at("main").stored, sessions_.at("main").file);

    // The kill point: the k-th command of the step, as the host counts it.
    observer_ = host_.add_observer([this] {
        // Copies the data folder when the k-th command has come in, so the next program finds it
        // as it was then and without later writes. The flag keeps further commands of the step
        // from copying again.
        std::lock_guard lock(seen_mu_);
        if (!active_ || active_->mode != "kill" || kill_copied_)
            return;
        if (int(step_commands().size()) >= active_->k) {
            fs::copy(data_dir(), fs::path(data_dir()).concat("_killed"),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            kill_copied_ = true;
        }
    });

    int index = 0;
    std::string step_line;
    try {
        start_engine();
        for (; index < steps; ++index) {
            const Step step = generate(index);
            step_line = std::to_string(index) + " " + step.line();
            result.log.push_back(step_line);

            // What the step starts from.
            const auto session = host_.session();
            // Taken before the fault goes live and before anything is sent, so check() can tell
            // what this step changed.
            pre_layout_ = session ? std::optional(layout_of(*session)) : std::nullopt;
            pre_key_ = open_key_;
            pre_active_ = engine_->layers().active();
            pre_serial_ = engine_serial_;
            pre_generation_ = engine_->link().session_generation();
            pre_reports_ = reporter_.lines.size();
            pre_state_record_ =
                session ? read_store(*session, storage::STATE_STORE).record : std::nullopt;
            pre_heights_ = session && find_marker(*session, storage::HEIGHTS_MARKER);
            quiet_ = !armed_;

            // The faults armed by the step before act in this one.
            host_.clear_commands();
            // Reset before active_ is set, as the observer looks at both.
            kill_copied_ = false;
            {
                std::lock_guard lock(seen_mu_);
                // A fault step has no fault acting in it; what it arms is for the step after it.
                active_ = step.kind == Kind::Fault ? std::nullopt : armed_;
            }
            if (step.kind != Kind::Fault && armed_) {
                const Armed& a = *armed_;
                using standin::FaultMode;
                if (a.mode == "busy")
                    host_.add_fault_at(a.k, FaultMode::Error, a.count, 0, ptsl::PT_HostIsBusy);
                else if (a.mode == "timeout")
                    host_.add_fault_at(a.k, FaultMode::Timeout, a.count);
                else if (a.mode == "lost") {
                    // Two faults on the same commands: the engine gets no answer, and the command
                    // is not carried out either.
                    host_.add_fault_at(a.k, FaultMode::Timeout, a.count);
                    host_.add_fault_at(a.k, FaultMode::Skip, a.count);
                } else if (a.mode == "delay")
                    host_.add_fault_at(a.k, FaultMode::Delay, a.count, 20);
                else if (a.mode == "skip")
                    host_.add_fault_at(a.k, FaultMode::Skip, a.count);
                else if (a.mode == "error")
                    host_.add_fault_at(a.k, FaultMode::Error, a.count);
                else if (a.mode == "kill")
                    host_.add_fault_at(a.k, FaultMode::Error, 1'000'000, 0,
                                       ptsl::SDK_SessionIdParseError);
                // Comes last, since `a` refers into it. From here on active_ holds the fault.
                armed_.reset();
            }

            perform(step);
            // The program dies at the end of the step even if fewer than k commands were sent.
            // kill_now() then finds no copy and takes one itself.
            const bool killed = active_ && active_->mode == "kill" && step.kind != Kind::Fault;
            if (killed)
                kill_now();
            // Cleared before the next step, so what is left of a fault cannot hit a command it was
            // not meant for.
            host_.clear_faults();
            // Runs while active_ is still set, because check() needs it to find the commands that
            // were hit.
            check(step);
            {
                std::lock_guard lock(seen_mu_);
                active_.reset();
            }
            // With no save waiting, the edits are stored, and a later kill cannot take them back.
            // While one waits, saved_prefs keeps the state from before those edits, which a kill
            // may fall back to.
            if (SessionModel* m = model())
                if (!engine_->prefs().pref_save_timer().isActive())
                    m->saved_prefs = m->prefs;
            if (trace_)
                trace(result);
        }
    } catch (const Failure& f) {
        if (trace_)
            trace(result);
        result.ok = false;
        // Starts with the seed and names the step, which is what replaying the run takes.
        result.failure = "VR_CHAOS_SEED=" + std::to_string(seed_) + " step " +
                         std::to_string(index) + " (" + step_line + "): " + f.what();
    }
    {
        std::lock_guard lock(seen_mu_);
        // Also reached after a failure in the middle of a step, so the observer does nothing while
        // the run is taken down.
        active_.reset();
    }
    // After a failure this is the index of the step that failed, which equals the number of steps
    // that passed before it.
    result.steps_done = index;
    return result;
}

} // namespace

// The number of steps does not affect the draws, so a shorter run with the same seed plays the
// same beginning. Host, data folders and engine belong to this one run and go with it.
RunResult run_seed(std::uint64_t seed, int steps) {
    Run run(seed);
    return run.go(steps);
}

} // namespace chaos
