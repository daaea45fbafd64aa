#pragma once

namespace platform::macos {

// Whether the user lets this program use the accessibility service, which
// moving other programs' windows and posting keystrokes to them need; with
// ask, the system prompts the user to allow it when not.
bool accessibility_trusted(bool ask);

} // namespace platform::macos
