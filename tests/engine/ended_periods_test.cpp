// The note of periods ended while their record stayed in the session: kept
// per session path, for that very record only, and harmless when damaged.
#include "engine/ended_periods.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using engine::EndedPeriods;

TEST(EndedPeriods, TellsThatVeryRecordInThatSessionOnly) {
    QTemporaryDir dir;
    const std::filesystem::path data = dir.path().toStdString() + "/data";
    const QByteArray record = EndedPeriods::digest_of({{"baseline_tracks", {"A", "B"}}});
    const QByteArray other = EndedPeriods::digest_of({{"baseline_tracks", {"A"}}});
    {
        EndedPeriods note(data);
        note.remember("/s/Reel 1.ptx", record);
    }
    EndedPeriods note(data); // a later run
    EXPECT_TRUE(note.ended("/s/Reel 1.ptx", record));
    EXPECT_FALSE(note.ended("/s/Reel 1.ptx", other));
    EXPECT_FALSE(note.ended("/copy/Reel 1.ptx", record));
    EXPECT_FALSE(note.ended("", record));
    note.forget("/s/Reel 1.ptx");
    EXPECT_FALSE(note.ended("/s/Reel 1.ptx", record));

    note.remember("/s/Reel 1.ptx", record);
    std::ofstream(data / "ended_periods.json") << "{\"/s/Reel 1.ptx\": 12";
    EXPECT_FALSE(note.ended("/s/Reel 1.ptx", record)) << "a damaged note is no note";
}

} // namespace
