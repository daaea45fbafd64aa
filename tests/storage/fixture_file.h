#pragma once

// The marker fixtures written by Python (see fixtures/README.md).
#include "ptlink/ptslclient.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace storagetest {

using ptlink::Json;

inline Json load_json_file(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return Json::parse(in);
}

// A fixture of tests/storage/fixtures: the markers as listed, and the record.
struct Fixture {
    std::vector<std::pair<std::string, std::string>> markers;
    Json payload;
};

// dir is the fixtures folder, given to each test program by its build.
inline Fixture load_fixture(const std::string& dir, const std::string& file) {
    const Json json = load_json_file(dir + "/" + file);
    Fixture fixture;
    for (const auto& marker : json.at("markers"))
        fixture.markers.emplace_back(marker.at("name"), marker.at("comments"));
    fixture.payload = json.at("payload");
    return fixture;
}

} // namespace storagetest
