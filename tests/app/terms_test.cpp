/*
 * Checks the record of an accepted agreement, the embedded terms text and the dialog that shows
 * it. The manager tests put a record file under a temporary folder, or let accept() write one, and
 * then ask is_accepted() for its verdict. The text tests split and hash what terms_text() returns.
 * The dialog tests build EulaDialog with a text of chosen length or with its default one, find
 * buttons by label and drive them with scroll positions, clicks and keys. Where the result depends
 * on layout, the dialog is shown and the event loop runs before the check.
 */
#include "app/terms.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using app::EulaDialog;
using app::EulaManager;

// GoogleTest builds a new fixture object for each test, so tmp_ is a fresh folder every time and
// no record passes from one test to the next. QTemporaryDir deletes the folder with the fixture.
class EulaManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    // Neither of the two lower folders exists at first, so whoever writes a record must create
    // them.
    QString data_dir() const { return tmp_.filePath(QStringLiteral("support/VeiloRendavo")); }

    // Writes raw bytes where the manager will look, taking the path from the manager itself.
    // Opening with WriteOnly empties an existing file first, and the file is flushed and closed
    // when it goes out of scope. A failed ASSERT leaves only this helper; the calling test carries
    // on.
    void write_record(const QByteArray& bytes) const {
        ASSERT_TRUE(QDir().mkpath(data_dir()));
        QFile file(EulaManager(data_dir()).record_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir tmp_;
};

TEST_F(EulaManagerTest, IsAcceptedOnlyForTheBooleanTrueAndCurrentVersion) {
    struct Case {
        const char* name;
        std::optional<QByteArray> record; // absent: no file at all
        bool accepted;
    };
    // JSON types are not converted into each other: the number 1.0 is not the text "1.0", and
    // neither 1 nor "true" stands in for true. Key order and the content of accepted_at have no
    // influence on the verdict.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"empty file", QByteArray(""), false},
        {"invalid JSON", QByteArray("{\"accepted\": true, "), false},
        {"not an object", QByteArray("[true, \"1.0\"]"), false},
        {"old version", QByteArray(R"({"accepted": true, "eula_version": "0.9"})"), false},
        {"version as number", QByteArray(R"({"accepted": true, "eula_version": 1.0})"), false},
        {"no version", QByteArray(R"({"accepted": true})"), false},
        {"accepted as text", QByteArray(R"({"accepted": "true", "eula_version": "1.0"})"), false},
        {"accepted as 1", QByteArray(R"({"accepted": 1, "eula_version": "1.0"})"), false},
        {"declined", QByteArray(R"({"accepted": false, "eula_version": "1.0"})"), false},
        {"correct", QByteArray(R"({"accepted": true, "eula_version": "1.0"})"), true},
        {"correct, any key order",
         QByteArray(R"({"accepted_at": "x", "eula_version": "1.0", "accepted": true})"), true},
    };
    // One manager serves every row while the file changes beneath it. An answer remembered from
    // the first row would fail the last two.
    const EulaManager manager(data_dir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the row before, so that a row without a record really has none. On
        // the first pass there is nothing to remove, and the result is ignored.
        QFile::remove(manager.record_path());
        if (c.record)
            write_record(*c.record);
        EXPECT_EQ(manager.is_accepted(), c.accepted);
    }
}

TEST_F(EulaManagerTest, RecordThatIsAFolderIsNotAccepted) {
    // Creates a folder under the record's own name: the path exists, yet it cannot be read as a
    // file.
    ASSERT_TRUE(QDir().mkpath(EulaManager(data_dir()).record_path()));
    EXPECT_FALSE(EulaManager(data_dir()).is_accepted());
}

TEST_F(EulaManagerTest, AcceptWritesTheRecordInKeyOrder) {
    const EulaManager manager(data_dir());
    // Old content shows that accept() replaces the file instead of adding to it. The pattern below
    // is anchored at both ends, so any leftover would break the match.
    write_record("garbage");
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);

    ASSERT_TRUE(manager.accept());

    QFile file(manager.record_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Works on the raw text because QJsonObject sorts its keys, so parsing would hide the order
    // they were written in. Whitespace between the parts is left free, and group 1 captures the
    // time stamp.
    const auto match =
        QRegularExpression(
            QString::fromUtf8(R"re(^\{\s*"accepted": true,\s*"eula_version": "1\.0",)re"
                              R"re(\s*"accepted_at": "([^"]+)"\s*\}\s*$)re"))
            .match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();

    const QString stamp = match.captured(1);
    // Requires six digits of fraction and the UTC offset spelled out as +00:00, not as Z.
    ASSERT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}\+00:00$)"))
            .match(stamp)
            .hasMatch())
        << stamp.toStdString();
    // Qt reads milliseconds only; drop the last three digits to compare.
    const QDateTime accepted_at =
        QDateTime::fromString(stamp.left(23) + QStringLiteral("+00:00"), Qt::ISODateWithMs);
    // The 23 characters kept are 10 for the date, 1 for the T, 8 for the time, 1 for the point and
    // 3 for the milliseconds.
    ASSERT_TRUE(accepted_at.isValid());
    EXPECT_GE(accepted_at, before);
    EXPECT_LE(accepted_at, QDateTime::currentDateTimeUtc().addSecs(2));

    EXPECT_TRUE(manager.is_accepted());
}

TEST_F(EulaManagerTest, AcceptFailsQuietlyWhenTheFolderCannotBeMade) {
    // A plain file stands where a parent folder would have to be. This stops the folder from being
    // made whatever rights the test runs with, which a read-only folder might not.
    QFile blocker(tmp_.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const EulaManager manager(tmp_.filePath(QStringLiteral("blocker/VeiloRendavo")));
    EXPECT_FALSE(manager.accept());
    EXPECT_FALSE(manager.is_accepted());
}

TEST(TermsText, JoinsLicenceAndPrivacyWithASeparator) {
    const QString text = app::terms_text();
    const QString separator =
        QStringLiteral("\n\n") + QString(60, QChar(0x2500)) + QStringLiteral("\n\n");
    // Asking for a position above 0 covers two failures at once: -1 when the separator is missing,
    // and 0 when no text stands before it.
    const qsizetype at = text.indexOf(separator);
    ASSERT_GT(at, 0) << "separator missing: are the texts embedded?";
    EXPECT_EQ(text.indexOf(separator, at + 1), -1);
    EXPECT_TRUE(text.left(at).contains(QStringLiteral("LICENSE AGREEMENT")));
    EXPECT_TRUE(text.mid(at).contains(QStringLiteral("PRIVACY POLICY")));
}

// Users accept a particular text. Changing the text without moving
// EULA_VERSION would keep old acceptances valid for terms nobody agreed to.
TEST(TermsText, IsPinnedToTheTermsVersion) {
    // The hash covers the UTF-8 bytes, so even a changed space or line ending gives another
    // digest.
    const QByteArray digest =
        QCryptographicHash::hash(app::terms_text().toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_STREQ(app::EULA_VERSION, "1.0");
    EXPECT_EQ(digest.toStdString(),
              "8ddf65c2d03235bf5bc5b87cb6d184f45c1e6046bf796a07a5828abce974832f")
        << "the terms text changed: raise EULA_VERSION, then update this digest";
}

// Searches all descendants for an exact label and returns nullptr if none has it. Callers check
// for that before they click.
QPushButton* button(const QWidget& dialog, const QString& text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Callers compare the whole list, so an extra, missing or reordered button fails too.
QStringList button_texts(const QWidget& dialog) {
    QStringList texts;
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        texts << b->text();
    return texts;
}

// 300 lines overflow the browser's visible area, which gives its scroll bar a range to move
// through.
QString long_text() {
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Clause %1 of a long agreement.").arg(i);
    return lines.join(u'\n');
}

TEST(EulaDialogTest, ShortTextUnlocksIAgreeOnceShown) {
    EulaDialog dialog(false, nullptr, QStringLiteral("Short terms."));
    QPushButton* agree = button(dialog, QStringLiteral("I Agree"));
    ASSERT_NE(agree, nullptr);
    // The button starts locked even for a text that needs no scrolling; only showing the dialog
    // releases it.
    EXPECT_FALSE(agree->isEnabled());
    EXPECT_EQ(agree->property("role").toString(), QStringLiteral("primary"));

    dialog.show();
    QTest::qWait(50);
    EXPECT_TRUE(agree->isEnabled());
}

TEST(EulaDialogTest, LongTextUnlocksNearTheEndAndStaysUnlocked) {
    EulaDialog dialog(false, nullptr, long_text());
    dialog.show();
    QTest::qWait(50);
    QPushButton* agree = button(dialog, QStringLiteral("I Agree"));
    ASSERT_NE(agree, nullptr);
    QScrollBar* bar = dialog.findChild<QTextBrowser*>()->verticalScrollBar();
    // Read after the dialog is shown and laid out, since the scroll range follows from the size of
    // the view.
    const int max = bar->maximum();
    // Keeps the first three steps below in rising order. With 11, the smallest value let through,
    // they are 5, 6 and 7.
    ASSERT_GT(max, 10);
    EXPECT_FALSE(agree->isEnabled());

    // Scroll positions in order, and whether "I Agree" is enabled after each.
    const std::vector<std::pair<int, bool>> steps = {
        {max / 2, false}, {max - 5, false}, {max - 4, true}, {0, true}, {max, true}};
    // The limit lies four units before the end: max - 5 is still locked and max - 4 unlocks. The
    // step back to 0 proves that the button stays unlocked once released. setValue() signals at
    // once, so no wait is needed between steps.
    for (const auto& [value, enabled] : steps) {
        bar->setValue(value);
        EXPECT_EQ(agree->isEnabled(), enabled) << "at " << value << " of " << max;
    }
}

TEST(EulaDialogTest, ButtonsEndTheDialogAsTheySay) {
    struct Case {
        const char* name;
        bool read_only;
        const char* button; // nullptr: press Escape
        int result;
    };
    // Closing the read-only form counts as Accepted, while Escape on the accepting form counts as
    // Decline.
    const std::vector<Case> cases = {
        {"Decline", false, "Decline", QDialog::Rejected},
        {"I Agree", false, "I Agree", QDialog::Accepted},
        {"Escape", false, nullptr, QDialog::Rejected},
        {"Close", true, "Close", QDialog::Accepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EulaDialog dialog(c.read_only, nullptr, QStringLiteral("Short terms."));
        // A new dialog already has result 0, which is also Rejected. Starting from -1 makes the
        // Decline and Escape rows prove that the dialog really set its result.
        dialog.setResult(-1);
        dialog.show();
        // "I Agree" is enabled only after the dialog has been shown, and a click on a disabled
        // button would do nothing.
        QTest::qWait(20);
        if (c.button) {
            QPushButton* b = button(dialog, QString::fromUtf8(c.button));
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->isEnabled());
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(EulaDialogTest, FormsDifferInParentButtonsAndCloseHint) {
    QWidget owner;
    // The owner is passed in, but this form must not take it as its parent.
    const EulaDialog accepting(false, &owner);
    EXPECT_EQ(accepting.parent(), nullptr);
    EXPECT_FALSE(accepting.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(button_texts(accepting), (QStringList{"Decline", "I Agree"}));

    // Declared after owner so that it is destroyed first. As a child still alive, it would be
    // deleted by owner although it lives on the stack.
    const EulaDialog read_only(true, &owner);
    EXPECT_EQ(read_only.parent(), &owner);
    EXPECT_TRUE(read_only.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(button_texts(read_only), QStringList{"Close"});
    EXPECT_EQ(button(read_only, QStringLiteral("Close"))->property("role").toString(),
              QStringLiteral("primary"));

    // No text was passed to either form, so both must fall back to terms_text(). Comparing the
    // plain text also shows that nothing in it was taken for markup.
    for (const EulaDialog* dialog : {&accepting, &read_only}) {
        EXPECT_EQ(dialog->windowTitle(),
                  QStringLiteral("Veilo Rendavo — License Agreement & Privacy Policy"));
        EXPECT_EQ(dialog->findChild<QTextBrowser*>()->toPlainText(), app::terms_text());
    }
    QStringList labels;
    for (const QLabel* label : read_only.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("You previously accepted these terms.")));
}

} // namespace
