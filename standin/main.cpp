// pt-standin: a stand-in Pro Tools for developing and testing PTSL clients.
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "standin/host.h"
#include "standin/window/run.h"

namespace {

// Lock-free, so the handler may set it, whichever thread the signal lands on.
std::atomic<bool> stop_requested = false;
// An atomic that fell back on a lock could deadlock a handler that interrupted the lock's holder,
// so such a platform fails to build.
static_assert(std::atomic<bool>::is_always_lock_free);

// Sets the flag and nothing else, since little more is allowed in a signal handler. main's wait
// loop reads the flag, and the edit window is handed it.
extern "C" void request_stop(int) {
    stop_requested = true;
}

constexpr const char* kUsage =
    "usage: pt-standin [--listen HOST:PORT] [--control HOST:PORT]\n"
    "                  [--session FILE | --generate TRACKS,CLIPS | --no-session]\n"
    "                  [--window] [--omit-defaults] [--session-folder DIR]\n"
    "                  [--ready-delay MS] [--ptsl-version YEAR[.MINOR[.REVISION]]]\n";

// At most one of session_file, generate and no_session is set once parse returns. With none of
// them, main starts on the demo session.
struct Options {
    std::string listen = "localhost:31416";
    std::string control = "127.0.0.1:31417";
    std::optional<std::string> session_file;
    std::optional<std::pair<int, int>> generate;
    bool no_session = false;
    bool window = false;
    bool omit_defaults = false;
    std::optional<std::string> session_folder;
    int ready_delay_ms = 0;
    std::optional<std::array<int, 3>> ptsl_version;
};

// A whole number of at least 0, all of `text`.
int whole_number(std::string_view text, const std::string& option) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars skips no spaces and takes no plus sign, but it does read a minus, hence the test
    // for n < 0. Comparing `end` refuses trailing text: for '12x' it stops at the x with n = 12. A
    // number too large for int comes back as an error in ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || n < 0)
        throw std::invalid_argument(option + " takes whole numbers, not '" + std::string(text) +
                                    "'");
    return n;
}

// YEAR[.MINOR[.REVISION]]; parts left out are 0.
std::array<int, 3> ptsl_version(std::string_view text) {
    std::array<int, 3> parts{};
    size_t part = 0;
    for (;;) {
        const auto dot = text.find('.');
        // Tested before the write, so a fourth part throws instead of running past the array.
        if (part == parts.size())
            throw std::invalid_argument("--ptsl-version takes YEAR[.MINOR[.REVISION]]");
        // '2024.10' stores 2024, drops five characters, then finds no dot in '10' and returns
        // {2024, 10, 0}. '2024.' leaves an empty part, which whole_number refuses.
        parts[part++] = whole_number(text.substr(0, dot), "--ptsl-version");
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        // Options without a value are matched before the check for a following argument; below it
        // they would swallow the next option.
        if (arg == "--window") {
            o.window = true;
            continue;
        }
        if (arg == "--omit-defaults") {
            o.omit_defaults = true;
            continue;
        }
        if (arg == "--no-session") {
            o.no_session = true;
            continue;
        }
        if (i + 1 >= argc)
            throw std::invalid_argument("'" + arg + "' needs a value or is unknown");
        // The next argument is taken whatever it looks like: '--session --window' names a file
        // '--window'. When an option is repeated, the last value wins.
        const std::string value = argv[++i];
        if (arg == "--listen") {
            o.listen = value;
        } else if (arg == "--control") {
            o.control = value;
        } else if (arg == "--session-folder") {
            o.session_folder = value;
        } else if (arg == "--session") {
            o.session_file = value;
        } else if (arg == "--ready-delay") {
            o.ready_delay_ms = whole_number(value, arg);
        } else if (arg == "--ptsl-version") {
            o.ptsl_version = ptsl_version(value);
        } else if (arg == "--generate") {
            const auto comma = value.find(',');
            if (comma == std::string::npos)
                throw std::invalid_argument("--generate takes TRACKS,CLIPS");
            o.generate = {std::stoi(value.substr(0, comma)), std::stoi(value.substr(comma + 1))};
        } else {
            throw std::invalid_argument("unknown option '" + arg + "'");
        }
    }
    if (int(o.session_file.has_value()) + int(o.generate.has_value()) + int(o.no_session) > 1)
        throw std::invalid_argument("--session, --generate and --no-session exclude each other");
    return o;
}

} // namespace

int main(int argc, char** argv) {
#ifdef __linux__
    // Clients find Pro Tools by its process name. PR_SET_NAME is Linux's;
    // elsewhere the process keeps its own name.
    prctl(PR_SET_NAME, "Pro Tools", 0, 0, 0);
#endif
    // Installed before the session is built, so a signal during a slow start is kept and ends the
    // wait loop on its first test.
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    try {
        const Options o = parse(argc, argv);
        // Stays empty for --no-session and also for --session, whose file is opened through the
        // host below together with its path.
        std::optional<standin::Session> session;
        if (o.generate)
            session = standin::generate_session(o.generate->first, o.generate->second);
        else if (!o.no_session && !o.session_file)
            session = standin::demo_session();
        standin::Host host(std::move(session));
        if (o.session_file)
            host.open_session(standin::load_session_file(*o.session_file), *o.session_file);
        // The settings go in before start, so the first client to connect already meets them.
        host.set_omit_defaults(o.omit_defaults);
        if (o.session_folder)
            host.set_session_folder(*o.session_folder);
        if (o.ptsl_version)
            host.set_ptsl_version((*o.ptsl_version)[0], (*o.ptsl_version)[1], (*o.ptsl_version)[2]);
        host.set_ready_delay(std::chrono::milliseconds(o.ready_delay_ms));
        host.start(o.listen);
        host.start_control(o.control);
        std::cout << "PTSL listening on " << host.address() << "\n"
                  << "Control interface on http://" << host.control_address() << std::endl;
        if (o.window) {
            const int code = standin::window::run_edit_window(host, argc, argv, stop_requested);
            std::cout << "Stopping" << std::endl;
            return code;
        }
        // A handler cannot portably wake a condition variable, so the flag is polled; a stop is
        // noticed within about 50 ms.
        while (!stop_requested)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::cout << "Stopping" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "pt-standin: " << e.what() << "\n" << kUsage;
        return 1;
    }
    return 0;
}
