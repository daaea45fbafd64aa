// The preferences file, over the bytes as its whole text: loaded as the
// program loads it, then every session's entry read and updated.
#include "engine/session_prefs.h"
#include "tests/support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One folder for the process, emptied for each input.
    static const testsupport::TempDir dir("vr-fuzz");
    dir.clear();
    const auto path = dir.write(engine::PREFS_FILE_NAME,
                                std::string_view(reinterpret_cast<const char*>(data), size));
    // A file that is no JSON object is moved aside with a warning; the only
    // refusal, failing to move it, cannot happen in a folder of our own.
    ptlink::Json file = engine::load_prefs_file(path, [](const QString&) {});

    QStringList sessions{QStringLiteral("Session")};
    if (const auto it = file.find("sessions"); it != file.end() && it->is_object())
        for (const auto& entry : it->items())
            sessions.append(QString::fromStdString(entry.key()));
    for (const QString& session : sessions) {
        engine::file_track_prefs(file, session);
        const auto prefs = engine::prefs_from_file(file, session);
        engine::update_prefs_file(file, session, prefs.value_or(engine::SessionPrefs{}));
    }
    // What save_prefs_file writes.
    file.dump(2, ' ', true);
    return 0;
}
