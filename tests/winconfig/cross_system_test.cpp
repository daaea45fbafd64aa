// A layout carried between a Mac, a Windows PC and a Linux desktop, each a
// fake window system behind the desktop window access: captured on one,
// written to a file, read and applied on another, the windows land where
// the same arrangement has them there.
#include "platform/testing/fake_window_system.h"
#include "tests/support/event_loop.h"
#include "winconfig/layout_bundle.h"
#include "winconfig/transfer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace winconfig {

static void PrintTo(const Rect& r, std::ostream* out) {
    *out << r.x << ", " << r.y << ", " << r.w << " x " << r.h;
}

namespace {

constexpr qint64 PRO_TOOLS = 4242;

// Recalls are taken and answered with nothing.
class AnsweringSender final : public ptlink::PtslSender {
public:
    std::string send_command_text(const std::string&, const std::optional<ptlink::Json>&) override {
        return {};
    }
};

struct Placed {
    std::string title;
    Rect frame;
    bool zoomed = false;
};

// One studio's desktop: its screens, and where one arrangement of Pro
// Tools' windows puts them there. Everywhere, screen 1 is the dense one;
// the Edit window fills its usable area zoomed (maximised), a plug-in
// window of 400 x 300 logical units is centred a quarter of the way into
// it, and the Mix window of 1600 x 900 logical units sits in the middle of
// screen 0's usable area.
struct Studio {
    const char* name;
    System system;
    bool in_points;
    std::vector<platform::SystemScreen> screens;
    std::vector<Placed> windows;
};

const Studio MAC{"Mac",
                 System::MacOS,
                 true,
                 // An external display with the menu bar and the Dock; the built-in
                 // Retina display to its left, with a menu bar of its own.
                 {{0, 0, 2560, 1440, 1, platform::ScreenArea{0, 25, 2560, 1340}},
                  {-1440, 0, 1440, 900, 2, platform::ScreenArea{-1440, 25, 1440, 875}}},
                 {{"Edit: Song", {-1440, 25, 1440, 875}, true},
                  {"EQ3 7-Band", {-1280, 93.75, 400, 300}, false},
                  {"Mix: Song", {480, 245, 1600, 900}, false}}};

const Studio WINDOWS{"Windows",
                     System::Windows,
                     false,
                     // A monitor at 100 % with the taskbar; a 4K monitor at 200 % without.
                     {{0, 0, 1920, 1080, 1, platform::ScreenArea{0, 0, 1920, 1032}},
                      {1920, 0, 3840, 2160, 2, platform::ScreenArea{1920, 0, 3840, 2160}}},
                     {{"Edit: Song", {1920, 0, 3840, 2160}, true},
                      {"EQ3 7-Band", {2480, 240, 800, 600}, false},
                      {"Mix: Song", {160, 66, 1600, 900}, false}}};

const Studio LINUX{"Linux",
                   System::Linux,
                   false,
                   // A top panel across both monitors; Qt scales the second by two.
                   {{0, 0, 2560, 1440, 1, platform::ScreenArea{0, 32, 2560, 1408}},
                    {2560, 0, 3840, 2160, 2, platform::ScreenArea{2560, 32, 3840, 2128}}},
                   {{"Edit: Song", {2560, 32, 3840, 2128}, true},
                    {"EQ3 7-Band", {3120, 264, 800, 600}, false},
                    {"Mix: Song", {480, 286, 1600, 900}, false}}};

// The studio's desktop, its windows where the arrangement has them.
struct Desktop {
    platform::FakeWindowSystem* windows;
    std::shared_ptr<DesktopWindowAccess> access;
};

Desktop desktop_of(const Studio& studio, const std::vector<Placed>& windows) {
    auto fake = std::make_unique<platform::FakeWindowSystem>();
    platform::FakeWindowSystem* held = fake.get();
    held->in_points = studio.in_points;
    held->screen_list = studio.screens;
    held->pid = PRO_TOOLS;
    platform::WindowHandle handle = 1;
    for (const Placed& w : windows)
        held->windows.push_back(
            {handle++, w.title, w.frame.x, w.frame.y, w.frame.w, w.frame.h, w.zoomed, false});
    return {held, std::make_shared<DesktopWindowAccess>(
                      std::move(fake), std::make_unique<platform::FixedProcessFinder>(PRO_TOOLS),
                      studio.system)};
}

// Captures the studio's arrangement as one configuration and writes it
// with a picture of each screen.
void capture_to(const QString& path, const Studio& studio, bool as_earlier_versions) {
    const Desktop here = desktop_of(studio, studio.windows);
    TransferWaits waits;
    waits.pause = [](std::chrono::milliseconds) {};
    CaptureWorker worker(std::make_shared<AnsweringSender>(), {{7, "Mixing"}}, here.access,
                         here.access->screens(), waits);
    std::optional<Bundle> captured;
    QObject::connect(&worker, &CaptureWorker::finished, [&](const Bundle& b) { captured = b; });
    QObject::connect(&worker, &CaptureWorker::error,
                     [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    worker.run();
    ASSERT_TRUE(captured);
    for (const ScreenRecord& s : captured->screens) {
        QImage picture(s.w / 16, s.h / 16, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        captured->screenshots.push_back(picture);
    }
    if (as_earlier_versions)
        captured->units.reset();
    save(path, *captured);
}

// Applies the file on the studio, its windows all elsewhere at first, and
// gives where each window ended, by title.
std::map<std::string, Placed> apply_on(const QString& path, const Studio& studio) {
    std::vector<Placed> elsewhere;
    for (const Placed& w : studio.windows)
        elsewhere.push_back({w.title, {10, 40, 300, 200}, false});
    const Desktop here = desktop_of(studio, elsewhere);
    const Bundle bundle = load(path);
    AnsweringSender sender;
    ApplyStepper stepper(sender, *here.access, 0);
    stepper.start(bundle, {{0, 0}, {1, 1}}, PRO_TOOLS);
    EXPECT_TRUE(testsupport::wait_until([&] { return stepper.view().next_enabled; }));
    EXPECT_TRUE(stepper.view().instruction.startsWith("✓ Moved 3 window(s)"))
        << stepper.view().instruction.toStdString();
    std::map<platform::WindowHandle, Placed> by_handle;
    for (const auto& w : here.windows->windows)
        by_handle[w.handle] = {w.title, {w.x, w.y, w.w, w.h}, w.zoomed};
    for (const platform::FakeWindowSystem::Call& call : here.windows->calls) {
        Placed& w = by_handle[call.window];
        if (call.what == "move")
            std::tie(w.frame.x, w.frame.y) = std::tie(call.a, call.b);
        else if (call.what == "resize")
            std::tie(w.frame.w, w.frame.h) = std::tie(call.a, call.b);
        else if (call.what == "zoom")
            w.zoomed = call.a != 0;
    }
    std::map<std::string, Placed> out;
    for (const auto& [handle, w] : by_handle)
        out[w.title] = w;
    return out;
}

TEST(CrossSystem, AnArrangementCarriedBetweenAnyTwoStudiosLandsAsItIsArrangedThere) {
    const struct {
        const Studio& from;
        const Studio& to;
    } journeys[] = {
        {MAC, WINDOWS},   {WINDOWS, MAC},   {MAC, LINUX},       {LINUX, MAC},
        {WINDOWS, LINUX}, {LINUX, WINDOWS}, {WINDOWS, WINDOWS},
    };
    for (const auto& j : journeys) {
        SCOPED_TRACE(std::string(j.from.name) + " to " + j.to.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("studio.ptlayout"));
        capture_to(path, j.from, false);
        const std::map<std::string, Placed> landed = apply_on(path, j.to);
        for (const Placed& expected : j.to.windows) {
            SCOPED_TRACE(expected.title);
            ASSERT_TRUE(landed.count(expected.title));
            EXPECT_EQ(landed.at(expected.title).frame, expected.frame);
            EXPECT_EQ(landed.at(expected.title).zoomed, expected.zoomed);
        }
    }
}

TEST(CrossSystem, EachStudioSaysWhenAFileComesFromTheOtherSystem) {
    const struct {
        const Studio& from;
        const Studio& to;
        bool as_earlier_versions;
        QString text;
    } cases[] = {
        {MAC, WINDOWS, false,
         "⚠ Captured on macOS, not Windows: window sizes are converted from its points to this "
         "machine's pixels through each screen's scale, and windows are kept clear of the menu "
         "bar, Dock, taskbar and panels."},
        {WINDOWS, MAC, false,
         "⚠ Captured on Windows, not macOS: window sizes are converted from its pixels to this "
         "machine's points through each screen's scale, and windows are kept clear of the menu "
         "bar, Dock, taskbar and panels."},
        {LINUX, WINDOWS, false,
         "⚠ Captured on Linux, not Windows: window sizes are converted through each screen's "
         "scale, and windows are kept clear of the menu bar, Dock, taskbar and panels."},
        {WINDOWS, MAC, true,
         "⚠ Captured on Windows, not macOS, by an earlier version that recorded no screen "
         "scales: window sizes are applied as they were recorded and may need resizing."},
        {MAC, MAC, false, ""},
        {LINUX, LINUX, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from.name) + " to " + c.to.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("studio.ptlayout"));
        capture_to(path, c.from, c.as_earlier_versions);
        const Desktop here = desktop_of(c.to, {});
        EXPECT_EQ(other_system_text(load(path), here.access->system(), here.access->units()),
                  c.text);
    }
}

// A file without units, as earlier versions wrote: the position by the
// relative centre of the whole screens, the size as recorded, as ever.
TEST(CrossSystem, AFileFromAnEarlierVersionAppliesAsItAlwaysDid) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("earlier.ptlayout"));
    capture_to(path, MAC, true);
    const std::map<std::string, Placed> landed = apply_on(path, WINDOWS);
    const std::pair<std::string, Rect> expected[] = {
        {"Edit: Song", {3120, 672.5, 1440, 875}},
        {"EQ3 7-Band", {2680, 435, 400, 300}},
        {"Mix: Song", {160, 71.25, 1600, 900}},
    };
    for (const auto& [title, frame] : expected) {
        const Rect& got = landed.at(title).frame;
        EXPECT_NEAR(got.x, frame.x, 1e-9) << title;
        EXPECT_NEAR(got.y, frame.y, 1e-9) << title;
        EXPECT_EQ(got.w, frame.w) << title;
        EXPECT_EQ(got.h, frame.h) << title;
    }
    EXPECT_TRUE(landed.at("Edit: Song").zoomed);
}

} // namespace
} // namespace winconfig
