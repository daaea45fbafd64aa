// Pro Tools among this user's processes through libproc, the kernel's own
// list: current from any thread, where NSWorkspace's running applications
// change only as the main run loop turns, and without AppKit in the
// programs that show no window.
#include "platform/process_finder.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <libproc.h>
#include <sys/param.h>
#include <unistd.h>

namespace platform {
namespace {

// The executable's name, which the kernel keeps for the process.
constexpr char PRO_TOOLS[] = "Pro Tools";
// Processes may start between asking for the list's size and reading it.
constexpr std::size_t SPARE_PIDS = 64;

class LibprocProcessFinder final : public ProcessFinder {
public:
    std::optional<qint64> find_pro_tools() override {
        const uid_t uid = ::getuid();
        const int needed = proc_listpids(PROC_UID_ONLY, uid, nullptr, 0);
        if (needed <= 0)
            throw std::runtime_error("the process list cannot be read");
        std::vector<pid_t> pids(std::size_t(needed) / sizeof(pid_t) + SPARE_PIDS);
        const int bytes =
            proc_listpids(PROC_UID_ONLY, uid, pids.data(), int(pids.size() * sizeof(pid_t)));
        if (bytes <= 0)
            throw std::runtime_error("the process list cannot be read");
        pids.resize(std::size_t(bytes) / sizeof(pid_t));
        // The lowest id, mostly the longest running, as pgrep lists first.
        std::optional<qint64> first;
        for (const pid_t pid : pids) {
            char name[2 * MAXCOMLEN + 1] = {};
            if (pid > 0 && (!first || pid < *first) && proc_name(pid, name, sizeof name) > 0 &&
                std::strcmp(name, PRO_TOOLS) == 0)
                first = pid;
        }
        return first;
    }
};

} // namespace

std::unique_ptr<ProcessFinder> make_process_finder() {
    return std::make_unique<LibprocProcessFinder>();
}

} // namespace platform
