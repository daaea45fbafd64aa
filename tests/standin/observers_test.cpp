// Change notification: whoever shows the model hears of every change, from
// whichever thread made it.
#include <atomic>
#include <thread>

#include "host_fixture.h"

namespace standin::testing {
namespace {

// Checks that observers registered with the host are called when the model changes, be it through
// a command, an HTTP request or a direct call. observe() counts calls in an atomic, since they may
// come from other threads, and heard() takes the count and resets it. TearDown removes the
// observer, which points at the fixture, unless id_ is 0.
class Observers : public HostTest {
protected:
    void TearDown() override {
        if (id_)
            host->remove_observer(id_);
    }
    void observe() {
        id_ = host->add_observer([this] { ++calls_; });
    }
    // Calls heard since the last look.
    int heard() { return calls_.exchange(0); }

    std::atomic<int> calls_{0};
    int id_ = 0;
};

TEST_F(Observers, EveryKindOfChangeIsHeard) {
    observe();
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"PTSL command",
         [&] {
             call("CId_SetTrackHiddenState", {{"track_names", {"Dialog"}}, {"enabled", true}});
         }},
        {"selection", [&] { host->set_selection(10, 20); }},
        {"fit", [&] { host->fit_to_window(); }},
        {"Edit window height", [&] { host->set_edit_window_height(400); }},
        {"edit selection over HTTP",
         [&] {
             control().Post("/edit_selection", R"({"tracks": ["Dialog"]})", "application/json");
         }},
        {"session switch", [&] { host->new_session("Next"); }},
    };
    for (const auto& [what, change] : changes) {
        // Drops calls left from earlier changes. One change may notify more than once, hence at
        // least 1 below.
        heard();
        change();
        EXPECT_GE(heard(), 1) << what;
    }
}

TEST_F(Observers, ObserverRunsOutsideTheModelLock) {
    // An observer that reads the model would deadlock if it ran under the lock.
    std::atomic<int> seen_height{0};
    id_ = host->add_observer([&] {
        if (auto s = host->session())
            seen_height = s->edit_window_height;
    });
    host->set_edit_window_height(321);
    EXPECT_EQ(seen_height, 321);
}

TEST_F(Observers, RemovedObserverHearsNothingMore) {
    observe();
    // Zeroing id_ keeps TearDown from removing the same observer again.
    host->remove_observer(std::exchange(id_, 0));
    std::thread other([&] { host->set_selection(0, 5); });
    other.join();
    call("CId_GetSessionName");
    EXPECT_EQ(heard(), 0);
}

TEST_F(Observers, EditWindowHeightBelowATrackIsRefused) {
    EXPECT_THROW(host->set_edit_window_height(kMinTrackHeight - 1), std::invalid_argument);
    host->close_session();
    // The test above sets 321, so 500 is not too low: the missing session causes this refusal.
    EXPECT_THROW(host->set_edit_window_height(500), std::logic_error);
}

} // namespace
} // namespace standin::testing
