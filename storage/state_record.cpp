/*
 * Turns the visibility baseline and layer flags into one JSON object and back. Writing leaves out
 * whatever does not hold, so a missing key is normal to the readers, which tell the record forms
 * apart by their keys and not by the version number. Values of the wrong type are passed over
 * without an error, and record_faults names them separately. Both directions have to agree on key
 * names and on what absence means.
 */
#include "storage/state_record.h"

#include "storage/marker_store.h"
#include "visibility/layers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace storage {

namespace {

// In the same plain string order as the names sent to Pro Tools.
Json sorted_names(QStringList names) {
    // The list is a copy, so sorting leaves the caller's order alone. A QSet hands out its values
    // in no fixed order; sorting makes equal sets give equal records.
    visibility::sort_names(names);
    Json sorted = Json::array();
    for (const auto& name : names)
        sorted.push_back(name.toStdString());
    return sorted;
}

// The pointer leads into the record itself and holds only while that record lives unchanged. A key
// stored as JSON null still gives a pointer, unlike a missing key; present() is the test that
// treats the two alike.
const Json* find(const Json& record, const char* key) {
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

bool present(const Json& record, const char* key) {
    const Json* value = find(record, key);
    return value && !value->is_null();
}

bool flag(const Json& record, const char* key) {
    const Json* value = find(record, key);
    return value && value->is_boolean() && value->get<bool>();
}

// A whole number within [lo, hi]; anything else counts as absent, so that a
// damaged record can never name, say, marker 5 through 4294967301.
std::optional<int> whole(const Json& record, const char* key, int lo, int hi) {
    const Json* value = find(record, key);
    // A number stored with a fraction part, even 5.0, is no integer to the JSON library and counts
    // as absent.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned()
            ? value->get<std::uint64_t>() > std::uint64_t(hi)
            : value->get<std::int64_t>() < lo || value->get<std::int64_t>() > hi)
        return std::nullopt;
    return static_cast<int>(value->get<std::int64_t>());
}

// The texts of a list; other entries (and a value that is no list) count
// for nothing, since a stored record must never fail its reader.
QStringList name_list(const Json* value) {
    QStringList names;
    if (!value || !value->is_array())
        return names;
    for (const auto& entry : *value)
        if (entry.is_string())
            names.append(QString::fromStdString(entry.get<std::string>()));
    return names;
}

// The first form found wins, newest first, and the others are not merged in. The oldest maps names
// to hidden flags, so {"A": false, "B": true} yields only A.
std::optional<QStringList> visible_list(const Json& record) {
    if (present(record, "baseline_visible"))
        return name_list(find(record, "baseline_visible"));
    if (present(record, "vl_visible"))
        return name_list(find(record, "vl_visible"));
    if (const Json* snapshot = find(record, "vl_snapshot")) {
        QStringList visible;
        if (snapshot->is_object())
            for (const auto& [name, hidden] : snapshot->items())
                if (hidden.is_boolean() && !hidden.get<bool>())
                    visible.append(QString::fromStdString(name));
        return visible;
    }
    return std::nullopt;
}

} // namespace

Json build_state_record(const VisibilityBaseline& baseline, const LayerState& layers) {
    Json record{{"version", STATE_RECORD_VERSION}};
    if (!baseline.isEmpty()) {
        // Starts as an array so that a baseline with every track hidden is stored as [] and not
        // left out. The reader then restores it as a baseline, while an empty baseline writes
        // neither key and reads back as absent.
        Json visible = Json::array();
        for (const auto& name : baseline.names())
            if (!baseline.hidden(name))
                visible.push_back(name.toStdString());
        record["baseline_visible"] = std::move(visible);
        record["baseline_tracks"] = sorted_names(baseline.names());
    }
    if (layers.currently_focused)
        record["currently_focused"] = true;
    // An empty focus set is written too, as []: it reads back as an empty set, which differs from
    // having no focus content.
    if (layers.focus_content)
        record["vl_content"] = sorted_names(layers.focus_content->values());
    if (layers.autopilot_enabled)
        record["autopilot_enabled"] = true;
    if (!layers.scene_guide_track.isEmpty())
        record["scene_guide_track"] = layers.scene_guide_track.toStdString();
    // The index is stored only along with the flag, and layers_from_record likewise looks at it
    // only when the flag is set.
    if (layers.page_flip_active) {
        record["page_flip_active"] = true;
        record["page_flip_idx"] = layers.page_flip_idx;
    }
    if (layers.heights_marker_number)
        record["heights_marker_number"] = *layers.heights_marker_number;
    return record;
}

std::optional<VisibilityBaseline> baseline_from_record(const std::optional<Json>& record,
                                                       const QStringList& listed_names) {
    if (!record || !record->is_object() || record->empty())
        return std::nullopt;
    const auto visible = visible_list(*record);
    if (!visible)
        return std::nullopt;
    // Records without a track list are laid over the tracks the caller lists now, so a listed
    // track that the record does not call visible comes out hidden.
    QStringList known = name_list(find(*record, "baseline_tracks"));
    if (known.isEmpty())
        known = listed_names;
    // For visible ["C", "A"] and tracks ["A", "B", "C"] the result is A shown, B hidden, C shown,
    // in the order of the track list.
    const QSet<QString> shown(visible->begin(), visible->end());
    VisibilityBaseline baseline;
    for (const auto& name : known)
        baseline.insert(name, !shown.contains(name));
    // Adds visible names the track list lacks, at the end. For names already inserted this only
    // sets the same flag again and keeps their place.
    for (const auto& name : *visible)
        baseline.insert(name, false);
    return baseline;
}

QStringList record_faults(const Json& record) {
    QStringList faults;
    if (!record.is_object())
        return {QStringLiteral("the record is no object")};
    // Missing keys and JSON null pass as sound, since an absent value is no fault. A key is
    // reported once however many of its entries are bad: ["A", 3, 4] gives one fault.
    const auto check = [&](const char* key, auto&& sound) {
        if (const Json* value = find(record, key); value && !value->is_null() && !sound(*value))
            faults.append(QString::fromLatin1(key));
    };
    const auto is_bool = [](const Json& v) { return v.is_boolean(); };
    const auto is_text = [](const Json& v) { return v.is_string(); };
    const auto texts = [](const Json& v) {
        return v.is_array() &&
               std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
    };
    for (const char* key : {"baseline_visible", "baseline_tracks", "vl_visible", "vl_content"})
        check(key, texts);
    check("vl_snapshot", [](const Json& v) {
        if (!v.is_object())
            return false;
        for (const auto& [name, hidden] : v.items())
            if (!hidden.is_boolean())
                return false;
        return true;
    });
    for (const char* key : {"currently_focused", "autopilot_enabled", "page_flip_active"})
        check(key, is_bool);
    check("scene_guide_track", is_text);
    // Ignores the value handed in and goes through whole() with the same limits as
    // layers_from_record, so that report and reader cannot drift apart. An index of 2.5 or
    // 2147483648 is reported.
    check("page_flip_idx", [&](const Json&) {
        return whole(record, "page_flip_idx", 0, std::numeric_limits<int>::max()).has_value();
    });
    check("heights_marker_number", [&](const Json&) {
        return whole(record, "heights_marker_number", MIN_MARKER_NUMBER, MAX_MARKER_NUMBER)
            .has_value();
    });
    return faults;
}

LayerState layers_from_record(const Json& record) {
    LayerState layers;
    const Json* old_visible = find(record, "vl_visible");
    // Earlier forms show focus by their data: a vl_visible list with entries, or the presence of
    // vl_snapshot, counts as focused even without the flag. An empty vl_visible list does not.
    layers.currently_focused = flag(record, "currently_focused") ||
                               (old_visible && old_visible->is_array() && !old_visible->empty()) ||
                               find(record, "vl_snapshot") != nullptr;
    // Tested with present() so that a null counts as no focus content, while [] gives an empty
    // set.
    if (present(record, "vl_content")) {
        const QStringList content = name_list(find(record, "vl_content"));
        layers.focus_content = QSet<QString>(content.begin(), content.end());
    }
    layers.heights_marker_number =
        whole(record, "heights_marker_number", MIN_MARKER_NUMBER, MAX_MARKER_NUMBER);
    if (flag(record, "page_flip_active")) {
        layers.page_flip_active = true;
        layers.page_flip_idx =
            whole(record, "page_flip_idx", 0, std::numeric_limits<int>::max()).value_or(0);
    }
    // The guide track is taken over only with autopilot on; a record that names a guide without
    // the flag yields an empty one.
    if (flag(record, "autopilot_enabled")) {
        layers.autopilot_enabled = true;
        if (const Json* guide = find(record, "scene_guide_track"); guide && guide->is_string())
            layers.scene_guide_track = QString::fromStdString(guide->get<std::string>());
    }
    return layers;
}

} // namespace storage
