#include "platform/windows/core/fit_keystroke.h"

#include "platform/windows/core/desktop_windows.h"
#include "platform/windows/core/processes.h"
#include "platform/windows/core/security.h"

#include "helper_process.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_windows::HelperProcess;

TEST(ForegroundFitKeystroke, ProToolsComesToTheFrontAndGetsStartAltCtrlDown) {
    VR_REQUIRE_FOREGROUND();
    HelperProcess pro_tools("ProTools.exe", {{"Edit: Session", 40, 50, 500, 300, ""}});
    // Another program in front, as the companion's own window is when its
    // button is pressed.
    HelperProcess other("window_helper.exe", {{"Companion", 100, 100, 300, 200, ""}});
    ASSERT_NE(platform::win32::activate(other.windows().front(), true),
              platform::win32::Activation::Refused);

    const auto pid = platform::win32::find_own_process(platform::win32::PRO_TOOLS_EXE);
    ASSERT_EQ(pid, pro_tools.pid());
    EXPECT_TRUE(platform::win32::send_fit_keystroke(*pid));
    EXPECT_EQ(::GetForegroundWindow(), pro_tools.windows().front());

    const auto key = [](const char* move, int vk) {
        return move + std::string(" ") + std::to_string(vk);
    };
    const std::vector<std::string> expected{
        key("down", VK_LWIN), key("down", VK_MENU),  key("down", VK_CONTROL), key("down", VK_DOWN),
        key("up", VK_DOWN),   key("up", VK_CONTROL), key("up", VK_MENU),      key("up", VK_LWIN)};
    std::vector<std::string> received;
    while (received.size() < expected.size()) {
        const auto line = pro_tools.next_line();
        if (!line)
            break;
        received.push_back(*line);
    }
    EXPECT_EQ(received, expected);
    // Nothing of it reached the program that was in front before.
    EXPECT_EQ(other.next_line(0), std::nullopt);
}

TEST(FitKeystroke, AProToolsWithoutAWindowOnScreenTakesNoKeystroke) {
    for (const char* flags : {"hidden", "minimized"}) {
        HelperProcess pro_tools("ProTools.exe", {{"Edit: Session", 40, 50, 500, 300, flags}});
        EXPECT_THROW(platform::win32::send_fit_keystroke(pro_tools.pid()), std::runtime_error)
            << flags;
        // Nothing was typed for it into another program either.
        EXPECT_EQ(pro_tools.next_line(0), std::nullopt) << flags;
    }
}

// Windows drops input from a program below another's integrity level
// without a word; a Pro Tools at this program's level is reached. (Wine runs
// every process at one level: the refusal itself is not seen here.)
TEST(FitKeystroke, AProToolsAtThisProgramsLevelIsReached) {
    HelperProcess pro_tools("ProTools.exe", {{"Edit: Session", 40, 50, 500, 300, ""}});
    EXPECT_EQ(platform::win32::process_integrity(pro_tools.pid()),
              platform::win32::own_integrity());
    EXPECT_NO_THROW(platform::win32::check_input_reaches(pro_tools.pid()));
}

} // namespace
