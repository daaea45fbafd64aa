/*
 * Fetches a small JSON manifest and decides whether it names a newer version than the running one.
 * check() starts the request and returns; the outcome arrives in on_reply_finished(), also after
 * an abort by the deadline or the size limit. Versions are compared as digit strings, with no
 * conversion to integers, so long parts cannot overflow. The thread that runs check() needs an
 * event loop for the reply and the timer to work.
 */
#include "app/update_checker.h"

#include "app/version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace app {

namespace {

// A whole number in plain decimal digits, without sign or spaces, reduced to
// its digits without leading zeros so that any length compares correctly.
std::optional<QString> whole_number(const QString& part) {
    if (part.isEmpty())
        return std::nullopt;
    for (const QChar c : part) {
        // Only ASCII digits pass; QChar::isDigit() would also let through digits of other scripts.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    qsizetype first = 0;
    // Stops before the last digit so that zero keeps one: "007" becomes "7" and "000" becomes "0".
    while (first + 1 < part.size() && part[first] == u'0')
        ++first;
    return part.mid(first);
}

std::optional<QList<QString>> version_parts(const QString& version) {
    QList<QString> parts;
    // split() keeps empty parts, so "1..0" and an empty string each yield one that whole_number()
    // refuses.
    for (const QString& raw : version.split(u'.')) {
        const auto number = whole_number(raw);
        if (!number)
            return std::nullopt;
        parts << *number;
    }
    return parts;
}

// <0, 0, >0 like strcmp, for numbers already stripped of leading zeros.
int compare_numbers(const QString& a, const QString& b) {
    // Without leading zeros the number with more digits is larger: "10" beats "9", though plain
    // text order says otherwise. At equal length, text order and numeric order agree.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}

} // namespace

std::optional<bool> is_newer_version(const QString& manifest, const QString& current) {
    const auto theirs = version_parts(manifest);
    const auto ours = version_parts(current);
    if (!theirs || !ours)
        return std::nullopt;
    const qsizetype common = std::min(theirs->size(), ours->size());
    for (qsizetype i = 0; i < common; ++i) {
        const int order = compare_numbers((*theirs)[i], (*ours)[i]);
        // The first difference decides: 1.10.0 against 1.9.3 is settled by 10 over 9, and the last
        // part is not looked at.
        if (order != 0)
            return order > 0;
    }
    // All shared parts are equal here. Identical versions give false, and so does 1.0 against
    // 1.0.0.
    return theirs->size() > ours->size();
}

namespace {

// A manifest is a few lines; anything larger is not one.
constexpr qint64 MAX_MANIFEST_BYTES = 64 * 1024;

} // namespace

UpdateChecker::UpdateChecker(QUrl manifest_url, QList<QSslCertificate> extra_ca_certificates,
                             QObject* parent)
    : QObject(parent), manifest_url_(std::move(manifest_url)),
      extra_ca_certificates_(std::move(extra_ca_certificates)) {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::check() {
    if (!network_)
        network_ = new QNetworkAccessManager(this);

    QNetworkRequest request(manifest_url_);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("VeiloRendavo/") + QString::fromUtf8(APP_VERSION));
    // Follows redirects, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(TIMEOUT_MS);
    if (!extra_ca_certificates_.isEmpty()) {
        // Starts from the default configuration, so the extra certificates add to the usual ones
        // and do not replace them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra_ca_certificates_);
        request.setSslConfiguration(tls);
    }

    QNetworkReply* reply = network_->get(request);
    // The transfer timeout only fires when no bytes move; this bounds the
    // whole exchange, including a server that accepts and then stalls.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(TIMEOUT_MS);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MAX_MANIFEST_BYTES) {
            // Marked before abort(), because aborting makes the reply emit finished, and
            // on_reply_finished() reads this mark to tell an oversized body from other failures.
            reply->setProperty("oversized", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { on_reply_finished(reply); });
}

void UpdateChecker::on_reply_finished(QNetworkReply* reply) {
    // Deletion waits for the event loop, so the reply stays usable for the rest of this method.
    reply->deleteLater();
    // Without an HTTP response the attribute is invalid and gives 0, which falls outside the
    // accepted range below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // One byte over the limit is enough to tell: 65536 bytes are accepted, 65537 are refused.
    const QByteArray body = reply->read(MAX_MANIFEST_BYTES + 1);
    if (reply->property("oversized").toBool() || body.size() > MAX_MANIFEST_BYTES ||
        reply->bytesAvailable() > 0) {
        emit warning(QStringLiteral("Update manifest ignored: larger than %1 KB")
                         .arg(MAX_MANIFEST_BYTES / 1024));
    } else if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const QJsonDocument manifest = QJsonDocument::fromJson(body);
        // When the body is not a JSON object, object() is empty and both values are undefined, so
        // the type checks below fail quietly.
        const QJsonValue version = manifest.object().value(QStringLiteral("version"));
        const QJsonValue url = manifest.object().value(QStringLiteral("download_url"));
        if (manifest.isObject() && version.isString() && url.isString()) {
            // An empty answer, for a version that cannot be compared, is treated below as not
            // newer.
            const auto newer = is_newer_version(version.toString(), QString::fromUtf8(APP_VERSION));
            // The address is opened in a browser: only a secure download
            // address may reach it.
            const QUrl download(url.toString(), QUrl::StrictMode);
            if (newer.value_or(false) && download.scheme() != QLatin1String("https"))
                emit warning(QStringLiteral("Update manifest ignored: download address '%1' is "
                                            "not https")
                                 .arg(url.toString().left(200)));
            else if (newer.value_or(false))
                emit update_available(version.toString(), url.toString());
        }
    }
    // Reached from every branch and emitted after the results: the receiver may end the thread on
    // this signal.
    emit finished();
}

} // namespace app
