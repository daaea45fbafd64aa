#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace app {

// The maker's update endpoint; the manifest there names the newest version.
inline constexpr const char* DEFAULT_UPDATE_URL = "https://updates.corvella.audio/updates/vrd.json";

// Whether `manifest` names a later version than `current`. Both are compared
// as sequences of whole numbers split at "."; when one is a prefix of the
// other the longer one is later (1.0.0.1 > 1.0.0). Absent when any part of
// either is not a whole number ("1.0.1-beta", "", "1..0").
std::optional<bool> is_newer_version(const QString& manifest, const QString& current);

// Fetches the update manifest once per check() and reports a newer version.
// Meant to live on its own thread: the network objects are made inside
// check(), on the thread that runs it.
class UpdateChecker : public QObject {
    Q_OBJECT

public:
    static constexpr int TIMEOUT_MS = 3000;

    // `extra_ca_certificates` exist for tests that serve the manifest with a
    // private certificate authority; the program trusts only the system store.
    explicit UpdateChecker(QUrl manifest_url = QUrl(QString::fromUtf8(DEFAULT_UPDATE_URL)),
                           QList<QSslCertificate> extra_ca_certificates = {},
                           QObject* parent = nullptr);
    ~UpdateChecker() override;

public slots:
    // Any failure (network, timeout, status, certificate, body, version text)
    // is silent; `finished` is always emitted last.
    void check();

signals:
    void update_available(const QString& version, const QString& download_url);
    void finished();
    // For the diagnostics log only: the check itself stays silent.
    void warning(const QString& message);

private:
    void on_reply_finished(QNetworkReply* reply);

    QUrl manifest_url_;
    QList<QSslCertificate> extra_ca_certificates_;
    QNetworkAccessManager* network_ = nullptr; // child of this, made by check()
};

} // namespace app
