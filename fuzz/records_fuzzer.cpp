// The session state record and the preference record, over the bytes as the
// record's JSON text. Neither reader may refuse a record; the preference
// record must read back as it was written.
#include "engine/session_prefs.h"
#include "storage/state_record.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ptlink::Json record = ptlink::Json::parse(data, data + size, nullptr, false);
    if (record.is_discarded())
        return 0;

    storage::record_faults(record);
    const storage::LayerState layers = storage::layers_from_record(record);
    const QStringList listed{QStringLiteral("Audio 1"), QStringLiteral("Dialog")};
    if (const auto baseline = storage::baseline_from_record(record, listed))
        storage::build_state_record(*baseline, layers);

    const engine::SessionPrefs prefs = engine::prefs_from_record(record);
    if (engine::prefs_from_record(engine::build_pref_record(prefs)) != prefs)
        std::abort();
    return 0;
}
