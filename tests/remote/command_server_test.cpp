/*
 * Sends hand-written HTTP to a CommandServer over loopback connections and checks both the answers
 * and the signals they set off. send() builds a request, send_raw() passes it through a new
 * connection, and parse() takes the answer apart. The fixture starts the server on a free port and
 * queues its signals to the test's thread, so a trigger shows up in received only once that thread
 * processes events. triggered() sees to that and is called after the requests. Other tests hold
 * connections open, or use threads, to try stalls, floods and publishing during reads.
 */
#include "remote/command_server.h"

#include "connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using remotetest::Connection;

// A status of 0 stands for an answer that could not be taken apart, so comparing it with an
// expected status fails plainly.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// Expects a whole answer, as the body is whatever follows the first blank line; Content-Length is
// not used to cut it.
Reply parse(const std::string& answer) {
    Reply reply;
    const auto head_end = answer.find("\r\n\r\n");
    // The status code is read from offset 9, after "HTTP/1.1 ", and is three characters long, so
    // anything under 12 characters cannot hold it.
    if (answer.size() < 12 || head_end == std::string::npos)
        return reply;
    reply.status = std::stoi(answer.substr(9, 3));
    reply.body = answer.substr(head_end + 4);
    // Starts behind the status line. With no headers this is head_end + 2, and the loop does not
    // run.
    std::size_t at = answer.find("\r\n") + 2;
    while (at < head_end) {
        // Found for the last header too: the \r\n\r\n at head_end begins with that line's own
        // ending.
        const auto end = answer.find("\r\n", at);
        const std::string line = answer.substr(at, end - at);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // may have.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = end + 2;
    }
    return reply;
}

Reply send_raw(quint16 port, const std::string& raw) {
    Connection connection(port);
    return parse(connection.exchange(raw));
}

std::string own_host(quint16 port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Each line in extra_headers has to bring its own \r\n. The blank line that ends the head is added
// here.
Reply send(quint16 port, const std::string& method, const std::string& target,
           const std::string& extra_headers = {}) {
    return send_raw(port, method + " " + target + " HTTP/1.1\r\nHost: " + own_host(port) + "\r\n" +
                              extra_headers + "\r\n");
}

// Runs queued calls on this thread until done() or a generous deadline.
template <typename Done> bool wait_for(Done done) {
    // Processing events is what makes the queued slots run on this thread; merely sleeping would
    // never change received. The condition is tested once more at the end, as the last round may
    // have fulfilled it just as the time ran out.
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class CommandServerTest : public testing::Test {
protected:
    void SetUp() override {
        // Port 0 asks for a free port, so test runs side by side do not collide. A failure here is
        // fatal, and the test body is then not run.
        ASSERT_TRUE(server.start(QStringLiteral("127.0.0.1"), 0)) << server.error().toStdString();
        port = server.port();
        // The names equal the POST targets without their slash, which lets a test build its
        // requests and its expected list from the same words.
        const std::vector<std::pair<void (remote::CommandServer::*)(), QString>> signals_{
            {&remote::CommandServer::trigger_hide, "hide"},
            {&remote::CommandServer::trigger_restore, "restore"},
            {&remote::CommandServer::trigger_autopilot, "autopilot"},
            {&remote::CommandServer::trigger_panic, "panic"},
            {&remote::CommandServer::trigger_prev_page, "prev_page"},
            {&remote::CommandServer::trigger_next_page, "next_page"},
            {&remote::CommandServer::trigger_prev_wc, "prev_wc"},
            {&remote::CommandServer::trigger_next_wc, "next_wc"},
        };
        // Queued, so that the slots run on the thread of receiver, whichever thread emits the
        // signal. For that reason received needs no lock.
        for (const auto& [signal, name] : signals_)
            QObject::connect(
                &server, signal, &receiver, [this, name] { received << name; },
                Qt::QueuedConnection);
    }

    // Everything triggered so far: a last POST /panic, once it arrives,
    // has every earlier trigger arrived before it.
    QStringList triggered() {
        EXPECT_EQ(send(port, "POST", "/panic").status, 200);
        EXPECT_TRUE(wait_for([this] { return received.endsWith("panic"); }));
        QStringList all = received;
        // Drops only the panic sent just above; one the test posted itself stays in the list.
        // received is not cleared, so a second call would also return the first call's panic.
        all.removeLast();
        return all;
    }

    // Declared before receiver and so destroyed after it: by then the connections to receiver are
    // gone, and a late signal finds no slot.
    remote::CommandServer server;
    QObject receiver;
    QStringList received;
    quint16 port = 0;
};

TEST_F(CommandServerTest, RoutesAnswerByMethodAndExactTarget) {
    struct Row {
        std::string method;
        std::string target;
        int status;
    };
    // A known method on a target it does not serve is 404, also when the target exists for the
    // other method; other methods are 501 even on a known target. Targets are compared as sent:
    // %68 is an encoded h, yet /%68ide is not /hide.
    const std::vector<Row> rows{
        {"POST", "/hide", 200},
        {"POST", "/restore", 200},
        {"POST", "/autopilot", 200},
        {"POST", "/panic", 200},
        {"POST", "/prev_page", 200},
        {"POST", "/next_page", 200},
        {"POST", "/prev_wc", 200},
        {"POST", "/next_wc", 200},
        {"GET", "/focus_status", 200},
        {"GET", "/autopilot_status", 200},
        {"GET", "/page_status", 200},
        {"GET", "/window_config_status", 200},
        {"POST", "/hide/", 404},
        {"POST", "/hide?now=1", 404},
        {"POST", "/Hide", 404},
        {"POST", "/%68ide", 404},
        {"POST", "/", 404},
        {"POST", "/focus_status", 404},
        {"GET", "/hide", 404},
        {"GET", "/focus_status/", 404},
        {"GET", "/page_status?x=1", 404},
        {"GET", "/FOCUS_STATUS", 404},
        {"PUT", "/hide", 501},
        {"DELETE", "/focus_status", 501},
        {"HEAD", "/focus_status", 501},
        {"OPTIONS", "/hide", 501},
    };
    for (const auto& row : rows)
        EXPECT_EQ(send(port, row.method, row.target).status, row.status)
            << row.method << " " << row.target;
    // The eight accepted POSTs in their order and nothing else, so a refused request that still
    // set off its trigger would show up as an extra entry.
    EXPECT_EQ(triggered(), QStringList({"hide", "restore", "autopilot", "panic", "prev_page",
                                        "next_page", "prev_wc", "next_wc"}));
}

TEST_F(CommandServerTest, MalformedRequestsAre400AndUnknownMethods501) {
    const std::string host = "Host: " + own_host(port) + "\r\n";
    struct Row {
        std::string raw;
        int status;
    };
    // Methods are case-sensitive, so "post" is merely unknown and gets 501. So does M-SEARCH,
    // whose hyphen is allowed in a method name; a parenthesis is not, which makes G(T malformed
    // and gives 400.
    const std::vector<Row> rows{
        {"garbage\r\n\r\n", 400},
        {"GET\r\n\r\n", 400},
        {"GET /focus_status\r\n\r\n", 400},
        {"GET /focus_status HTTP/9\r\n\r\n", 400},
        {"G(T /focus_status HTTP/1.1\r\n" + host + "\r\n", 400},
        {"BREW /hide HTTP/1.1\r\n" + host + "\r\n", 501},
        {"post /hide HTTP/1.1\r\n" + host + "\r\n", 501},
        {"M-SEARCH * HTTP/1.1\r\n" + host + "\r\n", 501},
    };
    for (const auto& row : rows)
        EXPECT_EQ(send_raw(port, row.raw).status, row.status) << row.raw;
    EXPECT_TRUE(triggered().isEmpty());
}

TEST_F(CommandServerTest, StatusBodiesAreExactJsonForAnyOrigin) {
    remote::StatusSnapshot drums;
    drums.focused = true;
    drums.autopilot_enabled = true;
    drums.page = QStringLiteral("Drums");
    drums.page_index = 2;
    drums.page_total = 3;
    remote::StatusSnapshot accents;
    accents.page = QStringLiteral("Chœur Ü 🎸");
    accents.page_index = 1;
    accents.page_total = 1;
    accents.window_config = QStringLiteral("Mix \"wide\"");
    accents.window_config_index = 4;
    accents.window_config_total = 5;
    struct Row {
        remote::StatusSnapshot snapshot;
        std::string target;
        std::string body;
    };
    const std::vector<Row> rows{
        {{}, "/focus_status", R"({"focused": false})"},
        {{}, "/autopilot_status", R"({"enabled": false})"},
        {{}, "/page_status", R"({"page": null, "index": 0, "total": 0})"},
        {{}, "/window_config_status", R"({"name": null, "index": 0, "total": 0})"},
        {drums, "/focus_status", R"({"focused": true})"},
        {drums, "/autopilot_status", R"({"enabled": true})"},
        {drums, "/page_status", R"({"page": "Drums", "index": 2, "total": 3})"},
        {accents, "/page_status",
         R"({"page": "Ch\u0153ur \u00dc \ud83c\udfb8", "index": 1, "total": 1})"},
        {accents, "/window_config_status", R"({"name": "Mix \"wide\"", "index": 4, "total": 5})"},
    };
    for (const auto& row : rows) {
        server.publish(row.snapshot);
        // Sent with a foreign origin on purpose: any page may read the status, while the next test
        // expects 403 for a POST from such an origin.
        Reply reply = send(port, "GET", row.target, "Origin: https://example.com\r\n");
        EXPECT_EQ(reply.status, 200) << row.target;
        EXPECT_EQ(reply.body, row.body);
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        EXPECT_EQ(reply.headers["access-control-allow-origin"], "*");
    }
}

TEST_F(CommandServerTest, RefusesForeignHostsOriginsAndOversizedHeads) {
    const std::string port_text = std::to_string(port);
    const auto request = [](const std::string& method, const std::string& target,
                            const std::string& headers) {
        return method + " " + target + " HTTP/1.1\r\n" + headers + "\r\n";
    };
    const std::string host = "Host: 127.0.0.1:" + port_text + "\r\n";
    // 100 lines of 94 or 95 bytes, 9490 in all. Added once they give 431; added twice, 18,980
    // bytes, they give 400.
    std::string many_headers;
    for (int i = 0; i < 100; ++i)
        many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(80, 'a') + "\r\n";
    struct Row {
        std::string raw;
        int status;
    };
    // The Host must name the server's own port. An Origin may name any port, as localhost:3000
    // does, but needs the scheme http and the whole host: 127.0.0.1.evil.example starts with the
    // right address and is still refused. Two Host or two Origin lines are refused even if the
    // first one is good.
    const std::vector<Row> rows{
        {request("POST", "/hide", host), 200},
        {request("POST", "/hide", "Host: localhost:" + port_text + "\r\n"), 200},
        {request("POST", "/hide", host + "Origin: http://127.0.0.1\r\n"), 200},
        {request("POST", "/hide", host + "Origin: http://localhost:3000\r\n"), 200},
        {request("POST", "/hide", "Host: evil.example:" + port_text + "\r\n"), 403},
        {request("GET", "/focus_status", "Host: evil.example\r\n"), 403},
        {request("POST", "/hide", "Host: 127.0.0.1\r\n"), 403},
        {request("POST", "/hide", "Host: 127.0.0.1:1\r\n"), 403},
        {request("POST", "/hide", ""), 403},
        // HTTP/1.0 clients may leave the Host out; one they send is checked.
        {"POST /hide HTTP/1.0\r\n\r\n", 200},
        {"GET /focus_status HTTP/1.0\r\n\r\n", 200},
        {"POST /hide HTTP/1.0\r\nHost: evil.example:" + port_text + "\r\n\r\n", 403},
        {request("POST", "/hide", host + host), 403},
        {request("POST", "/hide", host + "Origin: null\r\n"), 403},
        {request("POST", "/hide", host + "Origin: http://evil.example\r\n"), 403},
        {request("POST", "/hide", host + "Origin: https://127.0.0.1\r\n"), 403},
        {request("POST", "/hide", host + "Origin: http://127.0.0.1.evil.example\r\n"), 403},
        {request("POST", "/hide", host + "Origin: http://localhost:80x\r\n"), 403},
        {request("POST", "/hide",
                 host + "Origin: http://127.0.0.1\r\nOrigin: http://evil.example\r\n"),
         403},
        {request("POST", "/hide", host + many_headers), 431},
        // Not read to its end.
        {request("POST", "/hide", host + many_headers + many_headers), 400},
        {request("POST", "/hide", host + "X-Long: " + std::string(9000, 'a') + "\r\n"), 400},
        {request("POST", "/" + std::string(9000, 'a'), host), 414},
    };
    for (const auto& row : rows)
        EXPECT_EQ(send_raw(port, row.raw).status, row.status) << row.raw.substr(0, 120);
    // Four POSTs with a good Host and the HTTP/1.0 one without a Host. The refused ones must not
    // have triggered anything.
    EXPECT_EQ(triggered(), QStringList({"hide", "hide", "hide", "hide", "hide"}));
}

TEST_F(CommandServerTest, ClientsPastTheWaitingOnesAreRefusedAtOnce) {
    // One served and 64 waiting, all silent: the next ones would wait 2 s
    // for each of them. Each is taken up before the next connects, so that
    // they come in order through the listening socket's short backlog.
    std::vector<std::unique_ptr<Connection>> silent;
    for (std::size_t i = 0; i < 1 + 64; ++i) {
        // Kept in the vector so that the connections stay open and go on holding their places.
        silent.push_back(std::make_unique<Connection>(port));
        ASSERT_TRUE(silent.back()->connected());
        ASSERT_TRUE(wait_for([&] { return server.connections_taken() == i + 1; }));
    }
    Connection refused(port);
    // A correct request that would otherwise get 200, so the refusal can only come from the number
    // of clients already there.
    EXPECT_EQ(parse(refused.exchange("POST /hide HTTP/1.1\r\nHost: " + own_host(port) + "\r\n\r\n"))
                  .status,
              503);
}

TEST_F(CommandServerTest, StalledClientsDoNotBlockTheNext) {
    // The first client says nothing at all; the second breaks off inside a header name, so the
    // server has part of a head and waits for the rest.
    for (const std::string sent : {"", "GET /focus_status HTTP/1.1\r\nHo"}) {
        Connection stalled(port);
        ASSERT_TRUE(stalled.connected());
        stalled.send(sent);
        // Answered once the stalled client's turn has timed out.
        EXPECT_EQ(send(port, "GET", "/focus_status").status, 200) << sent;
    }
}

TEST_F(CommandServerTest, TricklingClientsAreCutOffForTheNext) {
    Connection trickler(port);
    ASSERT_TRUE(trickler.connected());
    // Ends without the blank line, so the head stays unfinished and each byte sent later only
    // lengthens the value of X-Slow.
    const std::string head =
        "GET /focus_status HTTP/1.1\r\nHost: " + own_host(port) + "\r\nX-Slow: ";
    trickler.send(head);
    Connection next(port);
    ASSERT_TRUE(next.connected());
    Reply reply;
    // Asks from a second thread, because exchange() blocks until the answer comes and this thread
    // has to go on trickling meanwhile.
    std::thread asking([&] {
        reply = parse(
            next.exchange("GET /focus_status HTTP/1.1\r\nHost: " + own_host(port) + "\r\n\r\n"));
    });
    // A byte well within each read timeout, for far longer than one turn.
    bool cut = false;
    for (QDeadlineTimer giving_up(20000); !cut && !giving_up.hasExpired();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Both signs are needed: a send can still succeed for a moment after the other side has
        // closed.
        cut = !trickler.send("a") || trickler.closed();
    }
    // The thread writes reply, so it may be read only after the join.
    asking.join();
    EXPECT_TRUE(cut);
    // exchange() gives up after 10 s without an answer.
    EXPECT_EQ(reply.status, 200);
}

TEST_F(CommandServerTest, QuickPostsArriveInOrder) {
    const QStringList order{"next_page", "prev_page", "hide", "restore", "next_wc", "autopilot"};
    // Each POST is answered before the next one is sent, so the order of arrival at the server is
    // fixed, and the comparison below tests what happens between there and the slots.
    for (const QString& name : order)
        EXPECT_EQ(send(port, "POST", "/" + name.toStdString()).status, 200);
    EXPECT_EQ(triggered(), order);
}

TEST_F(CommandServerTest, StatusReadsAreNeverTorn) {
    // The two differ in all three page fields, so a mixture of them, such as page "A" with index
    // 2, matches neither body.
    std::vector<remote::StatusSnapshot> snapshots(2);
    snapshots[0].page = QStringLiteral("A");
    snapshots[0].page_index = 1;
    snapshots[0].page_total = 1;
    snapshots[1].page = QStringLiteral("Second page");
    snapshots[1].page_index = 2;
    snapshots[1].page_total = 7;
    const std::vector<std::string> bodies{R"({"page": "A", "index": 1, "total": 1})",
                                          R"({"page": "Second page", "index": 2, "total": 7})"};
    // Published before the reading starts; otherwise the first answer could still hold the null
    // page of an empty snapshot.
    server.publish(snapshots[0]);
    std::atomic<bool> done = false;
    std::thread publisher([&] {
        for (std::size_t i = 0; !done; ++i)
            server.publish(snapshots[i % 2]);
    });
    for (int i = 0; i < 200; ++i) {
        const std::string body = send(port, "GET", "/page_status").body;
        EXPECT_TRUE(body == bodies[0] || body == bodies[1]) << body;
    }
    // Has to come before the join, as the publisher loops until it sees this.
    done = true;
    publisher.join();
}

TEST_F(CommandServerTest, PortInUseIsReportedAndTheFirstServerGoesOn) {
    remote::CommandServer second;
    EXPECT_FALSE(second.start(QStringLiteral("127.0.0.1"), port));
#if defined(_WIN32)
    // Windows refuses an exclusive bind alike while an earlier run's closed
    // connections linger: it is tried again in the background, in vain here.
    EXPECT_TRUE(
        second.error().startsWith(QStringLiteral("Cannot listen on 127.0.0.1:%1: ").arg(port)))
        << second.error().toStdString();
    EXPECT_TRUE(second.error().endsWith(QStringLiteral("; trying again in the background")))
        << second.error().toStdString();
#else
    // Here the text is compared in full, so it must not announce another attempt.
    EXPECT_EQ(second.error(),
              QStringLiteral("Cannot listen on 127.0.0.1:%1: Address already in use").arg(port));
#endif
    // A failed start leaves the port at 0, so it cannot be mistaken for the port that was asked
    // for.
    EXPECT_EQ(second.port(), 0);
    EXPECT_EQ(send(port, "GET", "/focus_status").status, 200);
}

// Ten thousand POSTs as fast as four clients can send them, while this
// thread (the window's) goes on with its timers: every request answered 200
// reaches its slot, and the thread never stalls behind the flood.
TEST_F(CommandServerTest, AFloodLosesNothingItAccepted) {
    constexpr int CLIENTS = 4;
    constexpr int EACH = 2500;
    std::atomic<int> accepted{0};
    std::atomic<int> clients_done{0};
    std::vector<std::thread> clients;
    // Each request opens its own connection, so four clients make 4 * 2500 = 10,000 connections.
    for (int c = 0; c < CLIENTS; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < EACH; ++i)
                if (send(port, "POST", "/next_page").status == 200)
                    accepted.fetch_add(1);
            clients_done.fetch_add(1);
        });
    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = 0;
    qint64 longest_gap = 0;
    QTimer ticker;
    // Measures how long this thread was kept from its timers: a tick is due every 5 ms, and a long
    // run of queued slots would show as a wide gap between two of them.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_gap = std::max(longest_gap, clock.elapsed() - last_tick);
        last_tick = clock.elapsed();
    });
    ticker.start(5);
    QDeadlineTimer deadline(120000);
    // Runs the queued slots and the ticker while the clients send. The deadline ends only this
    // loop; the joins after it still wait for the clients to finish.
    while (clients_done.load() < CLIENTS && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto& client : clients)
        client.join();
    // Stricter than losing nothing: all 10,000 have to be accepted, so even a single 503 fails
    // here.
    EXPECT_EQ(accepted.load(), CLIENTS * EACH);
    // The ticker is still running while triggered() empties the queue, so a stall there counts
    // towards longest_gap as well.
    EXPECT_EQ(triggered().size(), accepted.load());
    EXPECT_LT(longest_gap, 1000) << "the window's thread stalled";
}

} // namespace
