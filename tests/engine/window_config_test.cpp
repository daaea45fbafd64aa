// Window configurations through the engine alone: the list read from the
// session's memory locations, and each step recalling one in Pro Tools.
#include "engine_fixture.h"
#include "tests/support/session_markers.h"

using namespace enginetest;

namespace {

// Puts configurations into the host's session, lets the engine load and step through them, and
// reads back which locations it recalled.
class WindowConfigs : public EngineTest {
protected:
    engine::WindowConfigController& configs() { return engine->window_configs(); }

    // Memory locations carrying configurations: (number, index, name).
    void carry(std::vector<std::tuple<int, int, std::string>> entries) {
        host.with_session([&](standin::Session& s) {
            // Each call replaces the whole set, so a test can call carry() again for a new
            // situation.
            s.memory_locations.clear();
            for (const auto& [number, index, name] : entries) {
                standin::MemoryLocation m;
                m.number = number;
                // Differs from the configuration's own name on purpose: a label reading "WC 10"
                // would show that the wrong field was used.
                m.name = "WC " + std::to_string(number);
                m.time_properties = "TP_None";
                m.general.window_configuration = true;
                m.general.window_configuration_index = index;
                m.general.window_configuration_name = name;
                s.memory_locations[number] = m;
            }
            // A location without a configuration, which the list must leave out. With it,
            // carry({}) gives a session that has a location but nothing to step through.
            standin::MemoryLocation plain;
            plain.number = 40;
            plain.name = "Verse";
            s.memory_locations[40] = plain;
        });
    }
    // The tests rely on each call giving just the recalls since the call before.
    std::vector<int> recalled() { return testsupport::recalled(host); }
};

TEST_F(WindowConfigs, SortedByIndexNamedAndSteppedWithWrapAround) {
    // Numbers and indexes run in different orders: indexes 0, 1, 2 belong to locations 11, 12, 10.
    // The unnamed one has index 1 and is shown as "Config 2", its index plus one.
    carry({{10, 2, "Mix"}, {11, 0, "Edit A"}, {12, 1, ""}});
    configs().load_window_configs();
    EXPECT_EQ(configs().configs(),
              (std::vector<engine::WindowConfig>{{11, "Edit A"}, {12, "Config 2"}, {10, "Mix"}}));
    EXPECT_EQ(configs().label_text(), "Edit A");
    EXPECT_EQ(configs().label_color(), "#8ab8be");
    EXPECT_TRUE(reporter.said("3 window config(s) loaded"));
    EXPECT_TRUE(engine->action_state().window_config_steps_enabled);
    // Discards earlier recalls, so that the first step is compared with its own recall alone.
    recalled();

    struct Step {
        int delta;
        int number;
        const char* label;
    };
    // Loading starts at the first entry, 11. One step back wraps to the last, 10; one forward
    // wraps to 11 again, and the next reaches 12.
    const Step steps[] = {{-1, 10, "Mix"}, {1, 11, "Edit A"}, {1, 12, "Config 2"}};
    for (const Step& s : steps) {
        if (s.delta < 0)
            configs().prev_window_config();
        else
            configs().next_window_config();
        EXPECT_EQ(recalled(), std::vector<int>{s.number});
        EXPECT_EQ(configs().label_text(), s.label);
    }

    // A failed recall still moves to the entry.
    host.add_fault("CId_SelectMemoryLocation", standin::FaultMode::Error, 1);
    // The steps ended at 12, so this one leads to 10, and the recorded 10 is the attempt that
    // failed.
    configs().next_window_config();
    EXPECT_EQ(configs().label_text(), "Mix");
    EXPECT_TRUE(reporter.said("next_window_config: "));
    EXPECT_EQ(recalled(), std::vector<int>{10}) << "tried once";

    // A reload goes back to the first entry without recalling it.
    configs().load_window_configs();
    EXPECT_EQ(configs().label_text(), "Edit A");
    EXPECT_EQ(recalled(), std::vector<int>{});
}

TEST_F(WindowConfigs, OneNoneAndAFailedListing) {
    carry({{7, 3, "Only"}});
    configs().load_window_configs();
    configs().prev_window_config();
    configs().next_window_config();
    // With a single entry both directions wrap onto it, and each step still recalls it.
    EXPECT_EQ(recalled(), (std::vector<int>{7, 7}));

    host.add_fault("CId_GetMemoryLocations", standin::FaultMode::Error, 1);
    configs().load_window_configs();
    EXPECT_TRUE(reporter.said("_load_window_configs: "));
    EXPECT_EQ(configs().label_text(), "Only") << "the list as it was";

    // Forgets the reports of the loads above, whose "loaded" line would otherwise fail the check
    // below.
    reporter = {};
    carry({});
    configs().load_window_configs();
    EXPECT_EQ(configs().label_text(), "—");
    EXPECT_EQ(configs().label_color(), "#555555");
    EXPECT_FALSE(engine->action_state().window_config_steps_enabled);
    EXPECT_FALSE(reporter.said("window config(s) loaded"));
    // The action state already disables stepping; a direct call on the empty list must still
    // recall nothing.
    configs().next_window_config();
    EXPECT_EQ(recalled(), std::vector<int>{});
}

} // namespace
