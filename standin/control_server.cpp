/*
 * Turns small HTTP requests with JSON bodies into calls on a Host, and its results or exceptions
 * into JSON answers. The constructor checks the address, registers the routes, binds the port and
 * installs the request limits before it starts the serving thread, then waits until the loop runs.
 * Each route is a lambda wrapped by one common handler that parses the body and catches what is
 * thrown, so the field readers report bad input just by throwing. The routes keep a reference to
 * the Host, which must therefore outlive the ControlServer.
 */
#include "standin/control_server.h"

#include <chrono>
#include <functional>
#include <limits>
#include <stdexcept>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "standin/host.h"
#include "standin/loopback.h"

namespace standin {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Upper bound on the constructor's wait for the serving loop; once it has passed, construction
// fails with an exception.
constexpr auto kStartTimeout = std::chrono::seconds(5);

// Steering requests are small JSON bodies.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Base of the readers below for required fields. The result refers into body, so it is valid only
// as long as body is. A key present with null is returned like any other value and left to the
// caller's type check.
const json& field(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end())
        throw std::invalid_argument(std::string("'") + key + "' is required");
    return *it;
}

std::string text(const json& body, const char* key) {
    const json& v = field(body, key);
    if (!v.is_string())
        throw std::invalid_argument(std::string("'") + key + "' must be a string");
    return v.get<std::string>();
}

// Both bounds are inclusive, and hi must not be negative because it is cast to unsigned. A number
// written as 1.0 is a float in JSON terms and is refused.
int64_t whole(const json& body, const char* key, int64_t lo, int64_t hi) {
    const json& v = field(body, key);
    // The parser stores non-negative integers as unsigned, so the upper bound is tested unsigned
    // first. 18446744073709551615 read as int64_t would turn into -1 and be judged by the wrong
    // value; here it exceeds hi before the signed reads happen.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(hi)) ||
        v.get<int64_t>() < lo || v.get<int64_t>() > hi)
        throw std::invalid_argument(std::string("'") + key + "' must be a whole number in range");
    return v.get<int64_t>();
}

// Keeps order and duplicates as sent. An empty list is accepted, but a missing key throws.
std::vector<std::string> names(const json& body, const char* key) {
    const json& v = field(body, key);
    if (!v.is_array())
        throw std::invalid_argument(std::string("'") + key + "' must be a list of names");
    std::vector<std::string> out;
    for (const json& n : v) {
        if (!n.is_string())
            throw std::invalid_argument(std::string("'") + key + "' must be a list of names");
        out.push_back(n.get<std::string>());
    }
    return out;
}

// Only a missing key yields def; null, 0 or "true" throw instead of being converted.
bool flag(const json& body, const char* key, bool def) {
    const auto it = body.find(key);
    if (it == body.end())
        return def;
    if (!it->is_boolean())
        throw std::invalid_argument(std::string("'") + key + "' must be true or false");
    return it->get<bool>();
}

// Any name of a CommandErrorType value; PT_UnknownError when none is given.
ptsl::CommandErrorType error_type(const json& body) {
    ptsl::CommandErrorType type = ptsl::PT_UnknownError;
    // A present "type" must be a string, since text() throws otherwise. Parse fills type only when
    // the name is known.
    if (body.contains("type") && !ptsl::CommandErrorType_Parse(text(body, "type"), &type))
        throw std::invalid_argument("'" + text(body, "type") + "' is not a PTSL error type");
    return type;
}

// Accepts 0 to 2147483647 ms, a little under 25 days.
std::chrono::milliseconds milliseconds(const json& body) {
    return std::chrono::milliseconds(whole(body, "ms", 0, std::numeric_limits<int32_t>::max()));
}

// The replace handler substitutes invalid UTF-8, where dump() would throw by default. That matters
// for error answers, which are sent from inside a catch block and may repeat text from elsewhere.
void reply(httplib::Response& res, int status, const ojson& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, ojson::error_handler_t::replace), "application/json");
}

// A braced list of pairs that start with a string becomes a JSON object, here {"ok":true}.
// Handlers return copies of it.
const ojson kOk = {{"ok", true}};

} // namespace

ControlServer::ControlServer(Host& host, const std::string& listen)
    : server_(std::make_unique<httplib::Server>()) {
    // Splits at the last colon, so a host part that has colons itself stays whole.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("Control address '" + listen + "' is not host:port");
    const std::string name = host_of(listen);
    if (!is_loopback(name))
        throw std::runtime_error("The control interface binds to loopback addresses only, not '" +
                                 name + "'");
    int port = 0;
    try {
        // std::stoi throws different types for "host:" and for a number too large for int; both
        // become the std::runtime_error that the header promises.
        port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
        throw std::runtime_error("Control address '" + listen + "' has no port number");
    }

    // Routes must be in place before the thread below starts to serve.
    routes(host);
    // The two bind calls report failure differently: bind_to_any_port returns the chosen port or a
    // negative value, bind_to_port a bool. Both end up as a port that is not positive.
    if (port == 0)
        port = server_->bind_to_any_port(name);
    else if (!server_->bind_to_port(name, port))
        port = -1;
    if (port <= 0)
        throw std::runtime_error("Cannot listen for control on " + listen);
    address_ = listen.substr(0, colon) + ":" + std::to_string(port);
    server_->set_payload_max_length(kMaxBodyBytes);
    // A web page the user visits can reach a loopback port too, but only
    // under another name: requests must name this address.
    const std::string localhost = "localhost:" + std::to_string(port);
    // Runs before routing, so a refused request reaches no handler. The Host header is compared as
    // exact text, port included. The lambda holds its own copies of both names.
    server_->set_pre_routing_handler(
        [own = address_, localhost](const httplib::Request& req, httplib::Response& res) {
            const std::string named = req.get_header_value("Host");
            if (named == own || named == localhost)
                return httplib::Server::HandlerResponse::Unhandled;
            reply(res, 403, {{"error", "Requests must be addressed to " + own}});
            return httplib::Server::HandlerResponse::Handled;
        });

    // The thread uses this, which stays valid because the class can be neither copied nor moved.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the process, so the thread is joined here before the throw.
    if (!server_->is_running()) {
        server_->stop();
        thread_.join();
        throw std::runtime_error("The control interface did not start on " + listen);
    }
}

// Stopping makes listen_after_bind() return, which lets join() finish. The join has to come before
// the members are destroyed, as the thread still uses server_.
ControlServer::~ControlServer() {
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void ControlServer::routes(Host& host) {
    using Action = std::function<ojson(const json&)>;
    // Wraps an action as an HTTP handler. An empty body counts as {}, so routes without parameters
    // need none. The action finishes before the 200 is written, so anything derived from
    // std::exception, whether from parsing, a field reader or the Host, gives a 400 with its
    // message instead. The server calls handlers on its own threads, not on the one that built the
    // ControlServer.
    auto handle = [](Action action) {
        return [action = std::move(action)](const httplib::Request& req, httplib::Response& res) {
            try {
                json body = req.body.empty() ? json::object() : json::parse(req.body);
                if (!body.is_object())
                    throw std::invalid_argument("The body must be a JSON object");
                reply(res, 200, action(body));
            } catch (const std::exception& e) {
                reply(res, 400, {{"error", e.what()}});
            }
        };
    };
    auto& svr = *server_;

    svr.Get("/state", handle([&host](const json&) { return host.state(); }));
    svr.Get("/commands", handle([&host](const json&) {
                ojson list = ojson::array();
                for (const auto& c : host.commands())
                    list.push_back(
                        {{"command", c.command}, {"session_id", c.session_id}, {"body", c.body}});
                return ojson{{"commands", std::move(list)}};
            }));
    svr.Post("/commands/clear", handle([&host](const json&) {
                 host.clear_commands();
                 return kOk;
             }));
    svr.Post("/selection", handle([&host](const json& b) {
                 constexpr auto max = std::numeric_limits<int64_t>::max();
                 host.set_selection(whole(b, "in", 0, max), whole(b, "out", 0, max));
                 return kOk;
             }));
    svr.Post("/edit_selection", handle([&host](const json& b) {
                 host.set_edit_selection(names(b, "tracks"));
                 return kOk;
             }));
    svr.Post("/open_session", handle([&host](const json& b) {
                 const std::string path = host.session_file_path(text(b, "file"));
                 // Loading comes first, so a file that fails to load throws before
                 // host.open_session() is reached. The name is copied because s is moved from on
                 // the next step.
                 Session s = load_session_file(path);
                 const std::string name = s.name;
                 host.open_session(std::move(s), path);
                 return ojson{{"ok", true}, {"session_name", name}};
             }));
    svr.Post("/new_session", handle([&host](const json& b) {
                 host.new_session(text(b, "name"));
                 return kOk;
             }));
    svr.Post("/close_session", handle([&host](const json&) {
                 host.close_session();
                 return kOk;
             }));
    svr.Post("/tracks/add", handle([&host](const json& b) {
                 // Stays empty when no position is sent, which leaves the placement to the Host.
                 std::optional<size_t> position;
                 if (b.contains("position"))
                     position =
                         size_t(whole(b, "position", 0, std::numeric_limits<int32_t>::max()));
                 // The body doubles as the track's description. "position" belongs to the request
                 // and not to the track, so it is removed from a copy before track_from_json()
                 // sees it.
                 json track = b;
                 track.erase("position");
                 host.add_track(track_from_json(track), position);
                 return kOk;
             }));
    svr.Post("/tracks/remove", handle([&host](const json& b) {
                 host.remove_track(text(b, "name"));
                 return kOk;
             }));
    svr.Post("/tracks/rename", handle([&host](const json& b) {
                 host.rename_track(text(b, "name"), text(b, "new_name"));
                 return kOk;
             }));
    svr.Post("/fault", handle([&host](const json& b) {
                 const auto mode = parse_fault_mode(text(b, "mode"));
                 if (!mode)
                     throw std::invalid_argument(
                         "'mode' must be \"error\", \"warning\", \"delay\", \"skip\", \"task\" "
                         "or \"timeout\"");
                 // Without "count" the fault is added with a count of 1; an explicit 0 is refused.
                 // "ms" defaults to 0 and the error type to PT_UnknownError, whatever the mode.
                 const int count =
                     b.contains("count")
                         ? int(whole(b, "count", 1, std::numeric_limits<int32_t>::max()))
                         : 1;
                 const int ms = b.contains("ms")
                                    ? int(whole(b, "ms", 0, std::numeric_limits<int32_t>::max()))
                                    : 0;
                 host.add_fault(text(b, "command"), *mode, count, ms, error_type(b));
                 return kOk;
             }));
    svr.Post("/wire", handle([&host](const json& b) {
                 // flag() would take a missing key as false, so an empty body would silently
                 // switch the setting off. This check makes the key required.
                 if (!b.contains("omit_defaults"))
                     throw std::invalid_argument("'omit_defaults' must be true or false");
                 host.set_omit_defaults(flag(b, "omit_defaults", false));
                 return kOk;
             }));
    svr.Post("/fit", handle([&host](const json&) {
                 return ojson{{"ok", true}, {"height", host.fit_to_window()}};
             }));
    svr.Post("/restart", handle([&host](const json& b) {
                 // The address is read after the restart, so the answer carries the one the Host
                 // reports from then on.
                 host.restart(flag(b, "keep_registrations", false));
                 return ojson{{"ok", true}, {"address", host.address()}};
             }));
    svr.Post("/busy", handle([&host](const json& b) {
                 host.set_busy(milliseconds(b));
                 return kOk;
             }));
    svr.Post("/clock", handle([&host](const json& b) {
                 host.advance_clock(milliseconds(b));
                 return kOk;
             }));
    svr.Post("/hang", handle([&host](const json& b) {
                 host.set_hang(milliseconds(b));
                 return kOk;
             }));
}

} // namespace standin
