// Which screen holds a window, where a window goes on another screen, and
// the joining of the window server's list with the titled windows.
#include "winconfig/geometry.h"

#include <gtest/gtest.h>

namespace winconfig {
namespace {

// Both axes are half-open: x 1919.9 still lies on screen 0 and 1920 already on screen 1. A corner
// on no screen, such as 3840, 500 or 500, -20, falls back to 0. Where screens overlap the earlier
// wins: 60, 60 lies on both and gives 0, while 120, 120 is past the first and gives 1.
TEST(Geometry, ScreenForTakesTheFirstScreenWhoseHalfOpenAreaHoldsTheCorner) {
    const std::vector<ScreenRecord> two = {{0, 0, 0, 1920, 1080}, {1, 1920, 0, 1920, 1080}};
    const std::vector<ScreenRecord> overlapping = {{0, 0, 0, 100, 100}, {1, 50, 50, 100, 100}};
    const struct {
        double x, y;
        const std::vector<ScreenRecord>& screens;
        int screen;
    } cases[] = {
        {0, 0, two, 0},           {1919.9, 1079.9, two, 0},
        {1920, 0, two, 1},        {3839, 500, two, 1},
        {3840, 500, two, 0},      {500, -20, two, 0},
        {500, 1080, two, 0},      {-1, 10, two, 0},
        {60, 60, overlapping, 0}, {120, 120, overlapping, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screen_for(c.x, c.y, c.screens), c.screen) << c.x << ", " << c.y;
    // With no screens the answer is still 0, so a caller must not index an empty list with it.
    EXPECT_EQ(screen_for(10, 10, {}), 0);
}

// The size is kept in logical terms: pixels count divided by their screen's scale, points as they
// are. The centre keeps its fraction of the usable area, and the window is then shrunk or pushed
// to fit. So 400 x 300 points centred at 720, 425, the middle of the Retina area, becomes 800 x
// 600 pixels around 3840, 1032, which puts its corner at 3440, 732.
TEST(Geometry, PlaceKeepsTheLogicalSizeAndTheCentreWithinTheUsableAreas) {
    struct Side {
        ScreenRecord screen;
        Units units;
    };
    // A Retina display counted in points, with a menu bar and a Dock; Windows
    // monitors at 200 % and 100 % counted in pixels, taskbars at the bottom.
    const Side retina{{0, 0, 0, 1440, 900, 2, Area{0, 25, 1440, 800}}, Units::Points};
    // The same display with another scale: between two screens counted in points the scale must
    // not change the size.
    const Side retina_at_1{{0, 0, 0, 1440, 900, 1, Area{0, 25, 1440, 800}}, Units::Points};
    const Side at_200{{1, 1920, 0, 3840, 2160, 2, Area{1920, 0, 3840, 2064}}, Units::Pixels};
    const Side at_100{{0, 0, 0, 1920, 1080, 1, Area{0, 0, 1920, 1032}}, Units::Pixels};
    const Side laptop{{0, 0, 0, 1366, 768, 1, Area{0, 0, 1366, 728}}, Units::Pixels};
    const Side whole{{0, 0, 0, 1920, 1080, 1.5}, Units::Pixels};
    const Side hd{{0, 0, 0, 1920, 1080}, Units::Pixels};
    // Off the bottom, the centre 1050 of 1080 maps to about 1003 of 1032 and the top to about 853;
    // the lowest top that fits is 1032 - 300 = 732. A zoomed window ignores its own frame and gets
    // the target's usable area whole.
    const struct {
        const char* what;
        Rect window;
        bool zoomed;
        const Side& from;
        const Side& to;
        Rect placed;
    } cases[] = {
        {"points to pixels at 200 %: twice the size",
         {520, 275, 400, 300},
         false,
         retina,
         at_200,
         {3440, 732, 800, 600}},
        {"pixels at 200 % to points: half the size",
         {3440, 732, 800, 600},
         false,
         at_200,
         retina,
         {520, 275, 400, 300}},
        {"pixels at 200 % to 100 %: half the size",
         {3440, 732, 800, 600},
         false,
         at_200,
         at_100,
         {760, 366, 400, 300}},
        {"points are points at any scale",
         {520, 275, 400, 300},
         false,
         retina_at_1,
         retina,
         {520, 275, 400, 300}},
        {"no usable area: the whole screen",
         {560, 315, 800, 450},
         false,
         whole,
         whole,
         {560, 315, 800, 450}},
        {"off the bottom: lifted above the taskbar",
         {100, 900, 400, 300},
         false,
         hd,
         at_100,
         {100, 732, 400, 300}},
        {"larger than the usable area: shrunk to it",
         {0, 25, 1440, 800},
         false,
         retina,
         laptop,
         {0, 0, 1366, 728}},
        {"hanging off the left: pushed inside",
         {-300, 400, 600, 200},
         false,
         at_100,
         at_100,
         {0, 400, 600, 200}},
        {"zoomed fills the usable area",
         {0, 25, 1440, 800},
         true,
         retina,
         at_200,
         {1920, 0, 3840, 2064}},
        {"maximised fills the usable area",
         {0, 0, 1920, 1032},
         true,
         at_100,
         retina,
         {0, 25, 1440, 800}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(place(c.window, c.zoomed, c.from.screen, c.from.units, c.to.screen, c.to.units),
                  c.placed)
            << c.what;
}

// Unlike place, remap keeps the window's width and height as they are and lets it hang off the
// sides. The centre keeps its fraction of the screen; then the clamps leave at least 50 of the
// width on screen at either side and hold the top between the screen's top and 30 above its
// bottom.
TEST(Geometry, RemapKeepsTheRelativeCentreAndTheSizeWithinTheClamps) {
    const ScreenRecord qhd{0, 0, 0, 2560, 1440}, hd{0, 0, 0, 1920, 1080};
    // In the second case the centre 500, 350 becomes 375, 262.5; taking off half the size gives
    // -25, -37.5, and only the top is clamped. Far off to the left, x stops at 50 - 800 = -750. In
    // the last case the bounds cross: x may be no less than 100 + 50 - 30 = 120 and no more than
    // 100 + 40 - 50 = 90, and the lower bound wins.
    const struct {
        const char* what;
        Rect window;
        ScreenRecord from, to;
        Rect moved;
    } cases[] = {
        {"scaled down", {640, 360, 1280, 720}, qhd, hd, {320, 180, 1280, 720}},
        {"top clamped from -37.5", {100, 50, 800, 600}, qhd, hd, {-25, 0, 800, 600}},
        {"left edge 50 inside the right edge",
         {1250, 100, 400, 300},
         {0, 0, 0, 1280, 800},
         {0, 0, 0, 2560, 1600},
         {2510, 350, 400, 300}},
        {"same screen", {300, 200, 640, 480}, hd, hd, {300, 200, 640, 480}},
        {"top within 30 of the bottom", {300, 1060, 640, 480}, hd, hd, {300, 1050, 640, 480}},
        {"left edge within 50 of the right edge",
         {1900, 100, 640, 480},
         hd,
         hd,
         {1870, 100, 640, 480}},
        {"offsets, hanging 25 off the left",
         {2660, 100, 800, 600},
         {0, 2560, 0, 1920, 1080},
         {1, -1440, 0, 1440, 900},
         {-1465, 100.0 / 3, 800, 600}},
        {"far off to the left", {-5000, 100, 800, 600}, hd, hd, {-750, 100, 800, 600}},
        {"too narrow and too low: the lower bounds win",
         {10, 10, 30, 20},
         hd,
         {0, 100, 200, 40, 20},
         {120, 200, 30, 20}},
    };
    for (const auto& c : cases) {
        const Rect r = remap(c.window, c.from, c.to);
        // Positions pass through fractions such as 100 / 3 and are compared with a tolerance; the
        // size must come back unchanged, hence the exact comparison below.
        EXPECT_NEAR(r.x, c.moved.x, 1e-9) << c.what;
        EXPECT_NEAR(r.y, c.moved.y, 1e-9) << c.what;
        EXPECT_EQ(r.w, c.moved.w) << c.what;
        EXPECT_EQ(r.h, c.moved.h) << c.what;
    }
}

// Server windows with a name take the titled entry of that name; then entries with a known frame
// take the unnamed window lying there; what is left pairs by position. A minimised entry, or one
// whose frame matches no unnamed window, gets nothing. The result holds the named windows in
// server order, then the paired titles in the order of their own list.
TEST(Geometry, MergeNamesWindowsFirstThenPairsTheUnnamedWithTheTitlesLeft) {
    const Rect a{1, 2, 30, 40}, b{5, 6, 70, 80}, c{9, 10, 11, 12};
    // In the last case R's known frame claims a, so Q is left with b; by position alone Q would
    // have taken a. For frames a point apart the record keeps the server's numbers, 1.5 and 29.5,
    // not the titled list's 1 and 30.
    const struct {
        const char* what;
        std::vector<ServerWindow> server;
        // The fields are the title, the zoom state, the frame if known, and whether the window is
        // minimised. std::nullopt leaves an entry to pairing by position.
        std::vector<TitledWindow> titled;
        std::vector<WindowRecord> merged;
    } cases[] = {
        {"named, then two unnamed by position",
         {{"N", a}, {"", b}, {"", c}},
         {{"N", true, std::nullopt, false},
          {"P1", false, std::nullopt, false},
          {"P2", true, std::nullopt, false}},
         {{"N", 1, 2, 30, 40, true}, {"P1", 5, 6, 70, 80, false}, {"P2", 9, 10, 11, 12, true}}},
        {"three unnamed, one title: the rest dropped",
         {{"", a}, {"", b}, {"", c}},
         {{"T", false, std::nullopt, false}},
         {{"T", 1, 2, 30, 40, false}}},
        {"a named window without a title entry stays, not zoomed",
         {{"Mix", a}},
         {},
         {{"Mix", 1, 2, 30, 40, false}}},
        {"titles left over are dropped",
         {{"Mix", a}},
         {{"Mix", true, std::nullopt, false}, {"Edit", true, std::nullopt, false}},
         {{"Mix", 1, 2, 30, 40, true}}},
        {"a later title replaces in place: its zoom counts",
         {{"", a}, {"", b}},
         {{"T", true, std::nullopt, false},
          {"U", false, std::nullopt, false},
          {"T", false, std::nullopt, false}},
         {{"T", 1, 2, 30, 40, false}, {"U", 5, 6, 70, 80, false}}},
        {"a later server window of a name replaces in place",
         {{"N", a}, {"M", c}, {"N", b}},
         {},
         {{"N", 5, 6, 70, 80, false}, {"M", 9, 10, 11, 12, false}}},
        {"zero-sized windows are never reported, nor take a title",
         {{"Zero", {0, 0, 0, 10}}, {"", {0, 0, 10, 0}}, {"", b}},
         {{"P", false, std::nullopt, false}},
         {{"P", 5, 6, 70, 80, false}}},
        {"untitled entries of the titled list count for nothing",
         {{"", a}},
         {{"", true, std::nullopt, false}, {"P", false, std::nullopt, false}},
         {{"P", 1, 2, 30, 40, false}}},
        {"known frames pair by frame, whatever the order",
         {{"", b}, {"", a}},
         {{"P1", false, a, false}, {"P2", true, b, false}},
         {{"P1", 1, 2, 30, 40, false}, {"P2", 5, 6, 70, 80, true}}},
        {"frames a point apart are one window's",
         {{"", {1.5, 2, 29.5, 41}}},
         {{"P", false, a, false}},
         {{"P", 1.5, 2, 29.5, 41, false}}},
        {"a frame on no unnamed window is off screen and takes none",
         {{"", a}},
         {{"Other Space", false, c, false}, {"P", false, std::nullopt, false}},
         {{"P", 1, 2, 30, 40, false}}},
        {"a minimised window takes none, whatever its frame",
         {{"", a}, {"", b}},
         {{"Docked", false, a, true},
          {"Docked too", false, std::nullopt, true},
          {"P", false, std::nullopt, false}},
         {{"P", 1, 2, 30, 40, false}}},
        {"frames first, then the unknown ones by position among those left",
         {{"", a}, {"", b}},
         {{"Q", false, std::nullopt, false}, {"R", true, a, false}},
         {{"Q", 5, 6, 70, 80, false}, {"R", 1, 2, 30, 40, true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_windows(c.server, c.titled), c.merged) << c.what;
}

} // namespace
} // namespace winconfig
