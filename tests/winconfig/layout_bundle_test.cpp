// The layout file against Python's zipfile, json and Pillow, which share no
// code with the program, and against damaged and hostile files.
#include "winconfig/layout_bundle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

namespace winconfig {
namespace {

using Json = nlohmann::json;

// Runs the script to its end and returns what it printed. A Python that does not start, runs past
// two minutes or exits with an error throws with its stderr, so the calling test fails there
// instead of on an empty answer.
std::string run_python(const QStringList& arguments) {
    QProcess python;
    python.start(QStringLiteral(VR_PYTHON3), QStringList{BUNDLE_FILES_SCRIPT} + arguments);
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        throw std::runtime_error("bundle_files.py failed: " +
                                 python.readAllStandardError().toStdString());
    return python.readAllStandardOutput().toStdString();
}

// QImage leaves new pixels uninitialised, so the fill is what defines them. The format matters as
// well: comparing two images with == also compares their formats, as the placeholder checks do.
QImage filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// JPEG keeps a flat colour within a few steps.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6;
}

// Holds the awkward values: a title with a character beyond 16 bits, which JSON escapes as two
// units; 100 / 3, which has no finite decimal form; negative coordinates; and a configuration
// without windows. There is one picture for each screen, as save demands, and the two differ in
// size and colour, so a swap shows.
Bundle two_screens_three_configs() {
    Bundle b;
    b.captured_at = "2024-05-01T10:20:30";
    b.screens = {{0, 0, 0, 2560, 1440}, {1, 2560, -200, 1920, 1080}};
    b.configs = {{"Edit Wide",
                  10,
                  {{"Edit: R\u00e9el 1 \u2014 Mix \U0001F3B5", 25, 0, 1100.5, 960, 0, false},
                   {"DX Boom: EQ3 7-Band", 2600, -100, 400, 300, 1, true}}},
                 {"Nothing Open", 11, {}},
                 {"Mix Full", 12, {{"Mix: Reel 1", -1465, 100.0 / 3, 800, 600, 0, true}}}};
    b.screenshots = {filled(64, 36, QColor(200, 40, 40)), filled(48, 30, QColor(40, 40, 200))};
    return b;
}

#if !defined(_WIN32)
// Files may grow no larger than `bytes` while it lives, as on a full disk.
// Windows sets no such limit per process.
class FileSizeLimit {
public:
    // SIGXFSZ, raised by a write past the limit, ends the process by default, so it is ignored
    // before the limit drops; the write then fails with an error that save can report. The limit
    // binds the whole process, so the object should live for just the one save.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, and the destructor could then not restore the old value.
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse: the limit is lifted before the signal gets its old handling back, so no
    // write meets both the low limit and a deadly signal.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};
#endif

// GoogleTest builds a new fixture for each test, so each has its own empty folder, which
// QTemporaryDir removes with its contents at the end.
class LayoutBundle : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path(const QString& name) const { return folder.filePath(name); }
};

TEST(LayoutBundlePlatform, EachSystemIsNamedAsPythonNamesIt) {
    EXPECT_EQ(platform_name(System::MacOS), "darwin");
    EXPECT_EQ(platform_name(System::Windows), "win32");
    EXPECT_EQ(platform_name(System::Linux), "linux");
    // system_named must undo platform_name, or a saved file would come back with another system
    // than it was written with.
    for (const System system : {System::MacOS, System::Windows, System::Linux})
        EXPECT_EQ(system_named(platform_name(system)), system);
    EXPECT_EQ(system_named("freebsd"), std::nullopt);
    EXPECT_EQ(system_named(""), std::nullopt);
#if defined(__APPLE__)
    EXPECT_EQ(this_system(), System::MacOS);
#elif defined(_WIN32)
    EXPECT_EQ(this_system(), System::Windows);
#else
    EXPECT_EQ(this_system(), System::Linux);
#endif
}

TEST_F(LayoutBundle, AWrittenFileReadsInPythonEntryForEntryAndKeyForKey) {
    const Bundle b = two_screens_three_configs();
    save(path("out.ptlayout"), b);

    const Json seen = Json::parse(run_python({"inspect", path("out.ptlayout")}));
    EXPECT_EQ(seen["entries"], Json({"layout.json", "screen_0.jpg", "screen_1.jpg"}));
    EXPECT_TRUE(seen["deflated"]);
    // Json arrays compare element by element in order, so the key lists here count the order of
    // the keys as well as their presence. There is no units key because the bundle sets no units.
    EXPECT_EQ(seen["keys"],
              Json({"captured_at", "screens", "configs", "app", "version", "platform"}));
    // Json(2, value) is an array of two copies, one for each screen. Without units no scale or
    // usable area is written.
    EXPECT_EQ(seen["screen_keys"], Json(2, Json({"index", "x", "y", "w", "h"})));
    EXPECT_EQ(seen["config_keys"], Json(3, Json({"name", "marker_number", "windows"})));
    EXPECT_EQ(seen["window_keys"],
              Json(3, Json({"title", "x", "y", "w", "h", "screen", "zoomed"})));
    // The bundle names no system, so save puts in the one it runs on.
    EXPECT_EQ(seen["platform"], platform_name(this_system()));
    // Two-space indentation, \u escapes and coordinates with a fraction, as
    // Python's json module writes them.
    EXPECT_TRUE(seen["as_python_writes_it"]);
    EXPECT_EQ(seen["titles"],
              Json({b.configs[0].windows[0].title, "DX Boom: EQ3 7-Band", "Mix: Reel 1"}));
    ASSERT_EQ(seen["pictures"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const Json& p = seen["pictures"][i];
        EXPECT_EQ(p["format"], "JPEG");
        EXPECT_EQ(p["mode"], "RGB");
        EXPECT_EQ(p["size"], Json({b.screenshots[i].width(), b.screenshots[i].height()}));
        const QColor centre(p["centre"][0].get<int>(), p["centre"][1].get<int>(),
                            p["centre"][2].get<int>());
        EXPECT_TRUE(near(centre, b.screenshots[i].pixelColor(0, 0))) << i;
    }

    const Bundle back = load(path("out.ptlayout"));
    EXPECT_EQ(back.captured_at, b.captured_at);
    EXPECT_EQ(back.screens, b.screens);
    EXPECT_EQ(back.configs, b.configs);
    ASSERT_EQ(back.screenshots.size(), 2u);
    EXPECT_EQ(back.screenshots[1].size(), QSize(48, 30));
}

TEST_F(LayoutBundle, UnitsScalesAndUsableAreasFollowWhatEarlierVersionsWroteAndReadBack) {
    Bundle b = two_screens_three_configs();
    // Setting the units changes what is written: the layout gains the key units, and each screen
    // gains scale and usable.
    b.units = Units::Points;
    b.system = System::MacOS;
    b.screens[0].scale = 2;
    b.screens[0].usable = Area{0, 25, 2560, 1340};
    b.screens[1].scale = 1.5; // its usable area not known: the whole screen
    save(path("measured.ptlayout"), b);

    const Json seen = Json::parse(run_python({"inspect", path("measured.ptlayout")}));
    EXPECT_EQ(seen["keys"],
              Json({"captured_at", "screens", "configs", "app", "version", "platform", "units"}));
    EXPECT_EQ(seen["screen_keys"], Json(2, Json({"index", "x", "y", "w", "h", "scale", "usable"})));
    EXPECT_EQ(seen["platform"], "darwin") << "the system it was captured on, wherever saved";
    EXPECT_EQ(seen["units"], "points");
    EXPECT_TRUE(seen["as_python_writes_it"]);

    const Bundle back = load(path("measured.ptlayout"));
    EXPECT_EQ(back.units, Units::Points);
    EXPECT_EQ(back.system, System::MacOS);
    // The second screen was saved without a usable area, yet the usable key is written for both
    // screens, here holding the whole screen. The bundle read back has that area set, so the
    // expected value is changed to match before the comparison.
    b.screens[1].usable = Area{2560, -200, 1920, 1080};
    EXPECT_EQ(back.screens, b.screens);
    EXPECT_EQ(back.configs, b.configs);
}

TEST_F(LayoutBundle, AFileWrittenByPythonReadsHere) {
    run_python({"write", path("py.ptlayout")});
    const Bundle b = load(path("py.ptlayout"));
    EXPECT_EQ(b.captured_at, "2024-05-01T10:20:30");
    EXPECT_EQ(b.screens,
              (std::vector<ScreenRecord>{{0, 0, 0, 1920, 1080}, {1, 1920, 0, 1920, 1080}}));
    EXPECT_EQ(b.configs, (std::vector<ConfigRecord>{
                             {"Edit Wide",
                              10,
                              {{"Edit: R\u00e9el 1 \u2014 Mix", -25, 33.5, 1100, 960, 0, false},
                               {"DX Boom: EQ3 7-Band", 2000, 560, 400, 300, 1, false}}},
                             {"Empty", 12, {}}}));
    ASSERT_EQ(b.screenshots.size(), 2u);
    EXPECT_EQ(b.screenshots[0].size(), QSize(64, 36));
    EXPECT_TRUE(near(b.screenshots[0].pixelColor(32, 18), QColor(200, 40, 40)));
    EXPECT_EQ(b.screenshots[1].size(), QSize(48, 30));
    EXPECT_TRUE(near(b.screenshots[1].pixelColor(24, 15), QColor(40, 40, 200)));
}

// The script fills the test's own folder with the case files before the test body. An exception
// from run_python here is reported as a failure, and the body does not run.
class DamagedFiles : public LayoutBundle {
protected:
    void SetUp() override { run_python({"cases", folder.path()}); }
};

TEST_F(DamagedFiles, WhatIsNotALayoutOrHoldsTooMuchIsRefusedWithAReason) {
    // Each file is paired with a part of the message it must give, so the wording around that part
    // may change. Several limits are only just passed: 65 screens against 64, or 8000 x 5001 =
    // 40,008,000 pixels against 40 million. 16777216 is 16 x 1024 x 1024 bytes.
    const std::pair<const char*, const char*> refused[] = {
        {"not_a_zip", "not a layout file"},
        {"no_layout", "holds no 'layout.json'"},
        {"layout_elsewhere", "holds no 'layout.json'"},
        {"not_an_object", "does not hold an object"},
        {"no_screens", "has no 'screens'"},
        {"no_configs", "has no 'configs'"},
        {"window_without_title", "window 0 of configuration 'A' has no 'title'"},
        {"layout_claims_huge", "'layout.json' claims 4294967280 bytes"},
        {"layout_grows", "'layout.json'"},
        {"layout_over_16_mib", "more than the 16777216 a layout file may hold"},
        {"picture_claims_huge", "'screen_0.jpg' claims 4294967280 bytes"},
        {"picture_grows", "'screen_0.jpg'"},
        {"picture_over_40_megapixels", "8000 x 5001 pixels, more than 40 megapixels"},
        {"too_many_screens", "lists 65 screens, more than 64"},
        {"too_many_configs", "lists 1001 configs, more than 1000"},
        {"too_many_windows", "lists 1001 windows, more than 1000"},
        {"coordinate_infinite", "number overflow parsing '1e999'"},
        {"coordinate_nan", "not valid JSON"},
        {"coordinate_absurd", "'x' of window 'W' of configuration 'A' is out of range"},
        {"coordinate_absurd_negative", "is out of range"},
        {"screen_without_area", "screen 0 has no area"},
        {"window_without_area", "window 'W' of configuration 'A' has no area"},
        {"screen_index_twice", "screen 1 has the index 0, not one of 0 to 1 that no other"},
        {"deep_nesting", "nests too deeply"},
        {"units_unknown", "the layout's 'units' are neither \"points\" nor \"pixels\""},
        {"units_not_text", "neither \"points\" nor \"pixels\""},
        {"scale_missing", "screen 0 has no 'scale'"},
        {"scale_absurd", "the scale of screen 0 is not between 0.25 and 8"},
        {"scale_zero", "the scale of screen 0 is not between 0.25 and 8"},
        {"usable_not_an_object", "the usable area of screen 0 is not an object"},
        {"usable_off_screen", "the usable area of screen 0 does not lie on the screen"},
        {"usable_without_area", "the usable area of screen 0 has no area"},
    };
    for (const auto& [file, reason] : refused) {
        try {
            load(path(file));
            ADD_FAILURE() << file << " was read";
        } catch (const std::runtime_error& e) {
            // An exception that is not a std::runtime_error would slip past this handler and end
            // the test. The exceptions of nlohmann's parser derive from std::exception alone, so
            // load must not let them out as they are.
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos)
                << file << ": " << e.what();
        }
    }
}

TEST_F(DamagedFiles, WhatALayoutMayLackOrAddIsReadWithPlaceholdersForPictures) {
    const QImage placeholder = filled(PLACEHOLDER_W, PLACEHOLDER_H, PLACEHOLDER_COLOUR);
    const QColor green(30, 200, 30);
    // Each check is a lambda returning void, as the ASSERT macros need. A failed ASSERT inside one
    // leaves just that lambda, so the loop goes on to the next file.
    const std::pair<const char*, std::function<void(const Bundle&)>> read[] = {
        {"no_captured_at", [&](const Bundle& b) { EXPECT_EQ(b.captured_at, std::nullopt); }},
        {"other_version",
         [&](const Bundle& b) {
             ASSERT_EQ(b.configs.size(), 1u);
             EXPECT_EQ(b.configs[0].windows[0],
                       (SavedWindow{"Mix: Reel 1", 10, 20.5, 800, 600, 0, true}));
             EXPECT_TRUE(near(b.screenshots[0].pixelColor(16, 9), green));
             EXPECT_EQ(b.system, System::Windows);
             EXPECT_EQ(b.units, std::nullopt);
         }},
        {"second_picture_missing",
         [&](const Bundle& b) {
             ASSERT_EQ(b.screenshots.size(), 2u);
             EXPECT_TRUE(near(b.screenshots[0].pixelColor(16, 9), green));
             EXPECT_EQ(b.screenshots[1], placeholder);
         }},
        {"picture_damaged", [&](const Bundle& b) { EXPECT_EQ(b.screenshots[0], placeholder); }},
        {"picture_not_jpeg", [&](const Bundle& b) { EXPECT_EQ(b.screenshots[0], placeholder); }},
        {"picture_elsewhere", [&](const Bundle& b) { EXPECT_EQ(b.screenshots[0], placeholder); }},
        {"window_on_unlisted_screen",
         [&](const Bundle& b) {
             // Screen 3 is kept as read even though the layout does not list it; code that looks
             // up a window's screen must allow for that.
             EXPECT_EQ(b.configs[0].windows[0], (SavedWindow{"W", 0, 0, 10, 10, 3, false}));
         }},
        // Each picture goes with the screen listed where its entry's number
        // says, whatever that screen's index.
        {"screens_out_of_order",
         [&](const Bundle& b) {
             // The screens come back sorted by index, and the pictures are rearranged with them,
             // so that screenshots[i] belongs to screens[i]. Reordering one list without the other
             // would break this.
             EXPECT_EQ(b.screens,
                       (std::vector<ScreenRecord>{{0, 0, 0, 1920, 1080}, {1, 1920, 0, 1280, 800}}));
             EXPECT_TRUE(near(b.screenshots[0].pixelColor(16, 9), QColor(40, 40, 200)));
             EXPECT_TRUE(near(b.screenshots[1].pixelColor(16, 9), green));
         }},
        {"fractional_screens",
         [&](const Bundle& b) {
             EXPECT_EQ(b.screens, (std::vector<ScreenRecord>{{0, 0, -1, 1920, 1080}}));
         }},
        {"measured_from_windows",
         [&](const Bundle& b) {
             EXPECT_EQ(b.units, Units::Pixels);
             EXPECT_EQ(b.system, System::Windows);
             // Screen 1 has a scale and no usable area: the area may be lacking even in a layout
             // with units, while a missing scale is refused, as the scale_missing case above
             // shows.
             EXPECT_EQ(b.screens, (std::vector<ScreenRecord>{
                                      {0, 0, 0, 1920, 1080, 1.25, Area{0, 0, 1920, 1032}},
                                      {1, 1920, 0, 3840, 2160, 2}}));
         }},
        // Earlier versions wrote no units: what else a screen holds is not
        // theirs, and not read.
        {"units_ignored_without_units",
         [&](const Bundle& b) {
             EXPECT_EQ(b.units, std::nullopt);
             EXPECT_EQ(b.system, System::MacOS);
             EXPECT_EQ(b.screens, (std::vector<ScreenRecord>{{0, 0, 0, 1920, 1080}}));
         }},
        {"zoomed_missing",
         [&](const Bundle& b) {
             EXPECT_EQ(b.configs[0].windows[0], (SavedWindow{"W", 1, 2, 3, 4, 0, false}));
         }},
    };
    // Taken after SetUp has written the cases and before the first load, so a file that load
    // creates would show as a difference below.
    const QStringList before =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const auto& [file, check] : read) {
        SCOPED_TRACE(file);
        try {
            const Bundle b = load(path(file));
            // The checks index the pictures by screen, which holds only while the counts agree;
            // load fills the gaps with placeholders to keep them equal.
            ASSERT_EQ(b.screenshots.size(), b.screens.size());
            check(b);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // Entry names that lead elsewhere were never taken as places to write.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The listing above sees nothing outside the folder, so an entry name that climbs to the
    // parent needs this check of its own.
    EXPECT_FALSE(QFile::exists(folder.filePath("../screen_0.jpg")));
}

TEST_F(LayoutBundle, AFailedSaveLeavesTheEarlierFileAsItWas) {
    save(path("kept.ptlayout"), two_screens_three_configs());
    QFile kept(path("kept.ptlayout"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray earlier = kept.readAll();
    // Closed before saving again, as Windows does not let a file be replaced while it is open like
    // this.
    kept.close();

    Bundle other = two_screens_three_configs();
    // With one configuration fewer the contents differ from the kept file, so a save that went
    // through would show in the comparison at the end.
    other.configs.pop_back();
#if !defined(_WIN32)
    {
        // Half the earlier size is too little, since other still carries both pictures and two of
        // the three configurations. The block ends the limit before the saves that follow, which
        // must fail for their own reasons.
        FileSizeLimit full(rlim_t(earlier.size() / 2));
        EXPECT_THROW(save(path("kept.ptlayout"), other), std::runtime_error);
    }
#endif
    Bundle broken = other;
    broken.screenshots[1] = QImage(); // fails after the first picture
    EXPECT_THROW(save(path("kept.ptlayout"), broken), std::runtime_error);
    Bundle short_of_pictures = two_screens_three_configs();
    short_of_pictures.screenshots.pop_back();
    EXPECT_THROW(save(path("kept.ptlayout"), short_of_pictures), std::runtime_error);

    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), earlier);
    // The folder may hold nothing but the kept file, so a failed save also has to remove whatever
    // temporary file it began.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"kept.ptlayout"});
    // save does not create a missing folder; it throws.
    EXPECT_THROW(save(path("missing/folder.ptlayout"), two_screens_three_configs()),
                 std::runtime_error);
}

} // namespace
} // namespace winconfig
