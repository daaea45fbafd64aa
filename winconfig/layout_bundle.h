#pragma once

// The layout file carried between machines: a ZIP archive (".ptlayout")
// holding "layout.json", the screens and the windows of every window
// configuration, and "screen_{i}.jpg", a picture of each screen.
#include "winconfig/geometry.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace winconfig {

struct SavedWindow {
    std::string title;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    int screen = 0; // screen_for of the top-left corner
    bool zoomed = false;
    bool operator==(const SavedWindow&) const = default;
};

struct ConfigRecord {
    std::string name;
    int marker_number = 0;
    std::vector<SavedWindow> windows;
    bool operator==(const ConfigRecord&) const = default;
};

struct Bundle {
    // Local time the capture ended, YYYY-MM-DDTHH:MM:SS; absent in files
    // that lack it.
    std::optional<std::string> captured_at;
    std::vector<ScreenRecord> screens;
    std::vector<ConfigRecord> configs;
    // What the coordinates count. Absent in files from earlier versions,
    // which recorded neither units nor the screens' scales and usable
    // areas: those are applied as they always were.
    std::optional<Units> units;
    // The system that wrote the file; absent when its "platform" names none
    // known here.
    std::optional<System> system;
    // One RGB picture per screen, same order (read back in the JPEG
    // decoder's 32-bit RGB).
    std::vector<QImage> screenshots;
};

// Stands in for a picture that is missing or cannot be decoded.
constexpr int PLACEHOLDER_W = 1920;
constexpr int PLACEHOLDER_H = 1080;
inline const QColor PLACEHOLDER_COLOUR{0x1E, 0x43, 0x50};

// What a file from elsewhere may hold at most.
constexpr std::size_t MAX_SCREENS = 64;
constexpr std::size_t MAX_CONFIGS = 1000;
constexpr std::size_t MAX_WINDOWS = 1000; // per configuration
constexpr std::size_t MAX_LAYOUT_JSON_BYTES = 16 * 1024 * 1024;
constexpr std::size_t MAX_PICTURE_BYTES = 64 * 1024 * 1024;
constexpr long long MAX_PICTURE_PIXELS = 40'000'000;
constexpr double MAX_COORDINATE = 1'000'000;

// The name a file written on that system records as its "platform", as
// Python's sys.platform spells it (the format's first files came from
// macOS, "darwin").
std::string platform_name(System system);
// What a file's "platform" names; absent for a name not known here.
std::optional<System> system_named(const std::string& platform);

// Writes the bundle to path, with the screens' scales and usable areas
// when it has units, under the name of the system it came from (this one
// when it names none), replacing the file there only once the whole archive
// is written. Throws std::runtime_error on failure, leaving an earlier file
// untouched.
void save(const QString& path, const Bundle& bundle);

// Reads the file at path. Missing or damaged pictures come back as the
// placeholder; a file that is not a layout, or holds more or larger things
// than a layout can, is refused with std::runtime_error.
Bundle load(const QString& path);

} // namespace winconfig
