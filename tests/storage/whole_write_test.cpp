// A record is written whole or not at all: whatever command of a write Pro
// Tools fails, skips or never answers, a reader finds the record before the
// write or the new one, never a damaged one; and what a write reports is
// what a reader finds.
#include "standin/host.h"
#include "storage/marker_codec.h"
#include "storage/marker_store.h"
#include "tests/support/session_markers.h"

#include <QStringList>

#include <gtest/gtest.h>

using ptlink::Json;

namespace {

// Hands every command to Pro Tools but the k-th of a write, which fails as
// a refused, hung or cut-off call does, or is answered as done without
// being done; the commands after it never come (the program was killed)
// unless `go_on`.
class FaultAt final : public ptlink::PtslSender {
public:
    enum class Fault { Error, Skip, Kill };

    FaultAt(ptlink::PtslSender& pt, int k, Fault fault) : pt_(pt), k_(k), fault_(fault) {}

    std::string send_command_text(const std::string& command,
                                  const std::optional<Json>& body) override {
        ++n_;
        if (killed_)
            throw ptlink::PtslTransportError("the program is gone");
        if (n_ == k_) {
            switch (fault_) {
            case Fault::Error:
                throw ptlink::PtslError("refused", "PT_UnknownError");
            case Fault::Skip:
                return {};
            case Fault::Kill:
                killed_ = true;
                throw ptlink::PtslTransportError("the program is gone");
            }
        }
        return pt_.send_command_text(command, body);
    }
    int sent() const { return n_; }

private:
    ptlink::PtslSender& pt_;
    int k_;
    Fault fault_;
    int n_ = 0;
    bool killed_ = false;
};

// A record of about `chunks` markers' worth of text that barely compresses.
Json record_of(int chunks, int salt) {
    std::string pad;
    std::uint32_t seed = 977u * static_cast<std::uint32_t>(salt) + 1;
    while (pad.size() < static_cast<std::size_t>(chunks) * 650) {
        seed = seed * 1103515245u + 12345u;
        pad += static_cast<char>('a' + (seed >> 16) % 26);
    }
    return Json{{"version", 3}, {"salt", salt}, {"pad", pad}};
}

class WholeWriteTest : public testing::Test {
protected:
    standin::Host host{standin::demo_session()};
    ptlink::PTSLClient client{[this] {
        host.start();
        return host.address();
    }()};
    QStringList warnings;
    storage::WarningReporter warn = [this](const QString& message) { warnings.append(message); };

    void SetUp() override { client.connect(); }

    std::optional<Json> read(const storage::MarkerStore& store) {
        return storage::read_chunked(client, store, warn);
    }
    // The number of commands a write of `next` over what the session holds
    // now sends.
    int commands_of(const storage::MarkerStore& store, const Json& next) {
        const auto before = host.session().value();
        FaultAt counting(client, 0, FaultAt::Fault::Error);
        EXPECT_TRUE(storage::write_chunked(counting, store, next, warn));
        host.with_session([&](standin::Session& s) { s = before; });
        return counting.sent();
    }
};

TEST_F(WholeWriteTest, EveryCommandOfAWriteMayFailAndTheRecordStaysWhole) {
    struct Case {
        const char* what;
        const storage::MarkerStore* store;
        int before_chunks;
        int after_chunks;
    };
    const Case cases[] = {
        {"a large state record rewritten larger", &storage::STATE_STORE, 3, 4},
        {"a large state record rewritten smaller", &storage::STATE_STORE, 4, 2},
        {"a small record grown past one marker", &storage::STATE_STORE, 1, 3},
        {"a large record shrunk into one marker", &storage::STATE_STORE, 3, 1},
        {"the preferences' record", &storage::PREF_STORE, 2, 3},
    };
    const FaultAt::Fault faults[] = {FaultAt::Fault::Error, FaultAt::Fault::Skip,
                                     FaultAt::Fault::Kill};
    for (const Case& c : cases) {
        for (const FaultAt::Fault fault : faults) {
            const Json old_record = record_of(c.before_chunks, 1);
            const Json new_record = record_of(c.after_chunks, 2);
            host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
            // Two writes before: the store as a session that has lived holds it.
            ASSERT_TRUE(storage::write_chunked(client, *c.store, record_of(2, 0), warn));
            ASSERT_TRUE(storage::write_chunked(client, *c.store, old_record, warn));
            const int commands = commands_of(*c.store, new_record);
            for (int k = 1; k <= commands; ++k) {
                SCOPED_TRACE(testing::Message() << c.what << ", fault " << int(fault)
                                                << " at command " << k << " of " << commands);
                const auto before = host.session().value();
                FaultAt faulty(client, k, fault);
                const bool reported = storage::write_chunked(faulty, *c.store, new_record, warn);
                const auto found = read(*c.store);
                ASSERT_TRUE(found.has_value()) << warnings.join("\n").toStdString();
                EXPECT_TRUE(*found == old_record || *found == new_record);
                // Reported as written: it is what a reader finds.
                if (reported && fault != FaultAt::Fault::Skip) {
                    EXPECT_EQ(*found, new_record);
                }
                // A later write puts the store right whatever was left.
                ASSERT_TRUE(storage::write_chunked(client, *c.store, record_of(3, 3), warn));
                EXPECT_EQ(read(*c.store), record_of(3, 3));
                host.with_session([&](standin::Session& s) { s = before; });
                warnings.clear();
            }
        }
    }
}

TEST_F(WholeWriteTest, ARecordOfEarlierVersionsIsReadAndReplacedWhole) {
    // As earlier versions wrote it: the text continued in "_VRD_2".
    const Json earlier = record_of(2, 7);
    const auto chunks = storage::split_into_chunks(storage::encode_marker_payload(earlier));
    ASSERT_EQ(chunks.size(), 2u);
    testsupport::place(host, 999, "_VRD_STATE", chunks[0]);
    testsupport::place(host, 998, "_VRD_2", chunks[1]);
    EXPECT_EQ(read(storage::STATE_STORE), earlier);

    // A short record cut off before its primary is edited leaves the old one.
    const Json small{{"version", 3}, {"baseline_visible", {"Kick"}}};
    FaultAt killed(client, 3, FaultAt::Fault::Kill);
    EXPECT_FALSE(storage::write_chunked(killed, storage::STATE_STORE, small, warn));
    EXPECT_EQ(read(storage::STATE_STORE), earlier);

    ASSERT_TRUE(storage::write_chunked(client, storage::STATE_STORE, small, warn));
    EXPECT_EQ(read(storage::STATE_STORE), small);
    // The write after it removes what is left of the earlier record.
    ASSERT_TRUE(storage::write_chunked(client, storage::STATE_STORE, small, warn));
    EXPECT_EQ(read(storage::STATE_STORE), small);
    for (const auto& m : testsupport::program_markers(host))
        EXPECT_NE(m.name, "_VRD_2");
}

TEST_F(WholeWriteTest, AMarkerOfTheRecordDeletedFallsBackToTheOneBefore) {
    const Json first = record_of(3, 1), second = record_of(3, 2);
    ASSERT_TRUE(storage::write_chunked(client, storage::STATE_STORE, first, warn));
    ASSERT_TRUE(storage::write_chunked(client, storage::STATE_STORE, second, warn));
    const auto primary = testsupport::marker(host, "_VRD_STATE").value();
    ASSERT_TRUE(primary.comments.starts_with("r:")) << primary.comments;

    // The user deletes one marker of the newest record.
    host.with_session([](standin::Session& s) {
        for (auto it = s.memory_locations.begin(); it != s.memory_locations.end(); ++it)
            if (it->second.name == "_VRD_r2_2") {
                s.memory_locations.erase(it);
                return;
            }
    });
    EXPECT_EQ(read(storage::STATE_STORE), first);

    // Both gone: damaged, and said so.
    host.with_session([](standin::Session& s) {
        std::erase_if(s.memory_locations,
                      [](const auto& entry) { return entry.second.name == "_VRD_r1_1"; });
    });
    EXPECT_EQ(read(storage::STATE_STORE), std::nullopt);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Could not read session state marker: revision 2 lacks 1"))
        << warnings[0].toStdString();
}

TEST_F(WholeWriteTest, DamagedHeadersAreRefusedWithinBounds) {
    const char* headers[] = {"r:", "r:1.2.3;", "r:x.1.10.0;", "r:1.1.999999999.0;",
                             "r:1.5000.10.00000000;", "r:1.1.10.zz;"};
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        testsupport::place(host, 999, "_VRD_STATE", header);
        testsupport::place(host, 998, "_VRD_r1_1", "z:eJyrVgosTS0uCS1KLVayUqgFAC7rBTk=");
        warnings.clear();
        EXPECT_EQ(read(storage::STATE_STORE), std::nullopt);
        EXPECT_EQ(warnings.size(), 1);
    }
}

} // namespace
