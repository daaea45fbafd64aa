/*
 * Checks the diagnostics log against a real file in a temporary folder: the shape of an entry,
 * private permissions, trimming of an oversized file, writes from several threads, and what
 * uncaught exceptions and Qt warnings leave behind. A typical test writes through a
 * DiagnosticsLog, reads the raw bytes back, cuts them into lines and matches the prefix, so the
 * file itself is judged and not just the log's own reader. The trim tests plant a file of numbered
 * lines first and then log one entry, since that write sets off the trim. The message and crash
 * handlers act on the whole process.
 */
#include "app/diagnostics_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using app::DiagnosticsLog;

// A file larger than this is trimmed at the next write. FileAtThresholdIsLeftAlone ties the value
// to 2500 lines of 400 bytes, 1,000,000 in all, so a new limit needs new line counts in the trim
// tests too.
constexpr qint64 THRESHOLD = DiagnosticsLog::TRIM_THRESHOLD_BYTES;

// A file that cannot be opened gives empty bytes, just as an empty file does; tests that must tell
// the two apart ask QFileInfo.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces earlier content. The ASSERT macros return from this helper alone, so after a failed
// write the test is marked as failed but its body goes on.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Physical lines, each without its line feed; a final line feed ends the last line.
QList<QByteArray> lines_of(const QByteArray& bytes) {
    // Splitting "a\nb\n" gives "a", "b" and an empty piece, which is dropped to leave two lines.
    // Empty input gives one empty piece and so ends as no lines at all.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Capture 1 is the time and capture 2 the level. The pattern takes in the space after the level,
// so capturedLength() is where the message begins: 29 for an INFO entry. The anchor matches the
// start of the text only, not the start of each line.
const QRegularExpression
    ENTRY_PREFIX(QStringLiteral(R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\] \[([A-Z]+)\] )"));

class DiagnosticsLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    // Two levels below the temporary folder, and neither exists at first, so a test either lets
    // the log create them or calls mkpath() before planting a file.
    QString data_dir() const { return tmp_.filePath(QStringLiteral("support/VeiloRendavo")); }

    QTemporaryDir tmp_;
};

// One category stands for the program's own and one for Qt's. Both are enabled from info upwards,
// so that the info line reaches the handler and its absence from the file is the handler's choice.
Q_LOGGING_CATEGORY(program_lines, "vr.status", QtInfoMsg)
Q_LOGGING_CATEGORY(qt_lines, "qt.widgets.geometry", QtInfoMsg)

// Every message is a line of the program's output; warnings from outside the
// program are kept in the log too, its own categories log there themselves.
TEST_F(DiagnosticsLogTest, MessagesGoToTheOutputAndForeignWarningsToTheLog) {
    const DiagnosticsLog log(data_dir());
    log.install_message_handler();
    testing::internal::CaptureStdout();
    qCInfo(program_lines).noquote() << "Hidden 3 track(s)";
    qCWarning(program_lines).noquote() << "Pro Tools is busy";
    qCInfo(qt_lines).noquote() << "chatter";
    qCWarning(qt_lines).noquote() << "QWidget::setGeometry: Unable to set geometry";
    const std::string output = testing::internal::GetCapturedStdout();
    // Puts Qt's default handler back before the checks, because the handler is global and would
    // otherwise stay in place for the tests that follow.
    qInstallMessageHandler(nullptr);

    EXPECT_EQ(output, "Hidden 3 track(s)\nPro Tools is busy\nchatter\n"
                      "QWidget::setGeometry: Unable to set geometry\n");
    // Of the four messages one is kept: the two program lines have a category of their own, and
    // "chatter" is foreign but only info.
    const QList<QByteArray> lines = lines_of(read_bytes(log.log_file_path()));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(
        "[WARNING] qt.widgets.geometry: QWidget::setGeometry: Unable to set geometry"))
        << lines[0].toStdString();
}

TEST_F(DiagnosticsLogTest, FirstEntryCreatesFolderAndFile) {
    const DiagnosticsLog log(data_dir());
    // Creating the log object must not touch the disk; the folder appears with the first entry.
    ASSERT_FALSE(QFileInfo::exists(data_dir()));
    EXPECT_EQ(log.log_file_path(), QDir(data_dir()).filePath(QStringLiteral("diagnostics.log")));

    log.log(QStringLiteral("hello"));

    ASSERT_TRUE(QFileInfo(log.log_file_path()).isFile());
    const QString text = QString::fromUtf8(read_bytes(log.log_file_path()));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[INFO\] hello\n$)"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
}

TEST_F(DiagnosticsLogTest, EntriesCarryLocalTimeAndLevelInCapitals) {
    const DiagnosticsLog log(data_dir());
    // Stamps hold whole seconds. An entry written at 12:00:00.9 reads back as 12:00:00, which
    // would lie before an unshifted start time, so the window is widened on both sides.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    log.log(QStringLiteral("plain"));
    log.log(QStringLiteral("careful"), QStringLiteral("warning"));
    log.log(QStringLiteral("broken"), QStringLiteral("error"));
    log.log_startup(QStringLiteral("1.0.0"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QList<QByteArray> lines = lines_of(read_bytes(log.log_file_path()));
    // The last INFO belongs to log_startup(), which writes an ordinary entry without being given a
    // level.
    const QStringList expected_levels = {"INFO", "WARNING", "ERROR", "INFO"};
    const QStringList expected_messages = {"plain", "careful", "broken",
                                           "=== VeiloRendavo v1.0.0 launched ==="};
    ASSERT_EQ(lines.size(), expected_levels.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        const auto match = ENTRY_PREFIX.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const QDateTime stamp =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(stamp >= before && stamp <= after) << line.toStdString();
        EXPECT_EQ(match.captured(2), expected_levels[i]);
        EXPECT_EQ(line.mid(match.capturedLength()), expected_messages[i]);
    }
}

// A line break in a track name must not let the name forge an entry.
TEST_F(DiagnosticsLogTest, MultiLineMessageHasOnePrefixAndIndentedLines) {
    const DiagnosticsLog log(data_dir());
    // Holds the three kinds of line break: \n, a lone \r, and \r\n, which has to count as one
    // break. That makes five lines; counting \r\n twice would make six.
    log.log(QStringLiteral("first\nsecond\n  third\r[2026-01-01 00:00:00] [ERROR] forged\r\nend"),
            QStringLiteral("error"));

    const QList<QByteArray> lines = lines_of(read_bytes(log.log_file_path()));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(ENTRY_PREFIX.match(QString::fromUtf8(lines[0])).hasMatch());
    EXPECT_TRUE(lines[0].endsWith("[ERROR] first"));
    EXPECT_EQ(lines[1], "  second");
    // This line already began with two spaces and still has two, so the indent is not added on top
    // of the message's own.
    EXPECT_EQ(lines[2], "  third");
    // The forged prefix survives as text, but the indent keeps it from matching at the start of a
    // line, where a real entry has its bracket.
    EXPECT_EQ(lines[3], "  [2026-01-01 00:00:00] [ERROR] forged");
    EXPECT_EQ(lines[4], "  end");
}

TEST_F(DiagnosticsLogTest, ALongEntryIsCutAndTheLogIsPrivate) {
    const DiagnosticsLog log(data_dir());
    // The word at the end shows which part is lost: the cut drops the tail and keeps the
    // beginning.
    log.log(QString(20'000, u'x') + QStringLiteral("tail"));
    log.log(QStringLiteral("next"));
    const QList<QByteArray> lines = lines_of(read_bytes(log.log_file_path()));
    ASSERT_EQ(lines.size(), 2);
    // The 64 bytes above 8 KiB leave room for the 29-byte prefix and the 10 bytes of the cut mark,
    // whose ellipsis takes three bytes in UTF-8.
    EXPECT_LT(lines[0].size(), 8 * 1024 + 64);
    EXPECT_TRUE(lines[0].endsWith("x … (cut)"));
    // The cut entry still ends with a line feed, so the next one starts on its own line.
    EXPECT_TRUE(lines[1].endsWith("[INFO] next"));
    namespace fs = std::filesystem;
    // The owner has full rights on the folder and may read and write the file; group and others
    // get nothing. The comparison is exact, so one extra permission bit fails it.
    EXPECT_EQ(fs::status(data_dir().toStdString()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(log.log_file_path().toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DiagnosticsLogTest, ReadLogTextWithoutFile) {
    const DiagnosticsLog log(data_dir());
    EXPECT_EQ(log.read_log_text(), QStringLiteral("(no diagnostics recorded yet)"));
    // Reading must not create the file as a side effect; the placeholder text is made up for the
    // reader and not stored.
    EXPECT_FALSE(QFileInfo::exists(log.log_file_path()));
}

TEST_F(DiagnosticsLogTest, InvalidUtf8ReadsBackWithReplacementCharacters) {
    const DiagnosticsLog log(data_dir());
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    // The two bytes after "ok" can never occur in UTF-8, while the pair before it is a valid é
    // that has to come through unchanged.
    write_bytes(log.log_file_path(), QByteArray("caf\xc3\xa9 ok \xff\xfe end\n"));

    const QString text = log.read_log_text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("café ok \uFFFD"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" end\n")));
}

TEST_F(DiagnosticsLogTest, UnwritableFolderIsSilent) {
    // A regular file where the folder should be: nothing can be created below it.
    write_bytes(tmp_.filePath(QStringLiteral("blocker")), "x");
    const DiagnosticsLog log(tmp_.filePath(QStringLiteral("blocker/VeiloRendavo")));

    // Neither call may throw or crash: the program must go on even when its log cannot be written.
    log.log(QStringLiteral("lost"));
    log.log_startup(QStringLiteral("1.0.0"));

    EXPECT_EQ(log.read_log_text(), QStringLiteral("(no diagnostics recorded yet)"));
}

TEST_F(DiagnosticsLogTest, ConcurrentWritersNeverInterleave) {
    // One log object is shared by the four threads. Their 400 entries of roughly 250 bytes come to
    // about 100 KB, far below the threshold, so no trim can remove a line and the count must be
    // exact.
    const DiagnosticsLog log(data_dir());
    constexpr int THREADS = 4;
    constexpr int ENTRIES = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < ENTRIES; ++i)
                log.log(
                    QStringLiteral("writer %1 entry %2 %3").arg(t).arg(i).arg(QString(200, u'x')));
        });
    }
    // The threads hold a reference to the log and must be finished before the file is read.
    for (auto& writer : writers)
        writer.join();

    const QList<QByteArray> lines = lines_of(read_bytes(log.log_file_path()));
    ASSERT_EQ(lines.size(), THREADS * ENTRIES);
    // Matches a complete line from prefix to the last of its 200 x's, so a piece of another entry
    // in the middle, or a missing end, is noticed.
    const QRegularExpression whole(
        QStringLiteral(R"(^\[[^\]]+\] \[INFO\] writer \d entry \d+ x{200}$)"));
    for (const QByteArray& line : lines)
        ASSERT_TRUE(whole.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
}

struct TrimCase {
    // Also becomes the end of the gtest name, so it must be unique within the suite and hold no
    // spaces.
    const char* name;
    int lines;
    int line_bytes; // including the line feed
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class DiagnosticsTrimTest : public DiagnosticsLogTest,
                            public ::testing::WithParamInterface<TrimCase> {};

// Old lines are numbered so that the kept part can be told apart from the rest.
QByteArray numbered_lines(int count, int line_bytes) {
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * line_bytes);
    for (int i = 0; i < count; ++i) {
        QByteArray line = QByteArray("old line ") + QByteArray::number(i) + ' ';
        line += QByteArray(line_bytes - line.size() - 1, 'x');
        bytes += line + '\n';
    }
    return bytes;
}

TEST_P(DiagnosticsTrimTest, KeepsNewestWholeLinesUnderBothLimits) {
    const TrimCase& c = GetParam();
    const DiagnosticsLog log(data_dir());
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    const QByteArray original = numbered_lines(c.lines, c.line_bytes);
    // Guards the case itself: below the limit no trim would run and the checks after it would
    // prove little. The smallest case is 2500 lines of 401 bytes, 1,002,500 in all.
    ASSERT_GT(original.size(), THRESHOLD);
    write_bytes(log.log_file_path(), original);

    log.log(QStringLiteral("new entry"));

    const QByteArray after = read_bytes(log.log_file_path());
    const QList<QByteArray> lines = lines_of(after);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith("[INFO] new entry"));
    // The new entry counts towards the size, so the trim has to leave room for it and not merely
    // stop at the limit.
    EXPECT_LT(after.size(), THRESHOLD);
    // The extra one is the entry just written, which comes on top of the kept old lines.
    EXPECT_LE(lines.size(), DiagnosticsLog::TRIM_KEEP_LINES + 1);

    // What is left of the old file is a run of whole lines ending with its last one.
    const QByteArray kept_old = after.left(after.size() - lines.last().size() - 1);
    // The last line and its line feed were taken off, so the rest must be an exact tail of the old
    // file. For OneHugeLine that rest is empty, because its 1,200,000 bytes cannot fit under the
    // limit.
    ASSERT_TRUE(original.endsWith(kept_old));
    // Where the kept part starts in the old file. The byte before it must be a line feed, or the
    // trim has cut a line in half.
    const qsizetype cut = original.size() - kept_old.size();
    EXPECT_TRUE(cut == 0 || original[cut - 1] == '\n');
}

INSTANTIATE_TEST_SUITE_P(Cases, DiagnosticsTrimTest,
                         ::testing::Values(TrimCase{"ManyShortLines", 2500, 401},
                                           TrimCase{"FewLongLines", 100, 10'050},
                                           TrimCase{"OneHugeLine", 1, 1'200'000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiagnosticsLogTest, TrimOfManyLinesKeepsTheLast2000) {
    const DiagnosticsLog log(data_dir());
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    const QByteArray original = numbered_lines(2500, 401);
    write_bytes(log.log_file_path(), original);

    log.log(QStringLiteral("new entry"));

    const QList<QByteArray> lines = lines_of(read_bytes(log.log_file_path()));
    // 2000 old lines and the new entry. Of the old numbers 0 to 2499 the first 500 go, so the file
    // starts at 500 and index 1999 holds 2499.
    ASSERT_EQ(lines.size(), 2001);
    EXPECT_TRUE(lines.first().startsWith("old line 500 "));
    EXPECT_TRUE(lines[1999].startsWith("old line 2499 "));
}

TEST_F(DiagnosticsLogTest, TrimOfLongLinesShrinksAndStaysAppendOnly) {
    const DiagnosticsLog log(data_dir());
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    // 1,005,000 bytes in only 100 lines: the limit on lines would keep them all, so the limit on
    // bytes has to do the cutting.
    write_bytes(log.log_file_path(), numbered_lines(100, 10'050));

    log.log(QStringLiteral("first"));
    const QByteArray after_first = read_bytes(log.log_file_path());
    const QList<QByteArray> lines = lines_of(after_first);
    ASSERT_GT(lines.size(), 1);
    // 101 would mean that no old line was dropped.
    EXPECT_LT(lines.size(), 101);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("old line 99 "));

    // Now under the threshold, the next entries are plain appends.
    log.log(QStringLiteral("second"));
    log.log(QStringLiteral("third"));
    const QByteArray after_third = read_bytes(log.log_file_path());
    // An unchanged beginning shows that the later entries did not rewrite the file; a trim at each
    // write would have moved the start.
    EXPECT_TRUE(after_third.startsWith(after_first));
    EXPECT_EQ(lines_of(after_third).size(), lines.size() + 2);
}

TEST_F(DiagnosticsLogTest, FileAtThresholdIsLeftAlone) {
    const DiagnosticsLog log(data_dir());
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    const QByteArray original = numbered_lines(2500, 400);
    // Exactly at the limit, which is the largest size that is not trimmed.
    ASSERT_EQ(original.size(), THRESHOLD);
    write_bytes(log.log_file_path(), original);

    log.log(QStringLiteral("new entry"));

    const QByteArray after = read_bytes(log.log_file_path());
    // The new entry takes the file past the limit and it still stays whole, so the size is checked
    // before the write, and the trim waits for the next entry.
    EXPECT_TRUE(after.startsWith(original));
    EXPECT_EQ(lines_of(after).size(), 2501);
}

TEST_F(DiagnosticsLogTest, TrimRewritesInvalidUtf8AsReplacementCharacters) {
    const DiagnosticsLog log(data_dir());
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    QByteArray original = numbered_lines(2500, 401);
    // Placed last so that it is among the kept lines; a dropped line would show nothing about the
    // rewriting.
    original += "bad \xff byte\n";
    write_bytes(log.log_file_path(), original);

    log.log(QStringLiteral("new entry"));

    const QList<QByteArray> lines = lines_of(read_bytes(log.log_file_path()));
    ASSERT_GE(lines.size(), 2);
    // The one bad byte comes back as the three bytes of U+FFFD, so a rewritten file can grow
    // slightly where its text was broken.
    EXPECT_EQ(lines[lines.size() - 2], QByteArray("bad \xef\xbf\xbd byte"));
}

// The crash hook's entry, for failures of different kinds.
struct CrashCase {
    const char* name;
    std::exception_ptr error;
    QStringList expected; // appear in the entry, in any order
};

// Builds a failure with a cause: the inner exception is being handled while the outer one is
// thrown, and throw_with_nested() stores it inside. The thrown object has a type internal to the
// library, so the test expects the outer message but not its type name.
std::exception_ptr nested_failure() {
    try {
        try {
            throw std::out_of_range("index 7");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("loading tracks failed"));
        }
    } catch (...) {
        return std::current_exception();
    }
}

TEST_F(DiagnosticsLogTest, LogUnhandledWritesTheCrashEntry) {
    const DiagnosticsLog log(data_dir());
    // Makes this log the one that the free function log_unhandled() writes to.
    log.install_crash_handler();
    const std::vector<CrashCase> cases = {
        {"std",
         std::make_exception_ptr(std::runtime_error("disk on fire")),
         {"std::runtime_error", "disk on fire"}},
        {"not std", std::make_exception_ptr(42), {"int", "not derived from std::exception"}},
        {"nested",
         nested_failure(),
         {"loading tracks failed", "Caused by: std::out_of_range: index 7"}},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so that its entry stands at the very start, where the
        // anchored prefix pattern looks.
        QFile::remove(log.log_file_path());

        app::log_unhandled(c.error);

        const QString text = log.read_log_text();
        const auto match = ENTRY_PREFIX.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        EXPECT_EQ(match.captured(2), QStringLiteral("ERROR"));
        EXPECT_TRUE(text.mid(match.capturedLength()).startsWith("UNHANDLED EXCEPTION:\n"));
        // One entry: the description and trace lines carry no prefix of their own.
        EXPECT_FALSE(
            text.contains(QRegularExpression(QStringLiteral(R"(\n\[\d{4}-\d{2}-\d{2} )"))));
        for (const QString& part : c.expected)
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    }
}

TEST_F(DiagnosticsLogTest, TerminateHookLogsThenHandsOnToPreviousHandler) {
    // The fast style forks without starting the test again, so the child writes to the parent's
    // temporary folder and the parent can read the entry afterwards. A restarted test would have
    // made a folder of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    const DiagnosticsLog log(data_dir());
    // The default handler that runs after ours names the failure on stderr.
    EXPECT_DEATH(
        {
            log.install_crash_handler();
            try {
                // Terminating inside the catch block keeps the exception current, so the hook can
                // name it. Letting it escape would not do, as gtest catches what leaves a death
                // test statement.
                throw std::logic_error("escaped the event loop");
            } catch (...) {
                std::terminate();
            }
        },
        "terminate called after throwing an instance of 'std::logic_error'");

    // Read in the parent after the child has died, so the entry must have reached the file before
    // the previous handler ended the process.
    const QString text = log.read_log_text();
    EXPECT_TRUE(text.contains(QStringLiteral("[ERROR] UNHANDLED EXCEPTION:\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("std::logic_error: escaped the event loop")));
}

} // namespace
