#pragma once

#include "standin/session_files.h"

#include <nlohmann/json.hpp>

#include <string>

namespace testsupport {

// Six tracks at 48 kHz and 24 fps: a 2-frame trim is 4,000 samples. A
// selection of 0..9000 trims to 4000..5000, where Dialog, FX, Muted (hidden)
// hold clips; Verb is an aux and Temp is empty.
inline standin::Session cue_session(const std::string& name = "Cue 12") {
    standin::Session s = standin::session_from_json(nlohmann::json::parse(R"({
      "name": "Cue 12", "sample_rate": "SR_48000", "timecode_rate": "STCR_Fps24",
      "tracks": [
        {"name": "Dialog", "clips": [{"name": "line", "start": 1000, "end": 5000}]},
        {"name": "Music", "clips": [{"name": "cue", "start": 6000, "end": 9000}]},
        {"name": "FX", "clips": [{"name": "hit", "start": 4000, "end": 7000}]},
        {"name": "Verb", "type": "TT_Aux"},
        {"name": "Muted", "hidden": true,
         "clips": [{"name": "old", "start": 1000, "end": 5000}]},
        {"name": "Temp"}
      ]})"));
    s.name = name;
    return s;
}

} // namespace testsupport
