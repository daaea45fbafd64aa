/*
 * Runs one update check on a worker thread and shows its outcome as a banner. start_check() wires
 * an UpdateChecker to the thread; its results return to the GUI thread as queued calls, while its
 * finished signal stops the thread's event loop directly. At quit, stop_check() asks the thread to
 * end and waits for a limited time; the destructor waits without a limit.
 */
#include "app/update_banner.h"

#include "app/diagnostics_log.h"
#include "app/update_checker.h"
#include "platform/desktop_services.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>

namespace app {

UpdateBanner::UpdateBanner(DiagnosticsLog& log, platform::DesktopServices& desktop, QWidget* parent)
    : QFrame(parent), log_(log), desktop_(desktop), update_lbl_(new QLabel),
      update_dl_btn_(new QPushButton(QStringLiteral("Download"))) {
    setObjectName(QStringLiteral("update_banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    update_lbl_->setObjectName(QStringLiteral("update_label"));
    // The version shown comes from the downloaded manifest; as plain text, markup in it is
    // displayed and not interpreted.
    update_lbl_->setTextFormat(Qt::PlainText);
    row->addWidget(update_lbl_, 1);
    update_dl_btn_->setObjectName(QStringLiteral("update_download_button"));
    row->addWidget(update_dl_btn_);
    auto* dismiss = new QPushButton(QStringLiteral("✕"));
    dismiss->setObjectName(QStringLiteral("update_dismiss_button"));
    dismiss->setFixedWidth(24);
    connect(dismiss, &QPushButton::clicked, this, &QWidget::hide);
    row->addWidget(dismiss);
    // An explicit hide() keeps the banner hidden when its parent window is shown; only
    // show_update() brings it up.
    hide();
}

UpdateBanner::~UpdateBanner() {
    // The check ends on its own within its timeout; the thread object must
    // not go before it.
    if (thread_)
        thread_->wait();
}

void UpdateBanner::start_check(const QUrl& manifest_url,
                               const QList<QSslCertificate>& extra_ca_certificates) {
    auto* thread = new QThread(this);
    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    // The finished connection below deletes it instead.
    auto* checker = new UpdateChecker(manifest_url, extra_ca_certificates);
    checker->moveToThread(thread);
    connect(thread, &QThread::started, checker, &UpdateChecker::check);
    connect(checker, &UpdateChecker::update_available, this, &UpdateBanner::show_update,
            Qt::QueuedConnection);
    connect(
        checker, &UpdateChecker::warning, this,
        [this](const QString& message) { log_.log(message, QStringLiteral("warning")); },
        Qt::QueuedConnection);
    // quit() is thread-safe; a queued call would wait for the GUI thread,
    // which may itself be waiting for this thread at quit.
    connect(checker, &UpdateChecker::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, checker, &QObject::deleteLater);
    thread_ = thread;
    thread->start();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &UpdateBanner::stop_check);
}

void UpdateBanner::stop_check() {
    // Once the check is over there is nothing to stop.
    if (thread_ && thread_->isRunning()) {
        thread_->quit();
        thread_->wait(3000);
    }
}

void UpdateBanner::show_update(const QString& version, const QString& url) {
    update_lbl_->setText(QStringLiteral("Update available: v%1").arg(version));
    // Drops the handler of an earlier call, so that one click opens one address, the latest.
    update_dl_btn_->disconnect();
    connect(update_dl_btn_, &QPushButton::clicked, this,
            [this, url] { desktop_.open_url(QUrl(url)); });
    show();
}

} // namespace app
