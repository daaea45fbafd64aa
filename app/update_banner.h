#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

class QLabel;
class QPushButton;
class QThread;

namespace platform {
class DesktopServices;
} // namespace platform

namespace app {

class DiagnosticsLog;

// The green "Update available" banner, hidden until the update check, which
// runs once on a thread of its own, finds a newer version. Its label and
// button are named update_label and update_download_button.
class UpdateBanner : public QFrame {
    Q_OBJECT

public:
    UpdateBanner(DiagnosticsLog& log, platform::DesktopServices& desktop,
                 QWidget* parent = nullptr);
    ~UpdateBanner() override;

    void start_check(const QUrl& manifest_url, const QList<QSslCertificate>& extra_ca_certificates);
    void show_update(const QString& version, const QString& url);

private:
    void stop_check();

    DiagnosticsLog& log_;
    platform::DesktopServices& desktop_;
    QPointer<QThread> thread_;
    QLabel* update_lbl_;
    QPushButton* update_dl_btn_;
};

} // namespace app
