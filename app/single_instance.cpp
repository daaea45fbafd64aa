#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

namespace app {

namespace {

Q_LOGGING_CATEGORY(instance_log, "vr.instance")

const QByteArray SHOW_REQUEST = QByteArrayLiteral("show\n");
const QByteArray SHOWN_ANSWER = QByteArrayLiteral("shown\n");
// A request is one short line; a peer sending more is not a later start.
constexpr qint64 MAX_REQUEST_BYTES = 64;

} // namespace

SingleInstance::SingleInstance(const QString& data_dir, QObject* parent)
    : QObject(parent), data_dir_(data_dir), lock_(lock_path(data_dir)) {
    // Held for as long as the program runs, however long: only a lock whose
    // program is gone is stale.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection())
            answer(socket);
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
}

QString SingleInstance::lock_path(const QString& data_dir) {
    return QDir(data_dir).filePath(QStringLiteral("veilo-rendavo.lock"));
}

QString SingleInstance::server_name(const QString& data_dir) {
    QString folder = QDir(data_dir).canonicalPath();
    if (folder.isEmpty())
        folder = QDir(data_dir).absolutePath();
    // Short enough for a socket path in a long temporary folder.
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("VeiloRendavo-") + QString::fromLatin1(hash);
}

bool SingleInstance::claim() {
    QDir().mkpath(data_dir_);
    if (!lock_.tryLock()) {
        if (lock_.error() == QLockFile::LockFailedError)
            return false;
        // A folder that takes no lock keeps no preferences either: the
        // program runs as it would alone.
        qCWarning(instance_log) << "No lock in" << data_dir_ << "- error" << lock_.error();
        return true;
    }
    listen();
    return true;
}

void SingleInstance::listen() {
    const QString name = server_name(data_dir_);
    if (server_.listen(name))
        return;
    // The lock is ours, so a socket under the name was left by a program
    // that was killed.
    if (server_.serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        if (server_.listen(name))
            return;
    }
    qCWarning(instance_log) << "Later starts go unheard:" << server_.errorString();
}

void SingleInstance::answer(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto read = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > MAX_REQUEST_BYTES)
                socket->abort();
            return;
        }
        if (socket->readLine(MAX_REQUEST_BYTES) == SHOW_REQUEST) {
            emit show_requested();
            socket->write(SHOWN_ANSWER);
        }
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    if (socket->bytesAvailable() > 0)
        read();
}

bool SingleInstance::ask_running_to_show(std::chrono::milliseconds wait) const {
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    connect(&socket, &QLocalSocket::connected, &socket, [&socket] { socket.write(SHOW_REQUEST); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        answer += socket.read(MAX_REQUEST_BYTES);
        if (answer.contains('\n'))
            loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    socket.connectToServer(server_name(data_dir_));
    // A refusal comes at once, before the loop would run.
    if (socket.state() != QLocalSocket::UnconnectedState && !answer.contains('\n'))
        loop.exec();
    return answer.startsWith(SHOWN_ANSWER);
}

QString already_running_title() {
    return QStringLiteral("Veilo Rendavo");
}

QString shown_for_later_start_text() {
    return QStringLiteral("Veilo Rendavo is already running: here it is.");
}

QString running_without_answer_text() {
    return QStringLiteral("Veilo Rendavo is already running, but it did not answer. Find its "
                          "icon in the menu bar or the tray, or quit it there before starting "
                          "it again.");
}

} // namespace app
