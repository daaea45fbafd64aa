/*
 * Captures window configurations into a Bundle on one machine, puts them back on another, and
 * words each state for the user. The capture run recalls each entry through the sender, pauses,
 * reads the windows and hands out the Bundle at the end. The stepper works from such a Bundle:
 * each step recalls one configuration, queues the bring-to-front on its worker, and after the
 * settle timer queues reposition(), whose outcome step_result() turns into the text shown. A
 * step's answers arrive later, so they carry the step number they were asked under, and a mismatch
 * with step_ discards them.
 */
#include "winconfig/transfer.h"

#include <QChar>
#include <QDateTime>
#include <QTimer>

#include <stdexcept>
#include <thread>

namespace winconfig {

namespace {

// Judges by Unicode category. The plain space passes before the switch because its own category,
// Separator_Space, is refused below; a no-break space (U+00A0) is therefore escaped while an
// ordinary space is kept.
bool printable(char32_t c) {
    if (c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

QString escaped(char32_t c) {
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c < 0x100)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c < 0x10000)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

// Strips ASCII white space only. Empty or blank text must return early, since substr() throws when
// the offset is npos. For "  Mix " the first kept position is 2 and the last 4, so 4 - 2 + 1 = 3
// characters are copied.
std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

QString quoted_name(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString not_in_front_text(const QString& why) {
    return QStringLiteral("\n⚠ Pro Tools was not brought to the front: ") + why;
}

} // namespace

// A default TransferWaits holds an empty pause, and calling that throws std::bad_function_call;
// this fills it with a sleep that blocks the calling thread for the full time.
TransferWaits TransferWaits::real() {
    TransferWaits waits;
    waits.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    return waits;
}

// Zero and negative counts take the "s" as well: "0 configurations".
QString plural(long long n) {
    return n == 1 ? QString() : QStringLiteral("s");
}

// Blocks without a named permission share the general title. None is among them, though callers
// here ask for a title only after ruling it out.
QString access_problem_title(platform::WindowAccessBlock block) {
    switch (block) {
    case platform::WindowAccessBlock::Permission:
        return QStringLiteral("Accessibility Required");
    case platform::WindowAccessBlock::ScreenRecording:
        return QStringLiteral("Screen Recording Required");
    case platform::WindowAccessBlock::None:
    case platform::WindowAccessBlock::Wayland:
    case platform::WindowAccessBlock::Unavailable:
        break;
    }
    return QStringLiteral("Window Access Unavailable");
}

// The diagnostics are appended for every block but Wayland, where the session type already
// explains the failure.
QString access_problem_text(platform::WindowAccessBlock block, const std::string& diag) {
    const QString detail = QStringLiteral("\n\n[diag: %1]").arg(QString::fromStdString(diag));
    switch (block) {
    case platform::WindowAccessBlock::Permission:
        return QStringLiteral("Accessibility permission required.\n\n"
                              "System Settings → Privacy & Security → Accessibility\n"
                              "Remove the existing entry and add the app again.") +
               detail;
    case platform::WindowAccessBlock::ScreenRecording:
        return QStringLiteral("Screen Recording permission required to picture the screens.\n\n"
                              "System Settings → Privacy & Security → Screen & System Audio "
                              "Recording\nAllow the app, then quit and reopen it.") +
               detail;
    case platform::WindowAccessBlock::Wayland:
        return QStringLiteral("Window configuration transfer needs an X11 session; this desktop "
                              "runs Wayland.");
    case platform::WindowAccessBlock::None:
    case platform::WindowAccessBlock::Unavailable:
        break;
    }
    return QStringLiteral("Window configuration transfer cannot reach Pro Tools' windows here.") +
           detail;
}

// `done` counts finished configurations, so the number shown is one higher: 0 of 3 reads "(1/3)".
// The check mark appears once done reaches total.
QString capture_progress_text(int done, int total, const QString& name) {
    if (done < total)
        // One pass: a "%2" in the name is text, not a place for a number.
        return QStringLiteral("Capturing “%1”  (%2/%3)…")
            .arg(name, QString::number(done + 1), QString::number(total));
    return QStringLiteral("✓ Captured “%1”").arg(name);
}

QString captured_text(int configs) {
    return QStringLiteral("✓ %1 configuration%2 captured.").arg(configs).arg(plural(configs));
}

// An ending in other letter case does not count: "Mix.PTLAYOUT" becomes "Mix.PTLAYOUT.ptlayout".
QString with_layout_extension(const QString& name) {
    const QString extension = QStringLiteral(".ptlayout");
    return name.endsWith(extension, Qt::CaseSensitive) ? name : name + extension;
}

// The counts go in first and the free text last, so a percent sign in the recorded date cannot be
// taken for a place still to be filled.
QString source_info_text(const Bundle& bundle) {
    const auto n = qsizetype(bundle.configs.size());
    const auto m = qsizetype(bundle.screens.size());
    return QStringLiteral("Loaded: %1 configuration%2,  %3 screen%4,  captured %5")
        .arg(n)
        .arg(plural(n))
        .arg(m)
        .arg(plural(m))
        .arg(bundle.captured_at ? QString::fromStdString(*bundle.captured_at)
                                : QStringLiteral("unknown date"));
}

// Three wordings follow what the bundle recorded. Without units nothing can be converted; with
// equal units only the screen scales matter; with different units both are named, as in "from its
// points to this machine's pixels". They must stay in step with reposition_config(), which passes
// a conversion exactly when the bundle has units.
QString other_system_text(const Bundle& bundle, System here, Units units) {
    if (!bundle.system || *bundle.system == here)
        return {};
    const auto name = [](System system) {
        switch (system) {
        case System::MacOS:
            return QStringLiteral("macOS");
        case System::Windows:
            return QStringLiteral("Windows");
        case System::Linux:
            break;
        }
        return QStringLiteral("Linux");
    };
    const QString from =
        QStringLiteral("⚠ Captured on %1, not %2").arg(name(*bundle.system), name(here));
    if (!bundle.units)
        return from + QStringLiteral(", by an earlier version that recorded no screen scales: "
                                     "window sizes are applied as they were recorded and may "
                                     "need resizing.");
    const auto counted = [](Units u) {
        return u == Units::Points ? QStringLiteral("points") : QStringLiteral("pixels");
    };
    const QString converted =
        *bundle.units == units
            ? QStringLiteral(": window sizes are converted through each screen's scale")
            : QStringLiteral(": window sizes are converted from its %1 to this machine's %2 "
                             "through each screen's scale")
                  .arg(counted(*bundle.units), counted(units));
    return from + converted +
           QStringLiteral(", and windows are kept clear of the menu bar, Dock, taskbar and "
                          "panels.");
}

QString done_text(int configs) {
    return QStringLiteral("✓ All %1 configuration%2 applied.\n"
                          "Remember to save your Pro Tools session to keep the changes.")
        .arg(configs)
        .arg(plural(configs));
}

// Walks whole code points, not UTF-16 units, so a character outside the basic plane is judged and
// copied in one piece. A title holding both kinds of quote gets single quotes: Bob's "Mix" becomes
// 'Bob\'s "Mix"', with the double quotes left as they are.
QString quoted_title(const std::string& title) {
    const QString text = QString::fromStdString(title);
    const QChar quote = text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"'))
                            ? QLatin1Char('"')
                            : QLatin1Char('\'');
    QString out = quote;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\\' || c == quote.unicode())
            out += QLatin1Char('\\') + QString::fromUcs4(&c, 1);
        else if (!printable(c))
            out += escaped(c);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out + quote;
}

// Without a colon find() gives npos and substr() takes the whole title. "Mix: Song A" gives "Mix",
// and a title that starts with a colon gives an empty prefix.
std::string title_prefix(const std::string& title) {
    return trimmed(std::string_view(title).substr(0, title.find(':')));
}

// The exact pass covers the whole list before prefixes are tried, so a later exact match wins over
// an earlier window that merely shares the prefix.
std::optional<WindowRef>
find_live_window(const std::vector<std::pair<std::string, WindowRef>>& live,
                 const std::string& title) {
    for (const auto& [live_title, ref] : live)
        if (live_title == title)
            return ref;
    // Lets a title match when the part after the colon differs: a saved "Mix: Song A" finds a live
    // "Mix: Song B" through "Mix".
    const std::string prefix = title_prefix(title);
    for (const auto& [live_title, ref] : live)
        if (title_prefix(live_title) == prefix)
            return ref;
    return std::nullopt;
}

// Assignment through operator[] overwrites, which is what makes the last slot win: sources {0,
// none, 0} give the single entry 0 → 2.
ScreenMapping mapping_of_slots(const std::vector<std::optional<int>>& slot_sources) {
    ScreenMapping mapping;
    for (std::size_t i = 0; i < slot_sources.size(); ++i)
        if (slot_sources[i])
            mapping[*slot_sources[i]] = int(i);
    return mapping;
}

// Each saved window ends up in exactly one of moved, skipped or failed, and a skipped or refused
// one does not stop the rest. An exception from the window list or from a move does leave the
// function, and the partial outcome is lost with it. not_in_front is left for the caller to fill.
RepositionOutcome reposition(const ConfigRecord& config, const std::vector<ScreenRecord>& source,
                             const std::vector<ScreenRecord>& destination,
                             const ScreenMapping& mapping, WindowAccess& access, qint64 pid,
                             std::optional<Conversion> conversion) {
    // Looks for the recorded index, not the position in the list, so the lists may be in any
    // order.
    auto screen_of = [](const std::vector<ScreenRecord>& screens,
                        int index) -> const ScreenRecord* {
        for (const ScreenRecord& s : screens)
            if (s.index == index)
                return &s;
        return nullptr;
    };
    // Taken once, so all saved windows are matched against the same list.
    const auto live = access.window_refs_by_title(pid);
    RepositionOutcome out;
    for (const SavedWindow& w : config.windows) {
        const ScreenRecord* from = screen_of(source, w.screen);
        const auto mapped = mapping.find(w.screen);
        // A source screen without a mapping keeps its own number: screen 1 looks for a destination
        // with index 1, and the window is skipped if there is none.
        const ScreenRecord* to =
            screen_of(destination, mapped != mapping.end() ? mapped->second : w.screen);
        const std::optional<WindowRef> window = find_live_window(live, w.title);
        // Tested before the screens, so a window that lacks both is reported once, for the missing
        // window.
        if (!window) {
            out.skipped.append(quoted_title(w.title) + QStringLiteral(" (no AX ref)"));
            continue;
        }
        if (!from || !to) {
            out.skipped.append(quoted_title(w.title) + QStringLiteral(" (screen mapping missing)"));
            continue;
        }
        const Rect saved{w.x, w.y, w.w, w.h};
        // The qualification is needed: inside its own initializer the local `place` already hides
        // the function of that name.
        const Rect place = conversion ? winconfig::place(saved, w.zoomed, *from, conversion->from,
                                                         *to, conversion->to)
                                      : remap(saved, *from, *to);
        // Swallows std::runtime_error alone; other exception types pass through to the caller.
        auto zoom = [&](bool zoomed) {
            try {
                access.set_zoomed(*window, zoomed);
            } catch (const std::runtime_error&) {
                // A window that keeps its zoom shows in the move's status.
            }
        };
        // Sent whatever the saved state was, because the live window may be zoomed here even if
        // the saved one was not. The order matters: un-zoom, move, then zoom again.
        zoom(false);
        const MoveStatus status = access.move_window(*window, place.x, place.y, place.w, place.h);
        // Runs even when the move was refused, so the saved zoom is restored either way.
        if (w.zoomed)
            zoom(true);
        // A window counts as moved only if both codes are zero; one that took its position but
        // refused its size is listed as failed, with both codes.
        if (status.position != 0 || status.size != 0)
            out.failed.append(QStringLiteral("%1 (err %2/%3)")
                                  .arg(quoted_title(w.title), QString::number(status.position),
                                       QString::number(status.size)));
        else
            ++out.moved;
    }
    return out;
}

// Builds the warnings first, since both results append them. A configuration that moved nothing
// because it had no windows still succeeds.
StepResult step_result(const RepositionOutcome& outcome, const QString& name) {
    QString diagnostics;
    if (!outcome.not_in_front.isEmpty())
        diagnostics += not_in_front_text(outcome.not_in_front);
    if (!outcome.skipped.isEmpty())
        diagnostics += QStringLiteral("\n⚠ Skipped: ") + outcome.skipped.join(", ");
    if (!outcome.failed.isEmpty())
        diagnostics += QStringLiteral("\n⚠ AX errors: ") + outcome.failed.join(", ");
    // Each warning begins with a line break of its own; this extra one sets the group apart with a
    // blank line.
    if (!diagnostics.isEmpty())
        diagnostics.prepend(QLatin1Char('\n'));
    // Not being in front fails no step: the windows moved all the same.
    const bool refused = !outcome.skipped.isEmpty() || !outcome.failed.isEmpty();
    // Partial success is enough: one moved and two skipped passes with warnings, while none moved
    // and two skipped fails.
    if (outcome.moved == 0 && refused)
        return {QStringLiteral("⚠ No windows were moved.") + diagnostics +
                    QStringLiteral("\n\nCheck Accessibility permissions (System Settings → "
                                   "Privacy → Accessibility).\n\n"
                                   "You can skip this config by clicking Next →"),
                false};
    // Each arg() applies to its own literal before the pieces are joined, so percent signs in the
    // window titles within the diagnostics stay plain text.
    return {
        QStringLiteral("✓ Moved %1 window(s) for  %2.").arg(outcome.moved).arg(quoted_name(name)) +
            diagnostics +
            QStringLiteral("\n\nNow save these positions into Pro Tools:\n\n"
                           "    Window  →  Configurations  →  Update Configuration  →  %1\n\n"
                           "Then click Next →")
                .arg(name),
        true};
}

CaptureWorker::CaptureWorker(std::shared_ptr<ptlink::PtslSender> sender,
                             std::vector<CaptureEntry> configs,
                             std::shared_ptr<WindowAccess> access,
                             std::vector<ScreenRecord> screens, TransferWaits waits)
    : sender_(std::move(sender)), configs_(std::move(configs)), access_(std::move(access)),
      screens_(std::move(screens)), waits_(std::move(waits)) {}

// Ends with one of finished or error, or with neither after a cancel. The bundle is local until
// finished, so a run that stops early hands out nothing of what it had read.
void CaptureWorker::run() {
    try {
        const std::optional<qint64> pid = access_->pro_tools_pid();
        if (!pid) {
            emit error(QStringLiteral("Pro Tools is not running."));
            return;
        }
        // Asks for the pictures too, though only windows are read here: the screens are pictured
        // once finished arrives, and a missing permission should stop the capture before anything
        // is recalled.
        if (const auto block = access_->block_for(AccessStep::WindowsAndPictures);
            block != platform::WindowAccessBlock::None) {
            emit error(access_problem_text(block, access_->diagnostics()));
            return;
        }
        Bundle bundle;
        bundle.screens = screens_;
        bundle.units = access_->units();
        bundle.system = access_->system();
        const int total = int(configs_.size());
        for (int i = 0; i < total; ++i) {
            const CaptureEntry& entry = configs_[std::size_t(i)];
            // Cancelling does not cut a pause short. It takes effect here or after the second
            // pause, so a cancel during the recall pause still brings Pro Tools to the front
            // first.
            if (stop_)
                return;
            emit progress(i, total, entry.name);
            // Thrown so that it reaches the user through the same catch as a failed command.
            if (!sender_)
                throw ptlink::PtslTransportError("Not connected to Pro Tools");
            // The order from here to windows_of() is essential: the recall makes Pro Tools
            // rearrange its windows, and reading them before the pauses are over could record the
            // previous layout.
            sender_->send_command("CId_SelectMemoryLocation",
                                  ptlink::Json{{"number", entry.number}});
            waits_.pause(waits_.after_recall);
            // An exception here ends the capture, whereas the stepper carries on and reports it.
            access_->bring_to_front(true);
            waits_.pause(waits_.after_front);
            if (stop_)
                return;
            ConfigRecord record{entry.name.toStdString(), entry.number, {}};
            // The screen is chosen from the window's x and y alone, and the number stored is the
            // key that ScreenMapping is later searched by.
            for (const WindowRecord& w : access_->windows_of(*pid))
                record.windows.push_back(
                    {w.title, w.x, w.y, w.w, w.h, screen_for(w.x, w.y, screens_), w.zoomed});
            bundle.configs.push_back(std::move(record));
            emit progress(i + 1, total, entry.name);
        }
        // Local time without an offset, taken once all configurations are read.
        bundle.captured_at = QDateTime::currentDateTime()
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                 .toStdString();
        emit finished(bundle);
    } catch (const std::exception& e) {
        emit error(QString::fromUtf8(e.what()));
    }
}

// Asks for window access alone, so a missing Screen Recording permission does not hold up an
// apply. A result with a pid has empty texts; one without has both title and text.
ApplyStart apply_start(WindowAccess& access) {
    if (const auto block = access.block_for(AccessStep::Windows);
        block != platform::WindowAccessBlock::None)
        return {std::nullopt, access_problem_title(block),
                access_problem_text(block, access.diagnostics())};
    const QString not_running = QStringLiteral("Pro Tools Not Running");
    try {
        if (const std::optional<qint64> pid = access.pro_tools_pid())
            return {pid, {}, {}};
    } catch (const std::exception& e) {
        // A lookup that fails is shown under the same title as a missing process, with the
        // exception's own text.
        return {std::nullopt, not_running, QString::fromUtf8(e.what())};
    }
    return {std::nullopt, not_running, QStringLiteral("Please open Pro Tools before applying.")};
}

// Both references are kept, not owned. The sender is used again at each step, so it too must
// outlive the stepping.
ApplyStepper::ApplyStepper(ptlink::PtslSender& sender, WindowAccess& access, int settle_ms,
                           QObject* parent)
    : QObject(parent), sender_(sender), access_(access), settle_ms_(settle_ms) {}

// step_ is deliberately not reset along with index_: as it keeps rising, answers still on their
// way from an earlier bundle cannot match a step of the new one.
void ApplyStepper::start(Bundle bundle, ScreenMapping mapping, qint64 pid) {
    bundle_ = std::move(bundle);
    mapping_ = std::move(mapping);
    pid_ = pid;
    index_ = 0;
    view_ = {};
    apply_config();
}

// Does not check next_enabled. Called early, it abandons the running step, whose later answers no
// longer match step_.
void ApplyStepper::next() {
    ++index_;
    apply_config();
}

// Starts a step and returns before it is complete: the timer goes on to reposition_config(), which
// enables Next when its answer comes.
void ApplyStepper::apply_config() {
    // Raised before the end is tested, so a late answer cannot overwrite the finished view either.
    const int step = ++step_;
    // An empty bundle goes straight to the end.
    if (index_ >= int(bundle_.configs.size())) {
        finish();
        return;
    }
    const ConfigRecord config = bundle_.configs[std::size_t(index_)];
    const QString name = QString::fromStdString(config.name);
    view_.heading = QStringLiteral("Step %1 / %2  —  %3")
                        .arg(index_ + 1)
                        .arg(bundle_.configs.size())
                        .arg(quoted_name(name));
    // Next is disabled and the view announced before the recall, which holds this thread until it
    // returns or throws.
    view_.next_enabled = false;
    view_.instruction =
        QStringLiteral("Recalling  %1  and repositioning windows…").arg(quoted_name(name));
    emit changed();
    try {
        sender_.send_command("CId_SelectMemoryLocation",
                             ptlink::Json{{"number", config.marker_number}});
    } catch (const std::exception& e) {
        // No timer or worker job has been started yet, so no window moves for this configuration;
        // enabling Next lets the user go on to the following one.
        view_.instruction =
            QStringLiteral("⚠ Could not recall configuration: %1").arg(QString::fromUtf8(e.what()));
        view_.next_enabled = true;
        emit changed();
        return;
    }
    // The step goes on without Pro Tools in front: its windows move all
    // the same, and the step says so.
    not_in_front_.clear();
    // The job captures the window access and not the stepper, whose members belong to the other
    // thread. An empty string stands for success.
    worker_.run(
        [&access = access_] {
            try {
                access.bring_to_front(false);
                return QString();
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        },
        [this, step](const QString& failure) {
            // If Next was pressed while step 3 was under way, step_ is 4 by now and the answer is
            // dropped.
            if (step == step_)
                not_in_front_ = failure;
        });
    // With `this` as context the timer is void once the stepper is destroyed. The wait runs from
    // the recall's return, not from the bring-to-front, which may still be under way.
    QTimer::singleShot(settle_ms_, this, [this, step, config] {
        if (step == step_)
            reposition_config(config);
    });
}

// The bundle's screens, the mapping and the pid are copied into the job, because start() may
// replace those members while the worker is reading. Units and screens of this desktop are fetched
// before the job is queued. Without recorded units the conversion stays empty and reposition()
// falls back on remap().
void ApplyStepper::reposition_config(const ConfigRecord& config) {
    struct Outcome {
        RepositionOutcome moved;
        QString failure;
    };
    const int step = step_;
    // The screens on this thread, the windows on the worker's, after the
    // front.
    worker_.run(
        [&access = access_, config, source = bundle_.screens, destination = access_.screens(),
         mapping = mapping_, pid = pid_,
         conversion = bundle_.units ? std::optional(Conversion{*bundle_.units, access_.units()})
                                    : std::nullopt] {
            // Turns an exception into text on the worker, so the answer below receives either an
            // outcome or a failure to show.
            try {
                return Outcome{
                    reposition(config, source, destination, mapping, access, pid, conversion), {}};
            } catch (const std::exception& e) {
                return Outcome{{}, QString::fromUtf8(e.what())};
            }
        },
        [this, step, name = QString::fromStdString(config.name)](Outcome outcome) {
            if (step != step_)
                return;
            // index_ still belongs to this step, as the check above has passed: with 3
            // configurations, index 2 gives 3 >= 3 and is the last.
            const bool last = index_ + 1 >= int(bundle_.configs.size());
            // Joins the answer of the earlier bring-to-front job to the outcome, so both appear in
            // one instruction.
            outcome.moved.not_in_front = not_in_front_;
            if (outcome.failure.isEmpty()) {
                const StepResult result = step_result(outcome.moved, name);
                view_.instruction = result.instruction;
                // A last step that moved nothing keeps "Next", though pressing it leads to
                // finish() all the same.
                view_.next_text =
                    result.ok && last ? QStringLiteral("Finish  ✓") : QStringLiteral("Next  →");
            } else {
                view_.instruction = QStringLiteral("⚠ %1").arg(outcome.failure);
                if (!not_in_front_.isEmpty())
                    view_.instruction += not_in_front_text(not_in_front_);
                view_.next_text = QStringLiteral("Next  →");
            }
            // Enabled after a failure too, so one bad configuration does not block those behind
            // it.
            view_.next_enabled = true;
            emit changed();
        });
}

// The heading and instruction of the last step stay in the view, and done remains set until
// start() replaces it. A further next() comes back here and announces the same view again.
void ApplyStepper::finish() {
    view_.done = true;
    view_.done_text = done_text(int(bundle_.configs.size()));
    emit changed();
}

} // namespace winconfig
