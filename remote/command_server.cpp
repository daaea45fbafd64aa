#include "remote/command_server.h"

#include "platform/loopback_socket.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace remote {

namespace {

using Clock = std::chrono::steady_clock;

// A client gives up its turn this long after it was taken up, answered or
// not: whether it sends nothing, stalls or trickles.
constexpr std::chrono::seconds CLIENT_TIMEOUT{2};
// Request line plus headers; bodies are never read.
constexpr std::size_t MAX_HEAD_BYTES = 8 * 1024;
// What a connection may make the server buffer, and so how many headers it
// may send. Room for a head over MAX_HEAD_BYTES to be refused with 431; a
// longer one ends here and is refused as incomplete.
constexpr std::size_t MAX_READ_BYTES = 2 * MAX_HEAD_BYTES;
// Connections accepted while another is served. Past this, a client would
// wait out 2 s for each one before it: it is refused at once instead.
constexpr std::size_t MAX_WAITING = 64;
// How long and how often a bind refused by connections lingering from an
// earlier run is tried again: Windows holds them for up to four minutes.
constexpr std::chrono::minutes BIND_RETRY_FOR{4};
constexpr std::chrono::seconds BIND_RETRY_EVERY{2};

// The methods httplib parses; any other well-formed one is not implemented
// here, rather than malformed.
constexpr std::array<std::string_view, 10> KNOWN_METHODS{
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
// Longer than any method a client sends; a token still open past it is
// left to httplib.
constexpr std::size_t MAX_METHOD_BYTES = 32;

// An HTTP token: the characters a method may be made of.
bool is_token(std::string_view text) {
    constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               punctuation.find(c) != std::string_view::npos;
    });
}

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

// One connection, read and written until a deadline for the whole exchange.
// httplib's own timeouts apply to each read, so a client sending a byte now
// and then would hold the only worker for as long as it likes.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, Clock::time_point deadline) : sock_(sock), deadline_(deadline) {}

    bool is_readable() const override { return ready(platform::SocketWait::Readable); }
    bool is_writable() const override { return ready(platform::SocketWait::Writable); }

    // Buffered: httplib reads a head one byte at a time.
    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (received_ == MAX_READ_BYTES)
                return 0;
            if (!ready(platform::SocketWait::Readable))
                return -1;
            const ssize_t n = platform::receive_from_socket(
                sock_, buffer_.data(), std::min(buffer_.size(), MAX_READ_BYTES - received_));
            if (n <= 0)
                return n;
            received_ += static_cast<std::size_t>(n);
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    // The request line's first word, read ahead without consuming it;
    // empty when the line does not start with a token and a space within
    // MAX_METHOD_BYTES.
    std::string_view method() {
        for (std::size_t at = 0;;) {
            for (; at < end_; ++at) {
                if (buffer_[at] == ' ')
                    return {buffer_.data(), at};
                if (!is_token({buffer_.data() + at, 1}))
                    return {};
            }
            if (end_ >= MAX_METHOD_BYTES || !ready(platform::SocketWait::Readable))
                return {};
            // All that has come, so that a refusal leaves none of it unread.
            const ssize_t n =
                platform::receive_from_socket(sock_, buffer_.data() + end_, buffer_.size() - end_);
            if (n <= 0)
                return {};
            received_ += static_cast<std::size_t>(n);
            end_ += static_cast<std::size_t>(n);
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!ready(platform::SocketWait::Writable))
            return -1;
        return platform::send_to_socket(sock_, ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        platform::socket_peer_address(sock_, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        platform::socket_local_address(sock_, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // Whether the socket is ready before the deadline.
    bool ready(platform::SocketWait what) const {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        return left > 0 && platform::wait_for_socket(sock_, what, static_cast<int>(left));
    }

    socket_t sock_;
    Clock::time_point deadline_;
    std::array<char, 4096> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t received_ = 0;
};

// httplib's server with each accepted socket served through a
// DeadlineStream. httplib hands every accepted socket, on the worker, to this
// virtual (its SSLServer overrides it the same way), so the deadline is kept
// by the thread reading that very socket: no other connection can be cut.
class DeadlineServer final : public httplib::Server {
    bool process_and_close_socket(socket_t sock) override {
        if (refusing) {
            answer(sock, "503 Service Unavailable");
            return false;
        }
        DeadlineStream stream(sock, Clock::now() + CLIENT_TIMEOUT);
        // Connections still queued when the server stops go unanswered.
        bool served = svr_sock_ != INVALID_SOCKET;
        if (served) {
            const std::string_view method = stream.method();
            if (is_token(method) && std::find(KNOWN_METHODS.begin(), KNOWN_METHODS.end(), method) ==
                                        KNOWN_METHODS.end()) {
                answer(sock, "501 Not Implemented");
                return false;
            }
            bool asked_to_close = false;
            served = process_request(stream, true, asked_to_close, nullptr);
        }
        platform::close_socket(sock);
        return served;
    }

    // An answer with no body, and the connection closed.
    static void answer(socket_t sock, std::string_view status) {
        const std::string head = "HTTP/1.1 " + std::string(status) +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (platform::wait_for_socket(sock, platform::SocketWait::Writable, 0))
            platform::send_to_socket(sock, head.data(), head.size());
        platform::close_socket(sock);
    }

public:
    // Set on the listening thread while it turns a connection away.
    static thread_local bool refusing;
};

thread_local bool DeadlineServer::refusing = false;

// One worker serving the accepted connections in order, with at most
// MAX_WAITING of them waiting: the listening thread refuses the next one
// itself, at once.
class BoundedQueue final : public httplib::TaskQueue {
public:
    explicit BoundedQueue(std::shared_ptr<std::atomic<std::size_t>> taken)
        : taken_(std::move(taken)), worker_([this] { work(); }) {}
    ~BoundedQueue() override { shutdown(); }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    void enqueue(std::function<void()> task) override {
        ++*taken_;
        {
            const std::lock_guard lock(mutex_);
            if (!stopping_ && waiting_.size() < MAX_WAITING) {
                waiting_.push_back(std::move(task));
                wake_.notify_one();
                return;
            }
        }
        DeadlineServer::refusing = true;
        task();
        DeadlineServer::refusing = false;
    }

    void shutdown() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable())
            worker_.join();
    }

private:
    // Runs what is queued, the queue's rest included once stopping: the
    // server answers none of it then, but each task closes its socket.
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty())
                    return;
                task = std::move(waiting_.front());
                waiting_.pop_front();
            }
            task();
        }
    }

    std::shared_ptr<std::atomic<std::size_t>> taken_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::thread worker_;
};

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
    std::unique_ptr<httplib::Server> server = std::make_unique<DeadlineServer>();
    // One worker: requests are answered in arrival order, one at a time.
    // httplib owns the queue it asks for.
    server->new_task_queue = [taken = taken_] { return new BoundedQueue(taken); };
    // httplib sets this on each accepted socket: it bounds a send, the one
    // call that could block past the deadline, of an answer outgrowing its buffer.
    server->set_write_timeout(CLIENT_TIMEOUT);
    server->set_payload_max_length(MAX_HEAD_BYTES);
    // httplib's default would let a second instance share the port.
    server->set_socket_options([](socket_t sock) { platform::set_listening_socket_options(sock); });
    // Every request is answered here, before httplib would read a body.
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    const std::string host = address.toStdString();
    platform::clear_socket_error();
    const int bound =
        port == 0 ? server->bind_to_any_port(host) : (server->bind_to_port(host, port) ? port : -1);
    server_ = std::move(server);
    stopping_ = false;
    finished_ = false;
    if (bound <= 0) {
        // httplib keeps the reason to itself; the failed bind left it with
        // the system.
        const std::string reason = platform::last_socket_error();
        const bool may_clear = port != 0 && platform::bind_refusal_may_clear();
        error_ = QStringLiteral("Cannot listen on %1:%2").arg(address).arg(port);
        if (!reason.empty())
            error_ += QStringLiteral(": %1").arg(QString::fromStdString(reason));
        if (!may_clear) {
            server_.reset();
            return false;
        }
        error_ += QStringLiteral("; trying again in the background");
        thread_ = std::thread([this, host, port] {
            bind_when_free(host, port);
            finished_ = true;
        });
        return false;
    }
    port_ = static_cast<quint16>(bound);
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        finished_ = true;
    });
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

void CommandServer::bind_when_free(const std::string& host, quint16 port) {
    const auto give_up = Clock::now() + BIND_RETRY_FOR;
    std::unique_lock lock(stop_mutex_);
    while (Clock::now() < give_up) {
        if (stop_wake_.wait_for(lock, BIND_RETRY_EVERY, [this] { return stopping_; }))
            return;
        if (server_->bind_to_port(host, port)) {
            port_ = port;
            lock.unlock();
            server_->listen_after_bind();
            return;
        }
    }
}

void CommandServer::stop() {
    {
        const std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_wake_.notify_all();
    if (thread_.joinable()) {
        // httplib's stop acts on a loop that runs: one about to start is
        // waited for.
        while (!finished_ && !server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!finished_)
            server_->stop();
        thread_.join();
    }
    server_.reset();
    port_ = 0;
}

void CommandServer::handle(const httplib::Request& req, httplib::Response& res) {
    if (head_bytes(req) > MAX_HEAD_BYTES) {
        res.status = 431;
        return;
    }
    // A request without a Host can only come from an HTTP/1.0 client, never
    // from a browser: scripts over nc and the like are served.
    const std::size_t hosts = req.get_header_value_count("Host");
    const bool host_ok = hosts == 1 ? own_host(req.get_header_value("Host"), port_)
                                    : hosts == 0 && req.version == "HTTP/1.0";
    if (!host_ok) {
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
