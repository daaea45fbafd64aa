#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Finds this user's Pro Tools among the running processes.
class ProcessFinder {
public:
    virtual ~ProcessFinder() = default;

    // Pro Tools' process id, the first when several run; absent when it is
    // not running. Throws std::runtime_error when the process list cannot
    // be read. Another account's process of that name is never reported.
    virtual std::optional<qint64> find_pro_tools() = 0;

protected:
    ProcessFinder() = default;
    ProcessFinder(const ProcessFinder&) = default;
    ProcessFinder& operator=(const ProcessFinder&) = default;
};

// The finder of the system the program was built for.
std::unique_ptr<ProcessFinder> make_process_finder();

// The first process id of a list, one a line: absent for no output; throws
// std::runtime_error for anything that is not an id.
std::optional<qint64> parse_process_id(const QString& listing);

} // namespace platform
