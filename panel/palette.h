/*
 * Holds the colours as compile-time strings in forms a style sheet accepts: #rrggbb, a colour name
 * or rgba(). A constant reaches the sheet through the name table in panel/style.cpp, so a new or
 * renamed one needs its entry there before @name works. The page colours stand apart as an array
 * taken by index, from which rules are generated.
 */
#pragma once

#include <array>

// The program's colours. The application style sheet (panel/style.h) is
// written in these names; code that paints or recolours uses them directly.
namespace panel::palette {

// Surfaces and text.
inline constexpr const char* background = "#183135";
inline constexpr const char* field = "#122830";
inline constexpr const char* border = "#2a4f58";
inline constexpr const char* text = "#cccccc";
inline constexpr const char* muted = "#aaaaaa";
inline constexpr const char* tooltip = "#0e2428";

// Teal controls.
inline constexpr const char* control = "#1e4550";
// Also the text of subtitles, soft-toned labels and the transfer dialog's tabs, so a change
// reaches beyond buttons.
inline constexpr const char* control_text = "#8ab8be";
// Also the background of a selected track row.
inline constexpr const char* control_hover = "#2a5f6f";
inline constexpr const char* control_disabled_text = "#3a5a60";
// Also the text of dimmed buttons in track rows.
inline constexpr const char* caption = "#4a7a80";
inline constexpr const char* caption_bright = "#7aaab0";
inline constexpr const char* heading = "#6fa8ae";
inline constexpr const char* hint = "#7a9aa0";
inline constexpr const char* accent = "#80deea";
inline constexpr const char* idle = "#555555";
inline constexpr const char* type_text = "#666666";

// States.
inline constexpr const char* warning = "#c47a00";
inline constexpr const char* ok = "#31ca6c";
inline constexpr const char* pending = "orange";
inline constexpr const char* quiet = "gray";
// Errors stand out from the #cccccc text by brightness, not by hue.
inline constexpr const char* error = "#ffffff";
inline constexpr const char* selection = "#ecb8b6";
// Apart from the ok tone: this green also frames hovered and filled slots.
inline constexpr const char* positive = "#4caf50";
inline constexpr const char* negative = "#f44336";
inline constexpr const char* white = "white";

// The green of confirming buttons and the red of hiding ones.
inline constexpr const char* primary = "#1a6a3a";
inline constexpr const char* primary_hover = "#1e8048";
inline constexpr const char* hide_on = "#6a2020";

// Track rows.
inline constexpr const char* row_selected = "#295a6a";
inline constexpr const char* row_selected_text = "#cceef5";
// For a row button that is both selected and dimmed; the sheet's rule for the pair outweighs the
// rules for either state alone.
inline constexpr const char* row_selected_dimmed = "#6a9aa0";
inline constexpr const char* row_guide = "#4a2f00";
// Fills a scene button that is on; the guide row around it takes row_guide, with warning as its
// border.
inline constexpr const char* guide = "#8a5500";
inline constexpr const char* guide_text = "#ffd080";
inline constexpr const char* guide_idle_text = "#a05a10";
inline constexpr const char* pages_many = "#1a3f50";
inline constexpr const char* pages_scroll = "#102428";

// The large action buttons and their recoloured icons.
inline constexpr const char* action = "#5b21b6";
inline constexpr const char* action_text = "#ffffff";
inline constexpr const char* action_off = "#0f2028";
inline constexpr const char* action_off_text = "#d5e3e5";
// This and action_off_icon have no entry in the sheet's name table, so they serve C++ code only.
inline constexpr const char* action_icon = "#5eead4";
inline constexpr const char* action_off_icon = "#9cc5cc";

// Autopilot and Panic.
inline constexpr const char* autopilot = "#704000";
inline constexpr const char* autopilot_on = "#a95700";
inline constexpr const char* autopilot_off = "#3a3328";
inline constexpr const char* autopilot_off_text = "#c5a382";
inline constexpr const char* panic = "#7a1a1a";
inline constexpr const char* panic_text = "#ffcccc";
inline constexpr const char* panic_hover = "#9a2222";
inline constexpr const char* panic_off = "#2a1414";
inline constexpr const char* panic_off_text = "#664444";

// The update banner.
inline constexpr const char* update = "#1a3a1a";
inline constexpr const char* update_border = "#2a6a2a";
inline constexpr const char* update_text = "#88cc88";

// The maker's logo, and the frames of source screens.
inline constexpr const char* maker = "#2a6070";
inline constexpr const char* maker_hover = "#5ab8cc";
inline constexpr const char* logo_default = "#3a7a8a";

// The transfer dialog's screens.
inline constexpr const char* slot_border = "#3a6070";
inline constexpr const char* slot_hover = "#1a3a20";
inline constexpr const char* slot_text = "#5a8a90";
// Alpha runs to 255, so 160 is about 63 % opaque and 140 about 55 %. QColor does not parse the
// rgba() form, so painting code cannot pass it these strings.
inline constexpr const char* shade = "rgba(0, 0, 0, 160)";
inline constexpr const char* shade_light = "rgba(0, 0, 0, 140)";
inline constexpr const char* busy = "rgba(26, 59, 64, 237)";

// The About box.
inline constexpr const char* about_section = "#569cd6";
inline constexpr const char* about_text = "#999999";

// Pages take their colours by position.
struct PageColours {
    const char* background;
    const char* text;
};
// The size is the modulus in page_colour: with 7 pairs the eighth page, index 7, is back at the
// first. Raising it without adding pairs would leave null pointers at the end.
inline constexpr std::array<PageColours, 7> pages{{
    {"#1a4a72", "#7fc8ef"},
    {"#5c1a80", "#d0a0f0"},
    {"#1a5c3a", "#70d89a"},
    {"#7d5a00", "#f8d870"},
    {"#922b21", "#f5a090"},
    {"#0b5345", "#60c8b8"},
    {"#2c3e50", "#a0b8c8"},
}};

} // namespace panel::palette
