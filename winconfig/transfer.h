#pragma once

// Carrying window configurations between machines without the window: the
// capture worker that recalls each configuration and reads Pro Tools'
// windows, the stepper that recalls them on this machine and moves the
// windows where they belong, and the texts both show.
#include "platform/worker_thread.h"
#include "ptlink/ptslclient.h"
#include "winconfig/layout_bundle.h"
#include "winconfig/window_access.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace winconfig {

// A window configuration of the open session: its memory location and name.
struct CaptureEntry {
    int number = 0;
    QString name;
};

// Sleeps the capture thread; tests record the pauses instead.
using Pause = std::function<void(std::chrono::milliseconds)>;

// How long Pro Tools gets to rearrange its windows.
struct TransferWaits {
    // After a recall, and after bringing Pro Tools to the front (capture).
    std::chrono::milliseconds after_recall{800};
    std::chrono::milliseconds after_front{500};
    Pause pause;
    // After a recall before the windows are moved (apply, on a timer).
    int apply_settle_ms = 1500;

    static TransferWaits real();
};

// Source screen index to destination screen index.
using ScreenMapping = std::map<int, int>;

// The "s" of a count other than one.
QString plural(long long n);
// What the transfer says when Pro Tools' windows are out of reach, and the
// title it says it under.
QString access_problem_text(platform::WindowAccessBlock block, const std::string& diag);
QString access_problem_title(platform::WindowAccessBlock block);
QString capture_progress_text(int done, int total, const QString& name);
QString captured_text(int configs);
// The name with ".ptlayout" appended unless it ends so (case-sensitively).
QString with_layout_extension(const QString& name);
QString source_info_text(const Bundle& bundle);
// What applying a layout from another system does about it, for a desktop
// of `here` counting in `units`; empty for a layout from this system or one
// that names none.
QString other_system_text(const Bundle& bundle, System here, Units units);
QString done_text(int configs);

// The title as a quoted string: single quotes, or double quotes when it
// holds a single quote and no double quote; backslashes, the enclosing
// quote and unprintable characters escaped.
QString quoted_title(const std::string& title);
// The part before the first ':', trimmed (the whole title, trimmed, without
// one).
std::string title_prefix(const std::string& title);
// The live window of that title, else the first (in order) with the same
// prefix.
std::optional<WindowRef>
find_live_window(const std::vector<std::pair<std::string, WindowRef>>& live,
                 const std::string& title);
// From each destination slot's source (absent while empty), in destination
// order: a source on several slots goes to the last of them.
ScreenMapping mapping_of_slots(const std::vector<std::optional<int>>& slot_sources);

struct RepositionOutcome {
    int moved = 0;
    QStringList skipped;
    QStringList failed;
    // Why Pro Tools was not brought to the front first, when it was not.
    QString not_in_front;
};

// What the layout's coordinates and this desktop's count.
struct Conversion {
    Units from = Units::Pixels;
    Units to = Units::Pixels;
};

// Moves each saved window of the configuration from its source screen onto
// its destination screen here, un-zooming it first and zooming it again
// when it was saved zoomed. With a conversion, where `place` puts it;
// without (a file from an earlier version), where `remap` does.
RepositionOutcome reposition(const ConfigRecord& config, const std::vector<ScreenRecord>& source,
                             const std::vector<ScreenRecord>& destination,
                             const ScreenMapping& mapping, WindowAccess& access, qint64 pid,
                             std::optional<Conversion> conversion = std::nullopt);

// The step's instruction after a reposition; `ok` is false when nothing
// moved and something was skipped or refused.
struct StepResult {
    QString instruction;
    bool ok = true;
};
StepResult step_result(const RepositionOutcome& outcome, const QString& name);

// Recalls each configuration in turn and reads Pro Tools' windows, on a
// thread of its own. The pictures of the screens are not its work: pixmaps
// belong to the GUI thread, which takes them when `finished` arrives.
class CaptureWorker : public QObject {
    Q_OBJECT

public:
    // `sender` may be null when Pro Tools is not connected; `screens` is
    // the screen list, taken on the GUI thread.
    CaptureWorker(std::shared_ptr<ptlink::PtslSender> sender, std::vector<CaptureEntry> configs,
                  std::shared_ptr<WindowAccess> access, std::vector<ScreenRecord> screens,
                  TransferWaits waits);

    void run();
    // Any thread: the run ends at its next check without a word.
    void cancel() { stop_ = true; }
    bool cancelled() const { return stop_; }

signals:
    void progress(int done, int total, const QString& name);
    // The captured windows and screens, stamped; without pictures.
    void finished(const winconfig::Bundle& bundle);
    void error(const QString& text);

private:
    std::shared_ptr<ptlink::PtslSender> sender_;
    std::vector<CaptureEntry> configs_;
    std::shared_ptr<WindowAccess> access_;
    std::vector<ScreenRecord> screens_;
    TransferWaits waits_;
    std::atomic<bool> stop_ = false;
};

// What the step area shows.
struct StepView {
    QString heading;
    QString instruction;
    QString next_text = QStringLiteral("Next  →");
    bool next_enabled = false;
    bool done = false;
    QString done_text;
};

// Whether an apply can begin: Pro Tools' process, or else the warning's
// title and text.
struct ApplyStart {
    std::optional<qint64> pid;
    QString title;
    QString text;
};
// Asks the window access (off the GUI thread: it lists processes).
ApplyStart apply_start(WindowAccess& access);

// Applies a bundle's configurations one step at a time: recall, bring Pro
// Tools to the front, wait on a timer, reposition, then wait for Next. The
// recalls and the timer run on the GUI thread; the window access calls on
// a thread of their own, so that the GUI thread never waits for them.
class ApplyStepper : public QObject {
    Q_OBJECT

public:
    // `access` outlives the stepper.
    ApplyStepper(ptlink::PtslSender& sender, WindowAccess& access, int settle_ms,
                 QObject* parent = nullptr);

    void start(Bundle bundle, ScreenMapping mapping, qint64 pid);
    void next();

    const StepView& view() const { return view_; }
    int index() const { return index_; }

signals:
    void changed();

private:
    void apply_config();
    void finish();
    void reposition_config(const ConfigRecord& config);

    ptlink::PtslSender& sender_;
    WindowAccess& access_;
    int settle_ms_;
    Bundle bundle_;
    ScreenMapping mapping_;
    qint64 pid_ = 0;
    int index_ = 0;
    // Counts the steps begun: the answers of a step left behind are
    // dropped.
    int step_ = 0;
    QString not_in_front_;
    StepView view_;
    platform::WorkerThread worker_;
};

} // namespace winconfig
