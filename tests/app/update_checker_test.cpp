/*
 * Tests the version comparison on its own, then runs UpdateChecker against a real HTTPS server on
 * the loopback address. The suite shares one server and one set of certificates. For each check,
 * run_check() starts a checker on a new thread, collects its signals on the test's thread into an
 * Outcome and returns once the worker is done. The server's routes log the User-Agent of the
 * requests they handle, which lets a test tell whether a request arrived at all.
 */
#include "app/update_checker.h"

#include "test_pki.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using app::UpdateChecker;

TEST(IsNewerVersion, ComparesWholeNumbersLeftToRight) {
    struct Case {
        const char* manifest;
        const char* current;
        // An empty value means that one of the two texts is not a version, which is kept apart
        // from "not newer".
        std::optional<bool> newer;
    };
    const std::vector<Case> cases = {
        {"1.0.0", "1.0.0", false},
        {"0.9.9", "1.0.0", false},
        {"1.0.1", "1.0.0", true},
        {"1.1", "1.0.0", true},
        {"1.0.0.1", "1.0.0", true},
        {"1.0", "1.0.0", false},
        {"2", "1.0.0", true},
        {"1.0.10", "1.0.9", true}, // numbers, not text
        {"1.0.9", "1.0.10", false},
        {"01.0.1", "1.0.0", true},
        {"99999999999999999999999.0", "1.0.0", true}, // beyond any integer type
        {"1.0.1-beta", "1.0.0", std::nullopt},
        {"", "1.0.0", std::nullopt},
        {"1..0", "1.0.0", std::nullopt},
        {"1.0.", "1.0.0", std::nullopt},
        {" 1.0.1", "1.0.0", std::nullopt},
        {"+1.0.1", "1.0.0", std::nullopt},
        {"-1.0.1", "1.0.0", std::nullopt},
        {"1.0.1", "1.0.x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            app::is_newer_version(QString::fromUtf8(c.manifest), QString::fromUtf8(c.current)),
            c.newer)
            << "'" << c.manifest << "' against '" << c.current << "'";
    }
}

// An HTTPS server on 127.0.0.1 with a certificate from a private test CA.
class ManifestServer {
public:
    explicit ManifestServer(const shell_test::TestPki& pki)
        : server_(pki.server_cert_path().toLocal8Bit().constData(),
                  pki.server_key_path().toLocal8Bit().constData()) {
        // Builds a route handler that logs the request and sends a fixed answer. The body is moved
        // into the handler because the parameter is gone by the time a request comes in.
        const auto json = [this](std::string body, int status = 200) {
            return [this, body = std::move(body), status](const httplib::Request& request,
                                                          httplib::Response& response) {
                record(request);
                response.status = status;
                response.set_content(body, "application/json");
            };
        };
        server_.Get("/newer",
                    json(R"({"version": "1.0.1", "download_url": "https://example.test/get"})"));
        server_.Get("/same",
                    json(R"({"version": "1.0.0", "download_url": "https://example.test/get"})"));
        server_.Get(
            "/beta",
            json(R"({"version": "1.0.1-beta", "download_url": "https://example.test/get"})"));
        server_.Get("/no_url", json(R"({"version": "1.0.1"})"));
        server_.Get("/file_url",
                    json(R"({"version": "1.0.1", "download_url": "file:///etc/passwd"})"));
        server_.Get("/http_url",
                    json(R"({"version": "1.0.1", "download_url": "http://example.test/get"})"));
        // The padding alone is 100 * 1024 = 102400 bytes, above the limit of 64 KB (65536). The
        // rest is a valid newer manifest, so only the size can be the reason to refuse it.
        server_.Get(
            "/huge",
            json(R"({"version": "1.0.1", "download_url": "https://example.test/get", "pad": ")" +
                 std::string(100 * 1024, 'x') + R"("})"));
        server_.Get("/url_not_text", json(R"({"version": "1.0.1", "download_url": 7})"));
        server_.Get("/not_object", json(R"(["1.0.1", "https://example.test/get"])"));
        server_.Get("/bad_json", json(R"({"version": "1.0.1", )"));
        // A newer manifest behind an error status must still be ignored.
        server_.Get(
            "/gone",
            json(R"({"version": "1.0.1", "download_url": "https://example.test/get"})", 404));
        // Logs here and again in /newer, so one check that follows the redirect leaves two
        // entries.
        server_.Get("/moved", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_redirect("/newer", 302);
        });
        // Binding happens before the thread starts, so port_ is final when the constructor returns
        // and url() can be used at once. The system picks a free port. If the certificate or the
        // binding fails, port_ stays negative, no thread starts and ok() is false.
        if (server_.is_valid())
            port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0)
            thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    // stop() makes listen_after_bind() return, which lets join() finish. Destroying a thread that
    // is still joinable would end the whole program.
    ~ManifestServer() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    bool ok() const { return port_ > 0; }
    QUrl url(const char* path) const {
        return QUrl(
            QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(QString::fromUtf8(path)));
    }
    // Returns a copy made under the lock, so a caller can walk through it while the server adds
    // entries.
    std::vector<std::string> user_agents() const {
        const std::lock_guard lock(mutex_);
        return user_agents_;
    }

private:
    // Called on the server's threads while the test reads from its own, hence the lock.
    void record(const httplib::Request& request) {
        const std::lock_guard lock(mutex_);
        user_agents_.push_back(request.get_header_value("User-Agent"));
    }

    httplib::SSLServer server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> user_agents_;
};

struct Outcome {
    // Stays false when the worker thread did not end within the time run_check() allows.
    bool completed = false;
    QStringList warnings;
    std::vector<std::pair<QString, QString>> updates;
    // Holds only the update_available and finished signals. Warnings are kept apart, so a test can
    // demand exactly "finished" here even if a warning came too.
    QStringList signals_in_order;
};

// Runs one check the way the program does: the checker on its own thread,
// its signals delivered queued to this (GUI) thread.
Outcome run_check(const QUrl& url, const QList<QSslCertificate>& extra_cas) {
    Outcome outcome;
    QThread thread;
    // Owned by Qt from here: deleted on its own thread once that thread ends.
    auto* checker = new UpdateChecker(url, extra_cas);
    checker->moveToThread(&thread);
    // Lives on this thread, so slots bound to it run here and can fill outcome without a lock.
    QObject receiver;
    bool thread_done = false;
    // The checker has been moved to the worker, so check() runs there and not on the test's
    // thread.
    QObject::connect(&thread, &QThread::started, checker, &UpdateChecker::check);
    QObject::connect(checker, &UpdateChecker::update_available, &receiver,
                     [&](const QString& version, const QString& download_url) {
                         outcome.updates.emplace_back(version, download_url);
                         outcome.signals_in_order << QStringLiteral("update_available");
                     });
    QObject::connect(checker, &UpdateChecker::finished, &receiver,
                     [&] { outcome.signals_in_order << QStringLiteral("finished"); });
    QObject::connect(checker, &UpdateChecker::warning, &receiver,
                     [&](const QString& message) { outcome.warnings << message; });
    // The QThread object itself belongs to this thread, so quit() is queued here too. It was
    // connected after the recording slots, so it runs after them and the outcome is filled before
    // the worker is told to stop.
    QObject::connect(checker, &UpdateChecker::finished, &thread, &QThread::quit);
    QObject::connect(&thread, &QThread::finished, checker, &QObject::deleteLater);
    QObject::connect(&thread, &QThread::finished, &receiver, [&] { thread_done = true; });

    thread.start();
    // Runs this thread's event loop while waiting; without it none of the queued signals, quit()
    // included, would be delivered.
    outcome.completed = QTest::qWaitFor([&] { return thread_done; }, 20'000);
    // Destroying a running QThread aborts the program, so a late worker is waited for. quit()
    // takes effect only when check() has returned to the thread's event loop.
    if (!outcome.completed) {
        thread.quit();
        thread.wait();
    }
    // Delivers what is still queued, such as signals sent during wait(), while outcome and
    // receiver still exist.
    QCoreApplication::processEvents();
    return outcome;
}

class UpdateCheckerTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the keys and the server are made a single time. If the
    // certificates fail, server_ stays null.
    static void SetUpTestSuite() {
        pki_ = std::make_unique<shell_test::TestPki>();
        if (pki_->ok())
            server_ = std::make_unique<ManifestServer>(*pki_);
    }
    static void TearDownTestSuite() {
        server_.reset();
        pki_.reset();
    }
    // The order matters: server_ exists only if pki_ is ok, so the second check must stop the test
    // before the third one uses the pointer.
    void SetUp() override {
        ASSERT_TRUE(QSslSocket::supportsSsl()) << "Qt has no TLS backend";
        ASSERT_TRUE(pki_->ok()) << "test certificates could not be made";
        ASSERT_TRUE(server_->ok()) << "HTTPS test server did not start";
    }
    static QList<QSslCertificate> test_ca() { return {pki_->ca_certificate()}; }

    static std::unique_ptr<shell_test::TestPki> pki_;
    static std::unique_ptr<ManifestServer> server_;
};

std::unique_ptr<shell_test::TestPki> UpdateCheckerTest::pki_;
std::unique_ptr<ManifestServer> UpdateCheckerTest::server_;

TEST_F(UpdateCheckerTest, ReportsOnlyAWellFormedNewerManifest) {
    struct Case {
        const char* path;
        bool reported;
    };
    // /moved is reported because its redirect ends at /newer. /no_such_path has no route and gets
    // the server's own 404, while /gone sends a good manifest with that status.
    const std::vector<Case> cases = {
        {"/newer", true},   {"/moved", true},         {"/same", false},       {"/beta", false},
        {"/no_url", false}, {"/url_not_text", false}, {"/not_object", false}, {"/bad_json", false},
        {"/gone", false},   {"/no_such_path", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome outcome = run_check(server_->url(c.path), test_ca());
        ASSERT_TRUE(outcome.completed);
        ASSERT_FALSE(outcome.signals_in_order.isEmpty());
        EXPECT_EQ(outcome.signals_in_order.last(), QStringLiteral("finished"));
        // "finished" must come exactly once and last, since it is the signal that stops the worker
        // thread; a result sent after it could be lost.
        EXPECT_EQ(outcome.signals_in_order.count(QStringLiteral("finished")), 1);
        if (c.reported) {
            ASSERT_EQ(outcome.updates.size(), 1u);
            EXPECT_EQ(outcome.updates[0].first, QStringLiteral("1.0.1"));
            EXPECT_EQ(outcome.updates[0].second, QStringLiteral("https://example.test/get"));
        } else {
            EXPECT_TRUE(outcome.updates.empty());
        }
    }
}

// The download address goes to a browser; the manifest is read into memory.
TEST_F(UpdateCheckerTest, OnlyASecureAddressAndASmallManifestAreTaken) {
    // All three manifests offer 1.0.1, which /newer shows is taken as an update. What stops them
    // is therefore the address or the size, and the warning must name which.
    const std::pair<const char*, const char*> cases[] = {
        {"/file_url", "download address 'file:///etc/passwd' is not https"},
        {"/http_url", "download address 'http://example.test/get' is not https"},
        {"/huge", "larger than 64 KB"},
    };
    for (const auto& [path, warning] : cases) {
        SCOPED_TRACE(path);
        const Outcome outcome = run_check(server_->url(path), test_ca());
        ASSERT_TRUE(outcome.completed);
        EXPECT_TRUE(outcome.updates.empty());
        ASSERT_EQ(outcome.warnings.size(), 1);
        EXPECT_TRUE(outcome.warnings[0].contains(warning)) << outcome.warnings[0].toStdString();
    }
}

TEST_F(UpdateCheckerTest, SendsItsVersionAsUserAgent) {
    // The log is shared by the suite and already holds entries from other tests, so only the
    // growth counts: one check of /same adds exactly one request.
    const std::size_t seen_before = server_->user_agents().size();
    const Outcome outcome = run_check(server_->url("/same"), test_ca());
    ASSERT_TRUE(outcome.completed);
    const std::vector<std::string> agents = server_->user_agents();
    ASSERT_EQ(agents.size(), seen_before + 1);
    EXPECT_EQ(agents.back(), "VeiloRendavo/1.0.0");
}

TEST_F(UpdateCheckerTest, RefusesAServerItsTrustStoreDoesNotVouchFor) {
    const std::size_t seen_before = server_->user_agents().size();
    // With no extra authority passed, only the default trust store is left, and it does not know
    // the test authority made for this run.
    const Outcome outcome = run_check(server_->url("/newer"), {});
    ASSERT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.updates.empty());
    EXPECT_EQ(outcome.signals_in_order, QStringList{QStringLiteral("finished")});
    // The request never got past the handshake.
    EXPECT_EQ(server_->user_agents().size(), seen_before);
}

TEST_F(UpdateCheckerTest, GivesUpOnAServerThatNeverAnswers) {
    // The system completes the TCP connection, but the TLS handshake never gets a reply. Only a
    // time limit of the checker's own can end the wait.
    QTcpServer silent; // accepts connections and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QUrl url(
        QStringLiteral("https://127.0.0.1:%1/updates/vrd.json").arg(silent.serverPort()));

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = run_check(url, test_ca());
    ASSERT_TRUE(outcome.completed);
    // This bound lies well below the 20 seconds of run_check(), so the check has to end by itself
    // and not through the helper's timeout.
    EXPECT_LT(clock.elapsed(), 8'000);
    EXPECT_EQ(outcome.signals_in_order, QStringList{QStringLiteral("finished")});
}

TEST_F(UpdateCheckerTest, NothingListeningEndsQuietly) {
    // Listening briefly lets the system choose a free port. The number is read before close(),
    // after which serverPort() would return 0. Connecting to the closed port is then refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const Outcome outcome = run_check(
        QUrl(QStringLiteral("https://127.0.0.1:%1/updates/vrd.json").arg(port)), test_ca());
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.signals_in_order, QStringList{QStringLiteral("finished")});
}

TEST(UpdateCheckerDefaults, PointsAtTheMakersEndpoint) {
    EXPECT_STREQ(app::DEFAULT_UPDATE_URL, "https://updates.corvella.audio/updates/vrd.json");
}

} // namespace
