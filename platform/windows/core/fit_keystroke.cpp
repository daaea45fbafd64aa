#include "platform/windows/core/fit_keystroke.h"

#include "platform/windows/core/desktop_windows.h"
#include "platform/windows/core/security.h"

#include <array>
#include <stdexcept>
#include <string>

namespace platform::win32 {
namespace {

struct Key {
    WORD vk;
    // The Start key and the arrows sit in the extended block: without the
    // flag, Down would read as the keypad's 2 with Num Lock off.
    bool extended;
};

constexpr std::array<Key, 4> FIT_KEYS{
    {{VK_LWIN, true}, {VK_MENU, false}, {VK_CONTROL, false}, {VK_DOWN, true}}};

INPUT key_input(Key key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.vk;
    input.ki.wScan = WORD(::MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

} // namespace

void check_input_reaches(DWORD pid) {
    const auto theirs = process_integrity(pid);
    const auto ours = own_integrity();
    if (theirs && ours && *theirs > *ours)
        throw std::runtime_error("Pro Tools runs as administrator, and Windows keeps keystrokes "
                                 "from programs that do not; start both the same way");
}

bool send_fit_keystroke(DWORD pid) {
    // SendInput says nothing when Windows drops input on its way to a
    // program of a higher integrity level: that is told beforehand.
    check_input_reaches(pid);
    const auto windows = windows_of_process(pid);
    if (windows.empty())
        throw std::runtime_error("Pro Tools has no window on screen to take the keystroke");
    if (activate(windows.front().handle, true) == Activation::Refused)
        throw std::runtime_error("Windows kept another program in front of Pro Tools");
    const HWND front = ::GetForegroundWindow();
    if (!front)
        return false;
    if (process_of(front) != pid)
        throw std::runtime_error("Pro Tools could not be brought to the front");
    // The modifiers down in order, the key, then all up in reverse, in one
    // call so that no other input lands between them.
    std::array<INPUT, 2 * FIT_KEYS.size()> inputs{};
    for (std::size_t i = 0; i < FIT_KEYS.size(); ++i) {
        inputs[i] = key_input(FIT_KEYS[i], false);
        inputs[inputs.size() - 1 - i] = key_input(FIT_KEYS[i], true);
    }
    const UINT sent = ::SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        throw std::runtime_error("The keystroke was refused (error " +
                                 std::to_string(::GetLastError()) + ")");
    return true;
}

} // namespace platform::win32
