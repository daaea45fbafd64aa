// The chunked stores' reassembly and their writers, over the bytes as Pro
// Tools' answer to the listing of memory locations. Every store operation
// reports its failures as warnings; none may throw or crash.
#include "storage/marker_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// Answers the listing with the fuzzed text and takes every other command.
class ListingSender final : public ptlink::PtslSender {
public:
    explicit ListingSender(std::string listing) : listing_(std::move(listing)) {}

    std::string send_command_text(const std::string& command,
                                  const std::optional<ptlink::Json>&) override {
        return command == "CId_GetMemoryLocations" ? listing_ : std::string();
    }

private:
    std::string listing_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ListingSender ptsl(std::string(reinterpret_cast<const char*>(data), size));
    const storage::WarningReporter warn = [](const QString&) {};
    for (const auto* store : {&storage::STATE_STORE, &storage::PREF_STORE}) {
        const auto record = storage::read_chunked(ptsl, *store, warn);
        storage::write_chunked(ptsl, *store, record.value_or(storage::Json::object()), warn);
        storage::clear_chunked(ptsl, *store, warn);
    }
    storage::upsert_marker(ptsl, "_VRD_HEIGHTS", storage::Json{{"track_heights", true}}, 3, {},
                           warn);
    return 0;
}
