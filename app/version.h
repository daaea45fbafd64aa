/*
 * Gives its includers the program's version as one compile-time string.
 */
#pragma once

namespace app {
inline constexpr const char* APP_VERSION = "1.0.0";
}
