#include "platform/windows/core/processes.h"

#include "helper_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_windows::HelperProcess;

// Wine runs every process as the one user: another account's Pro Tools,
// which the token comparison leaves out, cannot be made here.
TEST(ProcessLookup, FindsProToolsByItsWholeExecutableName) {
    struct Case {
        std::wstring name;
        bool found;
    };
    const Case cases[] = {
        {std::wstring(platform::win32::PRO_TOOLS_EXE), true},
        {L"PROTOOLS.exe", true},
        {L"protools.EXE", true},
        {L"ProTools", false},
        {L"Pro Tools.exe", false},
        {L"ProTools.exe.exe", false},
    };
    HelperProcess pro_tools("ProTools.exe", {});
    for (const Case& c : cases) {
        const auto pid = platform::win32::find_own_process(c.name);
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        if (c.found)
            EXPECT_EQ(pid, pro_tools.pid());
        else
            EXPECT_FALSE(pid);
    }
}

TEST(ProcessLookup, NothingOnceProToolsHasEnded) {
    { HelperProcess pro_tools("ProTools.exe", {}); }
    EXPECT_FALSE(platform::win32::find_own_process(platform::win32::PRO_TOOLS_EXE));
}

} // namespace
