// The PTSL commands that open, create, save and close sessions, and drive
// the transport: they act on the host's state as a whole (events, the
// session's file and folder) rather than on the open session alone.
#pragma once

#include <nlohmann/json.hpp>

#include "ptsl.pb.h"
#include "standin/commands.h"

namespace standin {

class HostState;

bool is_lifecycle_command(ptsl::CommandId command);

// Throws CommandError. Files are read and written only inside the session
// folder.
Outcome run_lifecycle_command(ptsl::CommandId command, const nlohmann::json& body,
                              HostState& state);

} // namespace standin
