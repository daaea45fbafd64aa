// What the session commands of PTSL do to a session and answer. Transport,
// registration, events and faults live in the PTSL service.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ptsl.pb.h"
#include "standin/session.h"

namespace standin {

// Becomes one non-warning entry of the error document. Types are Pro Tools'
// own, so that a client meets no other.
class CommandError : public std::runtime_error {
public:
    CommandError(ptsl::CommandErrorType type, const std::string& message)
        : std::runtime_error(message), type_(type) {}
    ptsl::CommandErrorType type() const { return type_; }

private:
    ptsl::CommandErrorType type_;
};

struct Warning {
    ptsl::CommandErrorType type;
    std::string message;
};

struct Outcome {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    std::vector<Warning> warnings;
    // Set instead of body by a command that writes its answer as text: the
    // body as it goes on the wire, defaults already left out if asked for.
    std::optional<std::string> wire_body;
};

bool is_session_command(ptsl::CommandId command);

// Throws CommandError. session is std::nullopt when no session is open.
// omit_defaults: answers leave out what holds its default, as Pro Tools may.
Outcome run_session_command(ptsl::CommandId command, const nlohmann::json& body,
                            std::optional<Session>& session, bool omit_defaults);

// Shared with the control interface's /fit.
int fit_heights(Session& s);

} // namespace standin
