// The stand-in's Edit window on a real X server, driven with the mouse and
// keyboard, by the program's fit keystroke, and read by a PTSL client the way
// the program reads Pro Tools.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QTest>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "platform/x11/x11_fit_keystroke.h"
#include "ptlink/ptslclient.h"
#include "standin/window/edit_window.h"
#include "tests/standin/host_fixture.h"
#include "tests/support/x11_windows.h"

namespace standin::window {
namespace {

using ptlink::Json;

// Runs an EditWindow and a PTSL client against one Host, whose session is the state they share. A
// test acts at one end, by mouse, keystroke, client command or direct call, and looks at another:
// the client's answers, the view's lanes, the status text or the windows the X server lists. The
// window follows the host through the Qt event loop, so such checks poll with qWaitFor, which
// keeps events running and returns as soon as the condition holds. This constant is therefore only
// an upper limit, spent in full when something fails.
constexpr int kPatienceMs = 5000;

// Notes that a key release reached the application.
class KeyRelease : public QObject {
public:
    // Stays true once set, so it has to be cleared before each keystroke that is to be observed.
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The old value comes first so that later events of other types do not reset it.
        seen = seen || e->type() == QEvent::KeyRelease;
        // False passes the event on to its receiver; true would swallow it and change what the
        // window sees.
        return false;
    }
};

// A window of another X client, which can take the input focus from every
// window of this process.
class OtherClientWindow {
public:
    // Opens a connection of its own to the default display, so the server treats this window as
    // another client's although it lives in the same process.
    OtherClientWindow() : c_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        window_ = xcb_generate_id(c_.get());
        xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, window_, screen->root, 1200, 0, 200, 200,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // The X server refuses focus to a window that is not viewable, so it is mapped here, ahead
        // of take_focus.
        xcb_map_window(c_.get(), window_);
    }

    void take_focus() {
        xcb_set_input_focus(c_.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        // Asking for the focus and waiting for the reply flushes the queued requests and returns
        // once the server has processed them. The reply is allocated by xcb and belongs to the
        // caller, hence the free.
        std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    }

private:
    // Disconnecting makes the server destroy the client's windows, so window_ needs no cleanup of
    // its own.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c_;
    xcb_window_t window_ = XCB_NONE;
};

// Keeps track order and includes hidden tracks, so two sessions compare by name and height alone.
std::vector<std::pair<std::string, int>> heights(const Session& s) {
    std::vector<std::pair<std::string, int>> out;
    for (const Track& t : s.tracks)
        out.emplace_back(t.name, t.height);
    return out;
}

class EditWindowTest : public ::testing::Test {
protected:
    // The order matters: the host must be started before the client connects, and the window is
    // built on a reference to the host. If the window is never exposed, the fatal assertion skips
    // the test body.
    void SetUp() override {
        host = std::make_unique<Host>(standin::testing::small_session());
        host->start();
        client = std::make_unique<ptlink::PTSLClient>(host->address());
        client->connect();
        window = std::make_unique<EditWindow>(*host);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Runs in reverse of SetUp, so the window and the client are gone before the host they use. It
    // also runs after a failed SetUp, where resetting an empty pointer does nothing.
    void TearDown() override {
        window.reset();
        client.reset();
        host.reset();
    }

    TimelineView& view() { return window->timeline(); }

    std::vector<std::string> lane_names() {
        std::vector<std::string> out;
        // A lane holds an index into the tracks, which is looked up in the view's own session; the
        // host's may already be newer.
        for (const Lane& l : view().lanes())
            out.push_back(view().session()->tracks[l.track].name);
        return out;
    }

    // Middle of the named track's name cell, in viewport coordinates.
    QPoint name_cell(const std::string& track) {
        // A lane with no position on screen is passed over, so an existing track can still end in
        // the failure below. The null point returned then is a real coordinate, the top left
        // corner.
        for (const Lane& l : view().lanes())
            if (view().session()->tracks[l.track].name == track)
                if (auto y = view().lane_y(l))
                    return {TimelineView::kNameWidth / 2, *y + l.height / 2};
        ADD_FAILURE() << "no lane on screen for " << track;
        return {};
    }

    // Asks over PTSL, so it reports what the host holds and not what the view draws.
    std::vector<std::string> edit_selected() {
        const Json body = {
            {"track_filter_list",
             Json::array({{{"filter", "TLFilter_HasEditSelection"}, {"is_inverted", false}}})},
            {"is_filter_list_additive", false},
            {"pagination_request", {{"limit", 0}, {"offset", 0}}}};
        std::vector<std::string> out;
        const Json answer = client->send_command("CId_GetTrackList", body);
        for (const auto& t : answer.at("track_list"))
            out.push_back(t.at("name"));
        return out;
    }

    // Asks the X server, not Qt, so a match proves that the title and geometry arrived there. Of
    // several windows with the same title, the first listed is returned.
    std::optional<testsupport::X11Window> x11_window(const std::string& title) {
        for (auto& w : testsupport::x11_windows())
            if (w.title == title)
                return w;
        return std::nullopt;
    }

    std::unique_ptr<Host> host;
    std::unique_ptr<ptlink::PTSLClient> client;
    std::unique_ptr<EditWindow> window;
};

TEST_F(EditWindowTest, OpensTitledAfterTheSessionWithOneLanePerVisibleTrack) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11_window("Edit: Small Session").has_value(); },
                                kPatienceMs));
    // Guide is missing because it starts out hidden; a later test brings it in by showing it.
    EXPECT_EQ(lane_names(),
              (std::vector<std::string>{"Music", "Score", "Stems", "Strings", "Dialog"}));

    Session next = standin::testing::small_session();
    next.name = "Reel 2";
    // The window stays the same object and has to follow the new session, first in Qt's title and
    // then in the server's.
    host->open_session(next);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->windowTitle() == "Edit: Reel 2"; }, kPatienceMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x11_window("Edit: Reel 2").has_value(); }, kPatienceMs));
}

TEST_F(EditWindowTest, DraggingOrClickingOnTheTimelineSetsTheSelectionAClientReads) {
    struct Case {
        const char* what;
        int64_t from;
        int64_t to;
    };
    // The backward drag must still give an in time before the out time, and the click must give
    // two equal times.
    const Case cases[] = {
        {"drag forwards", 48000, 144000},
        {"drag backwards", 600000, 200000},
        {"click", 500000, 500000},
    };
    // Below the ruler, so the drag lands among the lanes.
    const int y = TimelineView::kRulerHeight + 30;
    int64_t last_in = -1;
    for (const Case& c : cases) {
        const int x_from = view().x_for_sample(c.from);
        const int x_to = view().x_for_sample(c.to);
        QTest::mousePress(view().viewport(), Qt::LeftButton, {}, QPoint(x_from, y));
        // Without movement the press and release form a plain click.
        if (x_to != x_from)
            QTest::mouseMove(view().viewport(), QPoint(x_to, y));
        QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, QPoint(x_to, y));

        // There is no waiting here: QTest delivers the release before returning, so the selection
        // must already be in the host.
        const Json sel = client->send_command("CId_GetTimelineSelection",
                                              Json{{"location_type", "TLType_Samples"}});
        const int64_t in = std::stoll(sel.at("in_time").get<std::string>());
        const int64_t out = std::stoll(sel.at("out_time").get<std::string>());
        // Compared exactly, because both sides derive from the same pixel. The tolerance further
        // down is for the original sample, which is lost when it is turned into a pixel.
        EXPECT_EQ(in, view().sample_at(std::min(x_from, x_to))) << c.what;
        EXPECT_EQ(out, view().sample_at(std::max(x_from, x_to))) << c.what;
        // Within a pixel of where the pointer went.
        const int64_t pixel = view().sample_at(x_from + 1) - view().sample_at(x_from) + 1;
        EXPECT_NEAR(double(in), double(std::min(c.from, c.to)), double(pixel)) << c.what;
        EXPECT_NEAR(double(out), double(std::max(c.from, c.to)), double(pixel)) << c.what;
        last_in = in;
    }
    // The last case is the click, so in and out are equal; one arg call fills both %1 markers.
    const QString shown = QString("Selection %1 - %1 samples").arg(last_in);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->status_text().contains(shown); }, kPatienceMs))
        << window->status_text().toStdString();
}

TEST_F(EditWindowTest, ClickingNamesTogglesTheEditSelectionAClientReads) {
    auto click = [&](const std::string& track, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view().viewport(), Qt::LeftButton, modifiers, name_cell(track));
    };
    click("Dialog");
    EXPECT_EQ(edit_selected(), (std::vector<std::string>{"Dialog"}));
    click("Score", Qt::ShiftModifier);
    // The answer follows track order, not the order of the clicks.
    EXPECT_EQ(edit_selected(), (std::vector<std::string>{"Score", "Dialog"}));
    // With two tracks selected, a plain click on one keeps it and drops the other. Only a click on
    // the sole selected track, as in the next step, clears the selection.
    click("Score");
    EXPECT_EQ(edit_selected(), (std::vector<std::string>{"Score"}));
    click("Score");
    EXPECT_EQ(edit_selected(), std::vector<std::string>{});
}

TEST_F(EditWindowTest, LanesFollowHiddenStateSetOverPtsl) {
    auto set_hidden = [&](std::vector<std::string> tracks, bool hidden) {
        client->send_command("CId_SetTrackHiddenState",
                             Json{{"track_names", tracks}, {"enabled", hidden}});
    };
    auto lanes_become = [&](std::vector<std::string> wanted) {
        return QTest::qWaitFor([&] { return lane_names() == wanted; }, kPatienceMs);
    };
    set_hidden({"Dialog"}, true);
    EXPECT_TRUE(lanes_become({"Music", "Score", "Stems", "Strings"}));
    // Strings disappears without being named, along with Stems, and comes back below when Stems is
    // shown.
    set_hidden({"Stems"}, true);
    EXPECT_TRUE(lanes_become({"Music", "Score"}));
    set_hidden({"Dialog", "Stems", "Guide"}, false);
    EXPECT_TRUE(lanes_become({"Music", "Score", "Stems", "Strings", "Dialog", "Guide"}));
}

// Pro Tools fits on the program's keystroke whether or not its Edit window
// is the active window: the program sends it without activating anything.
TEST_F(EditWindowTest, TheProgramsFitKeystrokeFitsOnceActiveOrNot) {
    window->resize(1000, 600);
    // The height reaches the host some time after the resize. Fitting earlier would use the old
    // height, and the reference host copies this value too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return host->session()->edit_window_height == view().lane_area_height(); },
        kPatienceMs));
    // Atomic because the host may notify from another thread. The observer shares ownership, so
    // the counter stays valid even if a fatal assertion leaves the test before the observer is
    // removed.
    auto changes = std::make_shared<std::atomic<int>>(0);
    const int observer = host->add_observer([changes] { ++*changes; });
    KeyRelease release;
    qApp->installEventFilter(&release);
    OtherClientWindow other;

    // Active first: once the other client holds the focus, Qt's activation
    // request may carry an older time and be ignored.
    for (const bool active : {true, false}) {
        const char* state = active ? "active" : "inactive";
        // Undoes the previous round's fit. Otherwise the second keystroke could do nothing and the
        // heights would still match.
        host->with_session([](Session& s) {
            for (Track& t : s.tracks)
                t.height = 40;
        });
        // A second host, never started, works out the expected heights from a copy of the session.
        // The test thus shows that the keystroke triggers the fit, not that its arithmetic is
        // right.
        Host reference(*host->session());
        reference.fit_to_window();
        if (active) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        } else {
            other.take_focus();
            // A null focus window means that no window of this process has the focus any more.
            ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; },
                                        kPatienceMs));
        }
        *changes = 0;
        // Cleared along with the counter only after the setup, whose height changes must not count
        // as the fit.
        release.seen = false;

        // Aimed at this very process and delivered through the event loop, so its effect has to be
        // waited for.
        platform::x11::post_fit_keystroke_to(QCoreApplication::applicationPid());

        // The release comes after the press, so the press has been handled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return release.seen; }, kPatienceMs)) << state;
        EXPECT_EQ(heights(*host->session()), heights(*reference.session())) << state;
        // Exactly one change: a keystroke handled twice would give the same heights but notify
        // again.
        EXPECT_EQ(*changes, 1) << state;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Takes one copy, so all lanes are compared with the same state.
                const Session s = *host->session();
                return std::all_of(
                    view().lanes().begin(), view().lanes().end(),
                    [&](const Lane& l) { return l.height == s.tracks[l.track].height; });
            },
            kPatienceMs))
            << state;
    }
    host->remove_observer(observer);
}

TEST_F(EditWindowTest, RecallingAWindowConfigurationMovesItsWindows) {
    // Memory locations 20 and 21 recall window configurations 1 and 2, which the small session has
    // to provide.
    for (const auto& [number, index] : {std::pair{20, 1}, std::pair{21, 2}})
        client->send_command(
            "CId_CreateMemoryLocation",
            Json{{"number", number},
                 {"name", "WC " + std::to_string(index)},
                 {"start_time", "0"},
                 {"end_time", "0"},
                 {"time_properties", "TP_None"},
                 {"reference", "MLR_Absolute"},
                 {"general_properties",
                  {{"window_configuration", true}, {"window_configuration_index", index}}},
                 {"location", "MLC_MainRuler"}});
    auto at = [&](const std::string& title, int x, int y, int w, int h) {
        return QTest::qWaitFor(
            [&] {
                // Position and size come from one lookup, so a window caught halfway through a
                // move does not pass.
                auto win = x11_window(title);
                return win && win->x == x && win->y == y && win->width == w && win->height == h;
            },
            kPatienceMs);
    };
    auto count = [&](const std::string& title) {
        const auto all = testsupport::x11_windows();
        return std::count_if(all.begin(), all.end(),
                             [&](const auto& w) { return w.title == title; });
    };

    // Configuration 2 goes first because it opens the extra windows; configuration 1, with only
    // the Edit window, must then close them.
    client->send_command("CId_SelectMemoryLocation", Json{{"number", 21}});
    EXPECT_TRUE(at("Edit: Small Session", 0, 0, 900, 500));
    EXPECT_TRUE(at("Mix: Small Session", 0, 520, 900, 400));
    EXPECT_TRUE(at("Score: EQ3 7-Band", 920, 40, 360, 260));
    EXPECT_TRUE(at("", 920, 320, 200, 120));

    client->send_command("CId_SelectMemoryLocation", Json{{"number", 20}});
    EXPECT_TRUE(at("Edit: Small Session", 100, 50, 1200, 800));
    // Only the Mix window is waited for; the checks after it expect the others to be gone by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("Mix: Small Session") == 0; }, kPatienceMs));
    EXPECT_EQ(count("Score: EQ3 7-Band"), 0);
    EXPECT_EQ(window->configuration_windows().count(), 0u);
}

TEST_F(EditWindowTest, StatusStripShowsRatesSelectionAndTheLastCommand) {
    host->set_selection(48000, 96000);
    // Sent after the selection is set, so waiting for this name in the strip is also the wait for
    // the selection text checked below.
    client->send_command("CId_GetSessionSampleRate");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->status_text().contains("CId_GetSessionSampleRate"); }, kPatienceMs));
    const QString text = window->status_text();
    for (const char* part : {"Small Session", "48000 Hz", "24 Frame", "Selection 48000 - 96000"})
        EXPECT_TRUE(text.contains(part)) << part << " in " << text.toStdString();
}

} // namespace
} // namespace standin::window
