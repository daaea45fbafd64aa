#pragma once

#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace shell_test {

// A private certificate authority and a server certificate for 127.0.0.1 and
// localhost signed by it, made fresh for each test run so that nothing secret
// or expiring lives in the repository. The PEM files sit in a temporary folder.
class TestPki {
public:
    // Check ok() before use: key or certificate generation can fail.
    TestPki();

    bool ok() const { return ok_; }
    QString ca_cert_path() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString server_cert_path() const { return dir_.filePath(QStringLiteral("server.pem")); }
    QString server_key_path() const { return dir_.filePath(QStringLiteral("server.key")); }
    QSslCertificate ca_certificate() const;

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

} // namespace shell_test
