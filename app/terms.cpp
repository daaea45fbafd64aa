/*
 * Loads the bundled licence and privacy texts, shows them in a dialog and keeps the acceptance as
 * a small JSON record. The dialog only reports accept or reject through QDialog's result; it never
 * writes the record, so whoever runs the accepting form has to call EulaManager::accept() itself.
 * The record is read afresh from disk on each is_accepted() call, and one made for another
 * EULA_VERSION does not count.
 */
#include "app/terms.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

// The texts live in a static library, whose resource initialiser the linker
// would drop unless something refers to it. Must sit outside any namespace.
static void init_texts_resource() {
    static std::once_flag once;
    // Every bundled_text() call comes through here; call_once keeps the registration to a single
    // run, even with several threads.
    std::call_once(once, [] { Q_INIT_RESOURCE(texts); });
}

namespace app {

namespace {

// ISO-8601 in UTC with microseconds and an explicit "+00:00" offset.
QString utc_timestamp_now() {
    using namespace std::chrono;
    // The clock's own tick differs between platforms. Flooring to microseconds makes the
    // subseconds below a count from 0 to 999999, which fits the six digits of the format.
    const auto now = floor<microseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    // What is left after whole days is the time of day. For 90061.000005 s after the epoch, the
    // day is 1970-01-02 and the rest is 3661.000005 s, printed as
    // 1970-01-02T01:01:01.000005+00:00.
    const hh_mm_ss time{now - day};
    return QString::asprintf("%04d-%02u-%02uT%02lld:%02lld:%02lld.%06lld+00:00",
                             static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                             static_cast<unsigned>(date.day()),
                             static_cast<long long>(time.hours().count()),
                             static_cast<long long>(time.minutes().count()),
                             static_cast<long long>(time.seconds().count()),
                             static_cast<long long>(time.subseconds().count()));
}

// How far from the end, in scroll bar units, still counts as the end: with a maximum of 1000, a
// value of 996 unlocks the button and 995 does not.
constexpr int SCROLL_END_SLACK = 4;

} // namespace

QString bundled_text(const QString& file_name) {
    init_texts_resource();
    QFile file(QStringLiteral(":/texts/") + file_name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString terms_text() {
    // A missing text adds nothing but leaves the separator in place, so the result is never empty.
    // Trimming keeps the blank lines around the rule the same whatever line ends the files carry.
    return bundled_text(QStringLiteral("license.txt")).trimmed() + QStringLiteral("\n\n") +
           QString(60, QChar(0x2500)) + QStringLiteral("\n\n") +
           bundled_text(QStringLiteral("privacy.txt")).trimmed();
}

EulaManager::EulaManager(QString data_dir) : data_dir_(std::move(data_dir)) {}

QString EulaManager::record_path() const {
    return QDir(data_dir_).filePath(QStringLiteral("eula.json"));
}

bool EulaManager::is_accepted() const {
    QFile file(record_path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // With exceptions turned off, malformed or empty input comes back as a discarded value, which
    // the next check turns into "not accepted".
    const auto record = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (record.is_discarded() || !record.is_object())
        return false;
    const auto accepted = record.find("accepted");
    const auto version = record.find("eula_version");
    // Only the JSON boolean counts: "true" as text or 1 are not an acceptance.
    return accepted != record.end() && accepted->is_boolean() && accepted->get<bool>() &&
           version != record.end() && version->is_string() &&
           version->get<std::string>() == EULA_VERSION;
}

bool EulaManager::accept() const {
    // mkpath() also succeeds when the folder already exists, so accepting again simply replaces
    // the record.
    if (!QDir().mkpath(data_dir_))
        return false;
    nlohmann::ordered_json record;
    record["accepted"] = true;
    record["eula_version"] = EULA_VERSION;
    record["accepted_at"] = utc_timestamp_now().toStdString();
    // Two-space indentation with non-ASCII characters escaped; the ordered JSON type keeps the
    // keys in the order they were added.
    const std::string text = record.dump(2, ' ', true) + '\n';

    // QSaveFile writes to a temporary file and renames it on commit, so a failure part way leaves
    // an earlier record as it was.
    QSaveFile file(record_path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before any data is written, so the content is at no time readable through wider
    // permissions.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(text.data(), static_cast<qint64>(text.size()));
    // A failed write() is remembered by QSaveFile and makes commit() return false, which is why
    // the write above needs no check of its own.
    return file.commit();
}

EulaDialog::EulaDialog(bool read_only, QWidget* parent)
    : EulaDialog(read_only, parent, terms_text()) {}

EulaDialog::EulaDialog(bool read_only, QWidget* parent, const QString& text)
    // The accepting form runs before any main window exists and must not hang
    // off one, so it never takes a parent.
    : QDialog(read_only ? parent : nullptr) {
    setWindowTitle(QStringLiteral("Veilo Rendavo — License Agreement & Privacy Policy"));
    setFixedSize(560, 520);
    // Naming the hints explicitly leaves out the close button: the buttons in the form are the way
    // to answer.
    if (!read_only)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("Veilo Rendavo"), this);
    heading->setFont(QFont(QStringLiteral("Helvetica"), 16, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto* subtitle = new QLabel(
        read_only ? QStringLiteral("You previously accepted these terms.")
                  : QStringLiteral("Please read and accept the terms below to continue."),
        this);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setProperty("role", QStringLiteral("subtitle"));
    layout->addWidget(subtitle);

    browser_ = new QTextBrowser(this);
    browser_->setPlainText(text);
    layout->addWidget(browser_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (read_only) {
        auto* close = new QPushButton(QStringLiteral("Close"), this);
        close->setProperty("role", QStringLiteral("primary"));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(close);
    } else {
        auto* decline = new QPushButton(QStringLiteral("Decline"), this);
        connect(decline, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(decline);

        agree_button_ = new QPushButton(QStringLiteral("I Agree"), this);
        agree_button_->setProperty("role", QStringLiteral("primary"));
        // Locked until update_agree_button() sees the end of the text.
        agree_button_->setEnabled(false);
        connect(agree_button_, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(agree_button_);

        const QScrollBar* bar = browser_->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &EulaDialog::update_agree_button);
        // The range changes when the text is laid out, which can bring the end into reach without
        // any scrolling, so watching the value alone would miss it.
        connect(bar, &QScrollBar::rangeChanged, this, &EulaDialog::update_agree_button);
        // Posted so that it runs once the layout has settled.
        QTimer::singleShot(0, this, &EulaDialog::update_agree_button);
    }
    layout->addLayout(buttons);
}

void EulaDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The scroll range of a dialog that was never shown means nothing, so the
    // rule is looked at again once it is on screen.
    if (agree_button_)
        QTimer::singleShot(0, this, &EulaDialog::update_agree_button);
}

void EulaDialog::update_agree_button() {
    // Nothing to do in the read-only form, after unlocking, or before the dialog is on screen. A
    // maximum of 0 below means the whole text fits; before showing, it could just mean that no
    // layout has happened yet.
    if (!agree_button_ || agree_button_->isEnabled() || !isVisible())
        return;
    const QScrollBar* bar = browser_->verticalScrollBar();
    // Once enabled it stays enabled: scrolling back up does not lock it again.
    if (bar->maximum() == 0 || bar->value() >= bar->maximum() - SCROLL_END_SLACK)
        agree_button_->setEnabled(true);
}

} // namespace app
