// Values of Pro Tools' enumerations that the envelope does not declare,
// shared by the session file and the commands that read and answer them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace standin {

// The first name, which answers carry, and the other name later editions of
// the schema give the same value (empty when there is none).
struct EnumName {
    std::string_view first;
    std::string_view alias;
};

// The first name of the value `given` names, by either of its names.
constexpr std::optional<std::string_view> first_name(std::span<const EnumName> names,
                                                     std::string_view given) {
    for (const EnumName& n : names)
        if (given == n.first || (!n.alias.empty() && given == n.alias))
            return n.first;
    return std::nullopt;
}

// EditMode and EditTool in the schema's order, the unknown value 0 left out.
inline constexpr EnumName kEditModes[] = {
    {"EMO_Shuffle", "EMode_Shuffle"},
    {"EMO_Slip", "EMode_Slip"},
    {"EMO_Spot", "EMode_Spot"},
    {"EMO_GridAbsolute", "EMode_GridAbsolute"},
    {"EMO_GridRelative", "EMode_GridRelative"},
    {"EMO_ShuffleSnapToGridAbsolute", "EMode_ShuffleSnapToGridAbsolute"},
    {"EMO_SlipSnapToGridAbsolute", "EMode_SlipSnapToGridAbsolute"},
    {"EMO_SpotSnapToGridAbsolute", "EMode_SpotSnapToGridAbsolute"},
    {"EMO_ShuffleSnapToGridRelative", "EMode_ShuffleSnapToGridRelative"},
    {"EMO_SlipSnapToGridRelative", "EMode_SlipSnapToGridRelative"},
    {"EMO_SpotSnapToGridRelative", "EMode_SpotSnapToGridRelative"},
};
inline constexpr EnumName kUnknownEditMode = {"EMO_Unknown", "EMode_Unknown"};

inline constexpr EnumName kEditTools[] = {
    {"ET_ZoomNormal", "ETool_ZoomNormal"},
    {"ET_ZoomSingle", "ETool_ZoomSingle"},
    {"ET_TrimStandard", "ETool_TrimStandard"},
    {"ET_TrimTce", "ETool_TrimTce"},
    {"ET_TrimScrub", "ETool_TrimScrub"},
    {"ET_TrimLoop", "ETool_TrimLoop"},
    {"ET_Selector", "ETool_Selector"},
    {"ET_GrabberTime", "ETool_GrabberTime"},
    {"ET_GrabberSeparation", "ETool_GrabberSeparation"},
    {"ET_GrabberObject", "ETool_GrabberObject"},
    {"ET_SmartTool", "ETool_SmartTool"},
    {"ET_Scrubber", "ETool_Scrubber"},
    {"ET_PencilFreeHand", "ETool_PencilFreeHand"},
    {"ET_PencilLine", "ETool_PencilLine"},
    {"ET_PencilTriangle", "ETool_PencilTriangle"},
    {"ET_PencilSquare", "ETool_PencilSquare"},
    {"ET_PencilRandom", "ETool_PencilRandom"},
    {"ET_PencilParabolic", "ETool_PencilParabolic"},
    {"ET_PencilSCurve", "ETool_PencilSCurve"},
};
inline constexpr EnumName kUnknownEditTool = {"ET_Unknown", "ETool_Unknown"};

} // namespace standin
