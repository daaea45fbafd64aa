/*
 * Turns session settings held as text into numbers and shortens sample ranges by a trim. Text the
 * parsers cannot read gives a fallback value, not an error. The parsed rates and frame count are
 * what trim_samples needs, and its result is in the unit trim_range takes.
 */
#include "visibility/trim.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace visibility {

double parse_sample_rate(const QString& name) {
    QString number = name;
    number.remove(QStringLiteral("SR_")).replace(QLatin1Char('_'), QLatin1Char('.'));
    bool ok = false;
    const double rate = number.trimmed().toDouble(&ok);
    return ok && std::isfinite(rate) && rate > 0 ? rate : 48000.0;
}

double parse_fps(const QString& name) {
    // Pro Tools' session timecode rates; a drop-frame rate counts the frames
    // of its non-drop twin.
    static const QHash<QString, double> rates{
        {QStringLiteral("Fps23976"), 23.976},     {QStringLiteral("Fps24"), 24.0},
        {QStringLiteral("Fps25"), 25.0},          {QStringLiteral("Fps2997"), 29.97},
        {QStringLiteral("Fps2997Drop"), 29.97},   {QStringLiteral("Fps30"), 30.0},
        {QStringLiteral("Fps30Drop"), 30.0},      {QStringLiteral("Fps47952"), 47.952},
        {QStringLiteral("Fps48"), 48.0},          {QStringLiteral("Fps50"), 50.0},
        {QStringLiteral("Fps5994"), 59.94},       {QStringLiteral("Fps5994Drop"), 59.94},
        {QStringLiteral("Fps60"), 60.0},          {QStringLiteral("Fps60Drop"), 60.0},
        {QStringLiteral("Fps100"), 100.0},        {QStringLiteral("Fps11988"), 119.88},
        {QStringLiteral("Fps11988Drop"), 119.88}, {QStringLiteral("Fps120"), 120.0},
        {QStringLiteral("Fps120Drop"), 120.0}};
    for (const QString& prefix : {QStringLiteral("STCR_"), QStringLiteral("STCRate_")})
        if (name.startsWith(prefix))
            return rates.value(name.mid(prefix.size()), 25.0);
    return 25.0;
}

int parse_trim_frames(const QString& text) {
    bool ok = false;
    const int frames = text.trimmed().toInt(&ok);
    return ok ? frames : 2;
}

std::int64_t trim_samples(double sample_rate, double fps, int frames) {
    // The cast cuts the samples per frame before multiplying: 48000 / 29.97 is 1601.6, so two
    // frames give 3202, not 3203.
    return static_cast<std::int64_t>(sample_rate / fps) * frames;
}

std::optional<SampleRange> trim_range(std::int64_t in, std::int64_t out, std::int64_t trim) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    // The limit is shifted by the trim, not the bound, so the test itself cannot overflow. A
    // negative trim widens the range and so needs the opposite limits.
    const bool in_fits = trim >= 0 ? in <= MAX - trim : in >= MIN - trim;
    const bool out_fits = trim >= 0 ? out >= MIN + trim : out <= MAX + trim;
    if (!in_fits || !out_fits)
        return std::nullopt;
    // The result can be inverted: 0 to 10 with a trim of 6 gives 6 to 4. Callers have to check, as
    // scene_range does.
    return SampleRange{in + trim, out - trim};
}

} // namespace visibility
