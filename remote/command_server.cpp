#include "remote/command_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

namespace remote {

namespace {

// A client that sends nothing, or stalls, gives up its turn after this.
constexpr time_t CLIENT_TIMEOUT_S = 2;
// Request line plus headers; bodies are never read.
constexpr std::size_t MAX_HEAD_BYTES = 8 * 1024;

using Signal = void (CommandServer::*)();
constexpr std::array<std::pair<std::string_view, Signal>, 8> POST_ROUTES{{
    {"/hide", &CommandServer::trigger_hide},
    {"/restore", &CommandServer::trigger_restore},
    {"/autopilot", &CommandServer::trigger_autopilot},
    {"/panic", &CommandServer::trigger_panic},
    {"/prev_page", &CommandServer::trigger_prev_page},
    {"/next_page", &CommandServer::trigger_next_page},
    {"/prev_wc", &CommandServer::trigger_prev_wc},
    {"/next_wc", &CommandServer::trigger_next_wc},
}};

// A JSON string with non-ASCII letters as \u escapes.
std::string json_text(const std::optional<QString>& text) {
    if (!text)
        return "null";
    return nlohmann::json(text->toStdString())
        .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string json_flag(bool on) {
    return on ? "true" : "false";
}

// The bodies are written by hand: the clients expect ", " and ": ".
std::string counted(std::string_view key, const std::optional<QString>& name, int index,
                    int total) {
    return "{\"" + std::string(key) + "\": " + json_text(name) +
           ", \"index\": " + std::to_string(index) + ", \"total\": " + std::to_string(total) + "}";
}

using Body = std::string (*)(const StatusSnapshot&);
constexpr std::array<std::pair<std::string_view, Body>, 4> GET_ROUTES{{
    {"/focus_status",
     [](const StatusSnapshot& s) { return "{\"focused\": " + json_flag(s.focused) + "}"; }},
    {"/autopilot_status",
     [](const StatusSnapshot& s) {
         return "{\"enabled\": " + json_flag(s.autopilot_enabled) + "}";
     }},
    {"/page_status",
     [](const StatusSnapshot& s) { return counted("page", s.page, s.page_index, s.page_total); }},
    {"/window_config_status",
     [](const StatusSnapshot& s) {
         return counted("name", s.window_config, s.window_config_index, s.window_config_total);
     }},
}};

template <typename Value> const Value* lookup(const auto& table, std::string_view target) {
    for (const auto& [path, value] : table)
        if (path == target)
            return &value;
    return nullptr;
}

std::size_t head_bytes(const httplib::Request& req) {
    std::size_t bytes = req.method.size() + req.target.size() + req.version.size() + 4;
    for (const auto& [name, value] : req.headers)
        bytes += name.size() + value.size() + 4;
    return bytes;
}

// A page on another site must not reach the server through a name that
// resolves to 127.0.0.1: the Host must name the loopback address itself.
bool own_host(const std::string& host, quint16 port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

// "http://127.0.0.1" or "http://localhost", with or without a port.
bool loopback_origin(std::string_view origin) {
    constexpr std::string_view scheme = "http://";
    if (!origin.starts_with(scheme))
        return false;
    origin.remove_prefix(scheme.size());
    for (std::string_view host : {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
        if (!origin.starts_with(host))
            continue;
        std::string_view rest = origin.substr(host.size());
        if (rest.empty())
            return true;
        if (rest.front() != ':')
            return false;
        rest.remove_prefix(1);
        return !rest.empty() && rest.size() <= 5 &&
               rest.find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

} // namespace

CommandServer::CommandServer(QObject* parent) : QObject(parent) {}

CommandServer::~CommandServer() {
    stop();
}

bool CommandServer::start(const QString& address, quint16 port) {
    if (server_) {
        error_ = QStringLiteral("The server already runs");
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    // One worker: requests are answered in arrival order, one at a time.
    // httplib owns the queue it asks for.
    server->new_task_queue = [] { return new httplib::ThreadPool(1); };
    server->set_keep_alive_max_count(1);
    server->set_keep_alive_timeout(CLIENT_TIMEOUT_S);
    server->set_read_timeout(CLIENT_TIMEOUT_S);
    server->set_write_timeout(CLIENT_TIMEOUT_S);
    server->set_payload_max_length(MAX_HEAD_BYTES);
    // Address reuse lets a restart bind at once; httplib's default also sets
    // SO_REUSEPORT, which would let a second instance share the port.
    server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Every request is answered here, before httplib would read a body.
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    const std::string host = address.toStdString();
    const int bound =
        port == 0 ? server->bind_to_any_port(host) : (server->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        error_ = QStringLiteral("Cannot listen on %1:%2").arg(address).arg(port);
        return false;
    }
    port_ = static_cast<quint16>(bound);
    server_ = std::move(server);
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // stop() only takes effect once the loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server_->is_running()) {
        stop();
        error_ = QStringLiteral("The server did not start on %1:%2").arg(address).arg(port);
        return false;
    }
    return true;
}

void CommandServer::stop() {
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
    port_ = 0;
}

void CommandServer::handle(const httplib::Request& req, httplib::Response& res) {
    if (head_bytes(req) > MAX_HEAD_BYTES) {
        res.status = 431;
        return;
    }
    if (req.get_header_value_count("Host") != 1 || !own_host(req.get_header_value("Host"), port_)) {
        res.status = 403;
        return;
    }
    if (req.method == "POST") {
        // Browsers name the page's origin; other local programs send none.
        const std::size_t origins = req.get_header_value_count("Origin");
        if (origins > 1 || (origins == 1 && !loopback_origin(req.get_header_value("Origin")))) {
            res.status = 403;
            return;
        }
        const Signal* signal = lookup<Signal>(POST_ROUTES, req.target);
        res.status = signal ? 200 : 404;
        if (signal)
            emit(this->*(*signal))();
    } else if (req.method == "GET") {
        const Body* body = lookup<Body>(GET_ROUTES, req.target);
        if (!body) {
            res.status = 404;
            return;
        }
        res.status = 200;
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content((*body)(status_.read()), "application/json");
    } else {
        res.status = 501;
    }
}

} // namespace remote
