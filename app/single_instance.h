#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalSocket;

namespace app {

// One program per data folder. Two would each write their sessions' records
// and the one preferences file over the other's, so a later start hands
// over to the running one: that one shows its window, the later one ends
// without touching anything. The lock is the folder's, so runs on other data
// folders (tests, scripts) go on side by side.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // How long a later start waits for the running one to answer.
    static constexpr std::chrono::milliseconds ANSWER_WAIT{5000};

    explicit SingleInstance(const QString& data_dir, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this program is the one on the data folder: its lock is
    // held until this object goes (a lock left by a program that was killed
    // is taken over), and later starts are heard. False when a running
    // program holds it.
    bool claim();

    // A later start's request that the running program show its window;
    // true once it answered. Events are handled meanwhile.
    bool ask_running_to_show(std::chrono::milliseconds wait = ANSWER_WAIT) const;

    // The lock in the data folder.
    static QString lock_path(const QString& data_dir);
    // Where the program holding the folder listens for later starts: one
    // name per data folder, so per user as well.
    static QString server_name(const QString& data_dir);

signals:
    // A later start asked for the window.
    void show_requested();

private:
    void listen();
    void answer(QLocalSocket* socket);

    QString data_dir_;
    QLockFile lock_;
    QLocalServer server_;
};

// What the running program says when a later start brought it forward.
QString shown_for_later_start_text();
// What a later start says when the running program did not answer.
QString running_without_answer_text();
// The title both say it under.
QString already_running_title();

} // namespace app
