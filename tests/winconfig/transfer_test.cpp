// Capture and apply without the dialog: against a Pro Tools that records the
// recalls it is sent and the recording desktop, with pauses that only count.
#include "tests/support/event_loop.h"
#include "tests/support/qt_printers.h"
#include "winconfig/recording_window_access.h"
#include "winconfig/transfer.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace winconfig {
namespace {

using namespace std::chrono_literals;

// Recalls from any thread, in the order received; numbers in `missing`
// are refused as Pro Tools refuses a memory location it does not have.
class RecallingSender final : public ptlink::PtslSender {
public:
    // The body has to be there and hold an integer number: value(), at() and get() throw
    // otherwise. The entry is logged before the refusal, so a refused recall shows in the log too,
    // as CId_SelectMemoryLocation 11.
    std::string send_command_text(const std::string& command,
                                  const std::optional<ptlink::Json>& body) override {
        const int number = body.value().at("number").get<int>();
        std::lock_guard lock(mutex_);
        log.push_back(command + " " + std::to_string(number));
        if (missing.count(number))
            throw ptlink::PtslError("PTSL Error: No memory location " + std::to_string(number));
        return {};
    }
    // Hands over the entries and leaves the log empty, so that a recall is seen once and the next
    // call gives only what came since.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex_);
        return std::exchange(log, {});
    }

    std::set<int> missing;
    std::vector<std::string> log;

private:
    std::mutex mutex_;
};

// RIGHT begins at x 1920, where LEFT ends, so the Mix window at x 2000 belongs to screen 1 and the
// Edit window at x 40 to screen 0.
const ScreenRecord LEFT{0, 0, 0, 1920, 1080};
const ScreenRecord RIGHT{1, 1920, 0, 1280, 1024};

// Runs the worker in the test's own thread: run() calls it directly and its signals arrive as
// plain calls. Recalls, pauses and activations therefore fall in one fixed order that can be
// compared word for word.
class Capture : public testing::Test {
protected:
    std::shared_ptr<RecallingSender> sender = std::make_shared<RecallingSender>();
    std::shared_ptr<RecordingWindowAccess> desktop = std::make_shared<RecordingWindowAccess>();
    // Recalls, pauses and activations in the order they happened.
    std::vector<std::string> events;
    // Called in each pause, after the pause is noted; a test puts here what should happen while
    // the worker waits, such as a cancel.
    std::function<void(std::chrono::milliseconds)> on_pause = [](auto) {};

    // After a capture that ran through, bundle is set and error is not; after a failure it is the
    // other way round; after a cancel both are empty.
    struct Outcome {
        std::vector<std::tuple<int, int, QString>> progress;
        std::optional<Bundle> bundle;
        std::optional<QString> error;
    };

    Outcome run(std::vector<CaptureEntry> configs) {
        TransferWaits waits;
        waits.pause = [this](std::chrono::milliseconds ms) {
            // The recalls sent since the last pause go in first, which puts them in their true
            // place before this one.
            for (const std::string& recall : sender->taken())
                events.push_back(recall);
            // The number of activations so far tells on which side of the pause one fell: 0 fronts
            // at the 800 ms pause and 1 at the 500 ms pause mean that it came between them.
            events.push_back("pause " + std::to_string(ms.count()) + " after " +
                             std::to_string(desktop->fronts.size()) + " front(s)");
            on_pause(ms);
        };
        CaptureWorker worker(sender, std::move(configs), desktop, desktop->screens(), waits);
        // Points at a local object, so it may be used only while worker.run() is running, as
        // on_pause does.
        worker_ = &worker;
        Outcome out;
        QObject::connect(&worker, &CaptureWorker::progress,
                         [&](int done, int total, const QString& name) {
                             out.progress.emplace_back(done, total, name);
                         });
        QObject::connect(&worker, &CaptureWorker::finished,
                         [&](const Bundle& b) { out.bundle = b; });
        QObject::connect(&worker, &CaptureWorker::error,
                         [&](const QString& text) { out.error = text; });
        worker.run();
        // Picks up recalls sent after the last pause; without this the cancel test could not tell
        // that there were none.
        for (const std::string& recall : sender->taken())
            events.push_back(recall);
        return out;
    }

    CaptureWorker* worker_ = nullptr;

    void SetUp() override {
        desktop->screen_list = {LEFT, RIGHT};
        desktop->windows = {{"Mix: Song", 1, {2000, 100, 900, 700}, true},
                            {"Edit: Song", 2, {40, 30, 1600, 900}, false}};
    }
};

TEST_F(Capture, RecallsEachConfigurationWaitsAndReadsItsWindows) {
    const Outcome out = run({{10, "A"}, {11, "B"}, {12, "C"}});
    // Two reports per configuration under the same name: the count of finished ones as it begins,
    // and that count plus one as it ends.
    EXPECT_EQ(out.progress,
              (std::vector<std::tuple<int, int, QString>>{
                  {0, 3, "A"}, {1, 3, "A"}, {1, 3, "B"}, {2, 3, "B"}, {2, 3, "C"}, {3, 3, "C"}}));
    EXPECT_EQ(events,
              (std::vector<std::string>{"CId_SelectMemoryLocation 10", "pause 800 after 0 front(s)",
                                        "pause 500 after 1 front(s)", "CId_SelectMemoryLocation 11",
                                        "pause 800 after 1 front(s)", "pause 500 after 2 front(s)",
                                        "CId_SelectMemoryLocation 12", "pause 800 after 2 front(s)",
                                        "pause 500 after 3 front(s)"}));
    EXPECT_EQ(desktop->fronts, (std::vector<bool>{true, true, true})) << "each one waited for";
    ASSERT_TRUE(out.bundle);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.bundle->screens, (std::vector<ScreenRecord>{LEFT, RIGHT}));
    ASSERT_EQ(out.bundle->configs.size(), 3u);
    // The recording desktop has the same windows after each recall, so the middle record differs
    // from the others in name and number. The screen index is worked out from the frame: 1 for
    // Mix, 0 for Edit.
    EXPECT_EQ(out.bundle->configs[1],
              (ConfigRecord{"B",
                            11,
                            {{"Mix: Song", 2000, 100, 900, 700, 1, true},
                             {"Edit: Song", 40, 30, 1600, 900, 0, false}}}));
    EXPECT_TRUE(out.bundle->screenshots.empty()) << "the GUI thread takes the pictures";
    ASSERT_TRUE(out.bundle->captured_at);
    // The text is parsed rather than compared, as the time differs from run to run; it has seconds
    // and no zone.
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(*out.bundle->captured_at),
                                      QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                    .isValid());
}

// The worker has to find the obstacle before its first step: one error, and no progress, recall or
// pause.
TEST_F(Capture, StopsWithoutRecallingWhenProToolsCannotBeReached) {
    using Block = platform::WindowAccessBlock;
    struct Case {
        const char* what;
        std::optional<qint64> pid;
        Block block;
        QString error;
    };
    const Case cases[] = {
        {"not running", std::nullopt, Block::None, "Pro Tools is not running."},
        {"not trusted", 4242, Block::Permission,
         "Accessibility permission required.\n\nSystem Settings → Privacy & Security → "
         "Accessibility\nRemove the existing entry and add the app again.\n\n"
         "[diag: AXIsProcessTrusted() = False]"},
        {"no screen recording", 4242, Block::ScreenRecording,
         "Screen Recording permission required to picture the screens.\n\nSystem Settings → "
         "Privacy & Security → Screen & System Audio Recording\nAllow the app, then quit and "
         "reopen it.\n\n[diag: AXIsProcessTrusted() = False]"},
        {"Wayland", 4242, Block::Wayland,
         "Window configuration transfer needs an X11 session; this desktop runs Wayland."},
        {"no display", 4242, Block::Unavailable,
         "Window configuration transfer cannot reach Pro Tools' windows here.\n\n"
         "[diag: AXIsProcessTrusted() = False]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop->pid = c.pid;
        // Screen Recording alone missing leaves the windows in reach.
        desktop->permitted = c.block == Block::None || c.block == Block::ScreenRecording;
        desktop->pictures_permitted = c.block != Block::ScreenRecording;
        desktop->blocked_by = c.block;
        desktop->diag = "AXIsProcessTrusted() = False";
        events.clear();
        const Outcome out = run({{10, "A"}});
        EXPECT_EQ(out.error, c.error);
        EXPECT_TRUE(out.progress.empty());
        EXPECT_FALSE(out.bundle);
        EXPECT_TRUE(events.empty());
    }
}

// Applying reads and moves windows and pictures nothing: Screen Recording
// is not asked of it; Accessibility is.
TEST(ApplyStart, NeedsTheWindowsPermissionButNotScreenRecording) {
    // A pid in the answer means go ahead, with an empty title; a refusal has no pid and brings the
    // title and text to show.
    RecordingWindowAccess desktop;
    desktop.pictures_permitted = false;
    const ApplyStart allowed = apply_start(desktop);
    EXPECT_EQ(allowed.pid, desktop.pid);
    EXPECT_EQ(allowed.title, QString());

    desktop.permitted = false;
    desktop.diag = "AXIsProcessTrusted() = False";
    const ApplyStart refused = apply_start(desktop);
    EXPECT_FALSE(refused.pid);
    EXPECT_EQ(refused.title, "Accessibility Required");
    EXPECT_TRUE(refused.text.startsWith("Accessibility permission required."))
        << refused.text.toStdString();
}

TEST_F(Capture, CancelDuringTheRecallWaitSendsNothingFurtherAndSaysNothing) {
    // The cancel comes from inside the first 800 ms pause. The worker still brings Pro Tools to
    // the front and takes the 500 ms pause, then stops: the report that A has ended does not come,
    // nor does the recall of B.
    on_pause = [this](std::chrono::milliseconds ms) {
        if (ms == 800ms)
            worker_->cancel();
    };
    const Outcome out = run({{10, "A"}, {11, "B"}, {12, "C"}});
    EXPECT_EQ(events,
              (std::vector<std::string>{"CId_SelectMemoryLocation 10", "pause 800 after 0 front(s)",
                                        "pause 500 after 1 front(s)"}));
    EXPECT_EQ(out.progress, (std::vector<std::tuple<int, int, QString>>{{0, 3, "A"}}));
    EXPECT_FALSE(out.bundle);
    EXPECT_FALSE(out.error);
}

// A was captured already, yet no bundle is delivered: a partial capture is dropped. The last
// report is the one that began B, with a count of 1.
TEST_F(Capture, AFailedRecallEndsTheWholeCapture) {
    sender->missing = {11};
    const Outcome out = run({{10, "A"}, {11, "B"}, {12, "C"}});
    EXPECT_EQ(out.error, "PTSL Error: No memory location 11");
    EXPECT_FALSE(out.bundle);
    EXPECT_EQ(std::get<0>(out.progress.back()), 1) << "B began and never ended";
}

TEST(TransferTexts, ProgressCapturedAndLayoutNames) {
    // The first number counts finished configurations, while the text shows the one under way: 0
    // of 3 reads 1/3. Once it equals the total, the text turns to captured.
    EXPECT_EQ(capture_progress_text(0, 3, "A"), "Capturing “A”  (1/3)…");
    EXPECT_EQ(capture_progress_text(2, 3, "C"), "Capturing “C”  (3/3)…");
    EXPECT_EQ(capture_progress_text(3, 3, "C"), "✓ Captured “C”");
    // A name holding %2 must come out untouched; chained QString::arg calls would take it for a
    // place to fill.
    EXPECT_EQ(capture_progress_text(0, 3, "50%2 Mix"), "Capturing “50%2 Mix”  (1/3)…");
    EXPECT_EQ(captured_text(1), "✓ 1 configuration captured.");
    EXPECT_EQ(captured_text(3), "✓ 3 configurations captured.");
    EXPECT_EQ(done_text(1), "✓ All 1 configuration applied.\n"
                            "Remember to save your Pro Tools session to keep the changes.");
    // The extension is compared with regard to case: .PTLAYOUT does not count as present and gets
    // .ptlayout after it.
    const std::pair<QString, QString> names[] = {
        {"/tmp/studio", "/tmp/studio.ptlayout"},
        {"/tmp/studio.ptlayout", "/tmp/studio.ptlayout"},
        {"/tmp/studio.PTLAYOUT", "/tmp/studio.PTLAYOUT.ptlayout"},
    };
    for (const auto& [given, written] : names)
        EXPECT_EQ(with_layout_extension(given), written) << given.toStdString();
}

// Each count picks its own singular or plural. The date is shown as stored, and a bundle without
// one says unknown date.
TEST(TransferTexts, SourceInformationCountsAndDate) {
    Bundle one;
    one.configs.resize(1);
    one.screens.resize(1);
    EXPECT_EQ(source_info_text(one), "Loaded: 1 configuration,  1 screen,  captured unknown date");
    Bundle two;
    two.configs.resize(2);
    two.screens.resize(3);
    two.captured_at = "2026-05-01T09:30:00";
    EXPECT_EQ(source_info_text(two),
              "Loaded: 2 configurations,  3 screens,  captured 2026-05-01T09:30:00");
}

// Single quotes are used unless the title holds a single quote and no double one; with both, the
// single quote gets a backslash. Backslashes and control characters are escaped, and so are the
// no-break space and the line separator, while other non-ASCII text stays readable.
TEST(TransferTexts, TitlesAreQuotedWithTheirAwkwardCharactersEscaped) {
    const std::pair<std::string, QString> cases[] = {
        {"Mix: Song", "'Mix: Song'"},
        {"Bob's Mix", "\"Bob's Mix\""},
        {"Bob's \"Mix\"", "'Bob\\'s \"Mix\"'"},
        {"C:\\Sessions", "'C:\\\\Sessions'"},
        {"Line\nbreak\tand\x01", "'Line\\nbreak\\tand\\x01'"},
        {"no\u00a0break\u2028line", "'no\\xa0break\\u2028line'"},
        {"Ünïcode ✓ 🎚", "'Ünïcode ✓ 🎚'"},
    };
    for (const auto& [title, quoted] : cases)
        EXPECT_EQ(quoted_title(title), quoted) << title;
}

// The prefix is the part before the colon, with outer blanks left out. Edit: Song finds window 3
// although 1 comes earlier with the same prefix; Edit: Session A has no exact match and takes 1,
// the first in the list. A title with no colon is its own prefix, so Mix: Session A finds Mix.
TEST(TransferLookup, ExactTitleFirstThenTheFirstWithTheSamePrefix) {
    const std::vector<std::pair<std::string, WindowRef>> live = {
        {"Edit: Other Session", 1}, {"Mix", 2}, {"Edit: Song", 3}, {" Memory Locations ", 4}};
    struct Case {
        std::string saved;
        std::optional<WindowRef> found;
    };
    const Case cases[] = {
        {"Edit: Song", 3},
        {"Edit: Session A", 1},
        {"Mix: Session A", 2},
        {"Memory Locations", 4},
        {"Mix", 2},
        {"Transport: Song", std::nullopt},
        {"Edit", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_live_window(live, c.saved), c.found) << c.saved;
}

// The input gives the source screen for each destination slot; the result is turned round, from
// source to destination. A source can thus have one destination: {0, 0} puts source 0 on slot 0,
// then on slot 1, leaving {0, 1}. Empty slots add nothing.
TEST(TransferMapping, FilledSlotsInDestinationOrderTheLastWinning) {
    struct Case {
        const char* what;
        std::vector<std::optional<int>> sources;
        ScreenMapping mapping;
    };
    const Case cases[] = {
        {"same count", {0, 1}, {{0, 0}, {1, 1}}},
        {"nothing dropped", {std::nullopt, std::nullopt}, {}},
        {"one source on two slots", {0, 0}, {{0, 1}}},
        {"only slot 1", {std::nullopt, 0}, {{0, 1}}},
        {"crossed", {1, 0}, {{1, 0}, {0, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapping_of_slots(c.sources), c.mapping) << c.what;
}

// Here the sender and the desktop are plain members lent by reference; a stepper is a local of its
// test, so it is gone before them.
class Apply : public testing::Test {
protected:
    RecallingSender sender;
    RecordingWindowAccess desktop;

    void SetUp() override {
        desktop.screen_list = {{0, 0, 0, 2560, 1440}, {1, 2560, 0, 1920, 1080}};
        desktop.windows = {{"Edit: Here", 1, {0, 0, 500, 400}, false},
                           {"Mix: Here", 2, {0, 0, 500, 400}, true},
                           {"Transport", 3, {0, 0, 300, 100}, false}};
    }

    Rect frame_of(WindowRef ref) const {
        for (const auto& w : desktop.windows)
            if (w.ref == ref)
                return w.frame;
        return {};
    }
};

TEST_F(Apply, ThreeSourceScreensOnTwoWithOnlySlotOneFilled) {
    const std::vector<ScreenRecord> source = {
        {0, 0, 0, 1920, 1080}, {1, 1920, 0, 1920, 1080}, {2, 3840, 0, 1920, 1080}};
    const ConfigRecord config{"Tracking",
                              5,
                              {{"Edit: There", 100, 100, 800, 600, 0, false},
                               {"Mix: There", 2000, 50, 700, 500, 1, true},
                               {"Transport", 4000, 900, 300, 100, 2, false},
                               {"Video", 10, 10, 300, 200, 0, false}}};
    // The slots make {0, 1}: source 0 goes to destination 1. Source 1 has no entry and falls back
    // to the destination with its own index, 1; source 2 has neither, so Transport is skipped.
    const RepositionOutcome out = reposition(config, source, desktop.screen_list,
                                             mapping_of_slots({std::nullopt, 0}), desktop, 4242);
    EXPECT_EQ(out.moved, 2);
    EXPECT_EQ(out.skipped,
              (QStringList{"'Transport' (screen mapping missing)", "'Video' (no AX ref)"}));
    EXPECT_TRUE(out.failed.isEmpty());
    const ScreenRecord dest = desktop.screen_list[1];
    EXPECT_EQ(frame_of(1), remap({100, 100, 800, 600}, source[0], dest));
    EXPECT_EQ(frame_of(2), remap({2000, 50, 700, 500}, source[1], dest)) << "by its own index";
    EXPECT_EQ(frame_of(3), (Rect{0, 0, 300, 100})) << "left alone";
    // Un-zoomed before every move, zoomed again only when saved zoomed.
    EXPECT_EQ(desktop.zooms,
              (std::vector<RecordingWindowAccess::Zoom>{{1, false}, {2, false}, {2, true}}));

    EXPECT_EQ(step_result(out, "Tracking").instruction,
              "✓ Moved 2 window(s) for  \"Tracking\".\n\n"
              "⚠ Skipped: 'Transport' (screen mapping missing), 'Video' (no AX ref)\n\n"
              "Now save these positions into Pro Tools:\n\n"
              "    Window  →  Configurations  →  Update Configuration  →  Tracking\n\n"
              "Then click Next →");
}

TEST_F(Apply, TwoSavedWindowsOnOneLiveWindowMoveItTwiceTheLaterLast) {
    // The same screens as the desktop's, mapped onto themselves, so the saved frames arrive
    // unchanged.
    const std::vector<ScreenRecord> source = {{0, 0, 0, 2560, 1440}, {1, 2560, 0, 1920, 1080}};
    // Neither title is live, so both fall back on the prefix Edit and find window 1. Both are
    // moved and counted, and the order of the saved list decides where it stays: 300, 200.
    const ConfigRecord config{
        "Edit",
        5,
        {{"Edit: A", 100, 100, 800, 600, 0, false}, {"Edit: B", 300, 200, 900, 700, 0, false}}};
    const RepositionOutcome out =
        reposition(config, source, desktop.screen_list, {{0, 0}, {1, 1}}, desktop, 4242);
    EXPECT_EQ(out.moved, 2);
    ASSERT_EQ(desktop.moves.size(), 2u);
    EXPECT_EQ(desktop.moves[0].window, 1u);
    EXPECT_EQ(desktop.moves[1].window, 1u);
    EXPECT_EQ(frame_of(1), (Rect{300, 200, 900, 700}));
}

TEST_F(Apply, RefusedMovesAndNothingMovedPointAtThePermission) {
    // The recording desktop gives this status back and leaves the window where it is; both numbers
    // reach the text as err 0/-3.
    desktop.move_failure = {0, -3};
    desktop.windows[1].title = "Mix: %2";
    const ConfigRecord config{"Mix", 5, {{"Mix: %2", 10, 10, 400, 300, 0, false}}};
    const RepositionOutcome out =
        reposition(config, {{0, 0, 0, 2560, 1440}}, desktop.screen_list, {{0, 0}}, desktop, 4242);
    EXPECT_EQ(out.failed, QStringList{"'Mix: %2' (err 0/-3)"});
    const StepResult result = step_result(out, "Mix");
    // Not ok, because a window was saved and none moved; the empty configuration in the stepper
    // test moves none either and succeeds.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.instruction,
              "⚠ No windows were moved.\n\n⚠ AX errors: 'Mix: %2' (err 0/-3)\n\n"
              "Check Accessibility permissions (System Settings → Privacy → Accessibility).\n\n"
              "You can skip this config by clicking Next →");
}

TEST_F(Apply, StepsRecallWaitMoveAndFinish) {
    Bundle bundle;
    bundle.screens = desktop.screen_list;
    // Four ways a step can go: windows moved, no windows saved, recall refused, and a saved window
    // not found.
    bundle.configs = {{"Edit", 10, {{"Edit: There", 100, 100, 800, 600, 0, false}}},
                      {"Empty", 11, {}},
                      {"Gone", 12, {}},
                      {"Mix", 13, {{"Meters", 100, 100, 800, 600, 0, false}}}};
    sender.missing = {12};
    ApplyStepper stepper(sender, desktop, 0);
    // The heading, the text and the recall are there when start() returns: they are checked before
    // the first wait.
    stepper.start(bundle, {{0, 0}, {1, 1}}, 4242);

    // Recalled, and holding while Pro Tools is brought to the front and
    // its windows are moved.
    EXPECT_EQ(stepper.view().heading, "Step 1 / 4  —  \"Edit\"");
    EXPECT_EQ(stepper.view().instruction, "Recalling  \"Edit\"  and repositioning windows…");
    EXPECT_FALSE(stepper.view().next_enabled);
    EXPECT_EQ(sender.taken(), std::vector<std::string>{"CId_SelectMemoryLocation 10"});
    testsupport::wait_until([&] { return stepper.view().next_enabled; });
    EXPECT_EQ(desktop.fronts, std::vector<bool>{false}) << "without waiting";
    EXPECT_EQ(desktop.moves.size(), 1u);
    EXPECT_TRUE(stepper.view().instruction.startsWith("✓ Moved 1 window(s) for  \"Edit\"."));
    EXPECT_EQ(stepper.view().next_text, "Next  →");

    // A configuration without windows still succeeds.
    stepper.next();
    testsupport::wait_until([&] { return stepper.view().next_enabled; });
    EXPECT_TRUE(stepper.view().instruction.startsWith(
        "✓ Moved 0 window(s) for  \"Empty\".\n\nNow save these positions"));

    // A marker this session lacks: its message, and Next as it was.
    stepper.next();
    // No wait here: a refused recall moves no windows, so next() itself brings up the message and
    // leaves Next on.
    EXPECT_EQ(stepper.view().heading, "Step 3 / 4  —  \"Gone\"");
    EXPECT_EQ(stepper.view().instruction,
              "⚠ Could not recall configuration: PTSL Error: No memory location 12");
    EXPECT_TRUE(stepper.view().next_enabled);
    EXPECT_EQ(stepper.view().next_text, "Next  →");

    // The last step: nothing found, so no Finish.
    stepper.next();
    testsupport::wait_until([&] { return stepper.view().next_enabled; });
    // Finish is offered after a last step that succeeded, and Meters matches no live window.
    // Calling next() still ends the run from here.
    EXPECT_EQ(stepper.view().next_text, "Next  →");
    EXPECT_TRUE(stepper.view().instruction.startsWith("⚠ No windows were moved."));

    stepper.next();
    EXPECT_TRUE(stepper.view().done);
    // The number is that of the configurations in the bundle, 4, whatever came of the single
    // steps.
    EXPECT_EQ(stepper.view().done_text,
              "✓ All 4 configurations applied.\n"
              "Remember to save your Pro Tools session to keep the changes.");
    EXPECT_EQ(desktop.calls_on_gui_thread, 0) << "the windows are reached off the GUI thread";
}

TEST_F(Apply, AProToolsThatCannotBeBroughtToTheFrontIsToldAndTheStepGoesOn) {
    // Makes bringing Pro Tools to the front fail with this text. The failure is a warning in the
    // step's text; the moves are tried all the same.
    desktop.front_failure = "pgrep did not run: timed out";
    const struct {
        const char* what;
        SavedWindow saved;
        QString instruction;
        QString next_text;
        std::size_t moves;
    } cases[] = {
        {"its window moves",
         {"Edit: There", 100, 100, 800, 600, 0, false},
         "✓ Moved 1 window(s) for  \"Edit\".\n\n"
         "⚠ Pro Tools was not brought to the front: pgrep did not run: timed out\n\n"
         "Now save these positions into Pro Tools:\n\n"
         "    Window  →  Configurations  →  Update Configuration  →  Edit\n\n"
         "Then click Next →",
         "Finish  ✓",
         1},
        {"its window is not there",
         {"Video", 10, 10, 300, 200, 0, false},
         "⚠ No windows were moved.\n\n"
         "⚠ Pro Tools was not brought to the front: pgrep did not run: timed out\n"
         "⚠ Skipped: 'Video' (no AX ref)\n\n"
         "Check Accessibility permissions (System Settings → Privacy → Accessibility).\n\n"
         "You can skip this config by clicking Next →",
         "Next  →",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The desktop serves both cases, so the moves are cleared to count one case at a time. The
        // activations are left to add up: two in the end, both recorded although they failed.
        desktop.moves.clear();
        Bundle bundle;
        bundle.screens = desktop.screen_list;
        bundle.configs = {{"Edit", 10, {c.saved}}};
        ApplyStepper stepper(sender, desktop, 0);
        stepper.start(bundle, {{0, 0}}, 4242);
        ASSERT_TRUE(testsupport::wait_until([&] { return stepper.view().next_enabled; }));
        EXPECT_EQ(stepper.view().instruction, c.instruction);
        EXPECT_EQ(stepper.view().next_text, c.next_text);
        EXPECT_EQ(desktop.moves.size(), c.moves);
    }
    EXPECT_EQ(desktop.fronts, (std::vector<bool>{false, false}));
    EXPECT_EQ(desktop.calls_on_gui_thread, 0);
}

TEST_F(Apply, TheLastStepFinishesAfterASuccess) {
    Bundle bundle;
    bundle.screens = desktop.screen_list;
    bundle.configs = {{"Edit", 10, {{"Edit: There", 100, 100, 800, 600, 0, false}}}};
    ApplyStepper stepper(sender, desktop, 0);
    stepper.start(bundle, {{0, 0}}, 4242);
    testsupport::wait_until([&] { return stepper.view().next_enabled; });
    // A single configuration is first and last at once: its success turns Next into Finish, and
    // the same next() then ends the run.
    EXPECT_EQ(stepper.view().next_text, "Finish  ✓");
    stepper.next();
    EXPECT_EQ(stepper.view().done_text,
              "✓ All 1 configuration applied.\n"
              "Remember to save your Pro Tools session to keep the changes.");
}

} // namespace
} // namespace winconfig
