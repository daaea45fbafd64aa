#pragma once

// A Pro Tools that lists a fixed set of memory locations and records every
// other command it is sent, without acting on it.
#include "ptlink/ptslclient.h"

#include <string>
#include <utility>
#include <vector>

namespace storagetest {

using ptlink::Json;

class ListingSender final : public ptlink::PtslSender {
public:
    std::string send_command_text(const std::string& command,
                                  const std::optional<Json>& body) override {
        if (command == "CId_GetMemoryLocations") {
            if (listing_fails)
                throw ptlink::PtslError("PT_UnknownError: listing refused");
            return Json{{"memory_locations", locations}}.dump();
        }
        sent.emplace_back(command, body.value_or(Json::object()));
        return {};
    }

    // Listed in this order, numbered from 1.
    void list(const std::vector<std::pair<std::string, std::string>>& markers) {
        locations = Json::array();
        int number = 0;
        for (const auto& [name, comments] : markers)
            locations.push_back(Json{{"number", ++number}, {"name", name}, {"comments", comments}});
    }

    Json locations = Json::array();
    bool listing_fails = false;
    std::vector<std::pair<std::string, Json>> sent;
};

} // namespace storagetest
