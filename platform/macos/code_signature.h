#pragma once

#include <optional>
#include <string>

namespace platform::macos {

// What the running program's code signature says of it.
struct CodeSignature {
    // The developer team's identifier: empty for an ad hoc signature.
    std::string team;
    // The code directory's hash, new with every build signed.
    std::string unique;
};

// Absent when the program is not signed or its signature cannot be read.
std::optional<CodeSignature> own_code_signature();

} // namespace platform::macos
