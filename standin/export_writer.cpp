/*
 * Turns a session into tab-separated text: a header with counts, then on request a clip table for
 * each track and a list of markers. render drives the whole layout for both entry points and
 * writes into a Text buffer. session_text lets that buffer grow and takes it whole, while
 * write_session_text gives it a file as sink, which receives the text in chunks between tracks.
 * Times settles once per export whether positions are plain sample numbers or formatted strings,
 * and clip_line picks its path by that.
 */
#include "standin/export_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "standin/timeline.h"

namespace standin {
namespace {

// Column widths of the clip and marker tables.
constexpr size_t kChannelWidth = 8;
constexpr size_t kEventWidth = 8;
constexpr size_t kClipNameWidth = 30;
constexpr size_t kTimeWidth = 14;

constexpr std::string_view kClipHeader =
    "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      "
    "\tDURATION      \tSTATE\n";
constexpr std::string_view kMarkerHeader =
    "#   \tLOCATION     \tTIME REFERENCE    \tUNITS    \tNAME                             "
    "\tCOMMENTS\n";

// Appends to a buffer that, given a sink, goes out in large chunks: a
// big export then never holds the whole text, and the buffer stays warm.
class Text {
public:
    static constexpr size_t kChunk = 1 << 20;

    // Fullness is checked only between tracks, so the buffer runs past kChunk by up to one track's
    // text. Twice the chunk leaves room for that overrun without growing again.
    explicit Text(std::ostream* sink) : sink_(sink) { out_.reserve(sink ? 2 * kChunk : kChunk); }

    Text& operator<<(std::string_view s) {
        out_.append(s);
        return *this;
    }
    Text& operator<<(char c) {
        out_.push_back(c);
        return *this;
    }
    // An int64_t takes at most 20 characters with its sign, so to_chars cannot run out of room and
    // its error code needs no check.
    Text& operator<<(int64_t n) {
        char buf[24];
        out_.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
        return *this;
    }

    // Names and comments must not break the line and column structure.
    Text& field(std::string_view s) {
        if (s.find_first_of("\t\n\r") == std::string_view::npos) {
            out_.append(s);
            return *this;
        }
        for (char c : s)
            out_.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
        return *this;
    }
    // Writes first and measures the growth afterwards, so it works for whatever type operator<<
    // takes. A value wider than the column is kept whole and gets no padding.
    template <class T> Text& left(const T& value, size_t width) {
        const size_t before = out_.size();
        *this << value;
        pad(width, out_.size() - before);
        return *this;
    }
    Text& left_field(std::string_view s, size_t width) {
        const size_t before = out_.size();
        field(s);
        pad(width, out_.size() - before);
        return *this;
    }
    Text& right(std::string_view s, size_t width) {
        pad(width, s.size());
        out_.append(s);
        return *this;
    }

    // Counts only what is still in the buffer. Measuring a width by the difference of two sizes
    // therefore needs that no flush falls between them.
    size_t size() const { return out_.size(); }
    std::string take() { return std::move(out_); }

    void flush_if_full() {
        if (sink_ && out_.size() >= kChunk)
            flush();
    }
    // Without a sink this would drop the text, which is why flush_if_full tests for one first. A
    // failed write stays recorded in the stream, where write_session_text looks for it after
    // closing.
    void flush() {
        if (sink_ && !out_.empty())
            sink_->write(out_.data(), std::streamsize(out_.size()));
        out_.clear();
    }

private:
    void pad(size_t width, size_t used) {
        if (used < width)
            out_.append(width - used, ' ');
    }

    std::ostream* sink_;
    std::string out_;
};

// Times in the type the export asks for. Samples, the program's type and
// that of the largest exports, are written straight as numbers.
class Times {
public:
    // Keeps a reference and a view, so the session and the type string must outlive this object;
    // in render both belong to the caller.
    Times(const Session& s, std::string_view type)
        : s_(s), type_(type), samples_(type == "TLType_Samples") {}

    bool samples() const { return samples_; }
    std::string position(int64_t at) const { return format_time(at, type_, s_); }
    std::string length(int64_t n) const { return format_length(n, type_, s_); }

private:
    const Session& s_;
    std::string_view type_;
    bool samples_;
};

// One row of the clip table. The views borrow the clip's name or a literal, so a row must not
// outlive the call it is built for.
struct ClipLine {
    int channel;
    int64_t event;
    std::string_view name;
    std::string_view suffix; // ".L" / ".R" on stereo tracks
    int64_t start;
    int64_t end;
    bool muted;
};

// Number right-aligned in a field of width, written at p; returns the end.
char* right_aligned(char* p, int64_t n, size_t width) {
    // The digits go to a scratch buffer first because the padding before them depends on their
    // count: 48000 in a width of 14 gives 9 spaces and 5 digits.
    char digits[24];
    const size_t len = size_t(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    if (len < width) {
        std::memset(p, ' ', width - len);
        p += width - len;
    }
    std::memcpy(p, digits, len);
    return p + len;
}

// The caller must leave 24 writable bytes at p, however small the width, because to_chars is told
// it may use them.
char* left_aligned(char* p, int64_t n, size_t width) {
    char* end = std::to_chars(p, p + 24, n).ptr;
    const size_t len = size_t(end - p);
    if (len < width) {
        std::memset(end, ' ', width - len);
        end += width - len;
    }
    return end;
}

// The hot loop of a large export: the fixed-width parts go through a stack buffer.
void clip_line(Text& t, const ClipLine& c, const Times& times) {
    // The second use is the larger: 30 spaces of name padding, three numbers of at most 20
    // characters, four tabs and the 8 characters of the unmuted state make 102 bytes. A new or
    // wider column has to fit here too.
    char buf[160];
    char* p = left_aligned(buf, c.channel, kChannelWidth);
    *p++ = '\t';
    p = left_aligned(p, c.event, kEventWidth);
    *p++ = '\t';
    t << std::string_view(buf, size_t(p - buf));

    // The suffix counts towards the name column: "Kick.L" uses 6 of the 30 places and gets 24
    // spaces.
    const size_t before = t.size();
    t.field(c.name) << c.suffix;
    const size_t used = t.size() - before;

    p = buf;
    if (used < kClipNameWidth) {
        std::memset(p, ' ', kClipNameWidth - used);
        p += kClipNameWidth - used;
    }
    *p++ = '\t';
    // Formatted times come as strings and go straight to the text, so the padding waiting in buf
    // has to be written out before them.
    if (!times.samples()) {
        t << std::string_view(buf, size_t(p - buf));
        t.right(times.position(c.start), kTimeWidth) << '\t';
        t.right(times.position(c.end), kTimeWidth) << '\t';
        // A length: timecode from 00:00:00:00, not from the start timecode.
        t.right(times.length(c.end - c.start), kTimeWidth) << '\t';
        t << (c.muted ? "Muted\n" : "Unmuted\n");
        return;
    }
    p = right_aligned(p, c.start, kTimeWidth);
    *p++ = '\t';
    p = right_aligned(p, c.end, kTimeWidth);
    *p++ = '\t';
    p = right_aligned(p, c.end - c.start, kTimeWidth);
    *p++ = '\t';
    const std::string_view state = c.muted ? "Muted\n" : "Unmuted\n";
    std::memcpy(p, state.data(), state.size());
    p += state.size();
    t << std::string_view(buf, size_t(p - buf));
}

void track_block(Text& t, const Track& track, bool hidden, const Times& times) {
    t << "TRACK NAME:\t";
    t.field(track.name) << (track.channels == 2 ? " (Stereo)\n" : "\n");
    t << "COMMENTS:\t";
    t.field(track.comments) << '\n';
    t << "USER DELAY:\t0 Samples\n";
    t << "STATE: ";
    if (track.inactive)
        t << "Inactive ";
    if (track.soloed)
        t << "Solo ";
    if (track.muted)
        t << "Muted ";
    if (hidden)
        t << "Hidden ";
    t << '\n' << kClipHeader;
    // Returns before the channel loop, which ends every channel with blank lines; an empty stereo
    // track thus gets them once, not twice.
    if (track.clips.empty()) {
        t << "\n\n";
        return;
    }
    // Each channel lists all its clips, then the next channel follows.
    for (int channel = 1; channel <= track.channels; ++channel) {
        const std::string_view suffix =
            track.channels == 2 ? (channel == 1 ? ".L" : ".R") : std::string_view{};
        // Numbering restarts for each channel, and fades take numbers of their own. A clip from 0
        // to 48000 with a fade in of 480 and a fade out of 960 gives event 1 from 0 to 480, event
        // 2 from 480 to 47040 and event 3 from 47040 to 48000. Fade rows carry no suffix and read
        // as unmuted even when the clip is muted.
        int64_t event = 0;
        for (const Clip& c : track.clips) {
            const int64_t body_start = c.start + c.fade_in;
            const int64_t body_end = c.end - c.fade_out;
            if (c.fade_in > 0)
                clip_line(t, {channel, ++event, "(fade in)", {}, c.start, body_start, false},
                          times);
            clip_line(t, {channel, ++event, c.name, suffix, body_start, body_end, c.muted}, times);
            if (c.fade_out > 0)
                clip_line(t, {channel, ++event, "(fade out)", {}, body_end, c.end, false}, times);
        }
        t << "\n\n";
    }
}

// The location in the asked type; the time reference stays in samples.
void marker_listing(Text& t, const Session& s, const Times& times) {
    t << "M A R K E R S  L I S T I N G\n" << kMarkerHeader;
    for (const auto& [number, m] : s.memory_locations) {
        // Locations without a time are not markers on the ruler.
        if (m.time_properties == "TP_None")
            continue;
        // The cast picks the int64_t overload of operator<<; a plain int would be ambiguous
        // between that one and char.
        t.left(int64_t(number), 4) << '\t';
        t.left(times.position(m.start), 13) << '\t';
        t.left(m.start, 18) << '\t';
        t << "Samples  \t";
        t.left_field(m.name, 33) << '\t';
        t.field(m.comments) << '\n';
    }
}

void render(Text& t, const Session& s, const SessionTextOptions& options) {
    const Times times(s, options.location_type);
    int64_t audio_tracks = 0;
    int64_t audio_clips = 0;
    int64_t audio_files = 0;
    for (const Track& track : s.tracks) {
        if (track.type != "TT_Audio")
            continue;
        ++audio_tracks;
        // Clips count once per channel and files once per clip, so three clips on a stereo track
        // add 6 clips and 3 files. Fades are not counted.
        audio_clips += int64_t(track.clips.size()) * track.channels;
        // One file per clip, interleaved when stereo.
        audio_files += int64_t(track.clips.size());
    }

    t << "SESSION NAME:\t";
    t.field(s.name) << '\n';
    t << "SAMPLE RATE:\t" << sample_rate_hz(s.sample_rate).value_or(0) << ".000000\n";
    t << "BIT DEPTH:\t24-bit\n";
    t << "SESSION START TIMECODE:\t" << s.start_timecode << '\n';
    t << "TIMECODE FORMAT:\t" << timecode_format_text(s.timecode_rate).value_or("") << '\n';
    t << "# OF AUDIO TRACKS:\t" << audio_tracks << '\n';
    t << "# OF AUDIO CLIPS:\t" << audio_clips << '\n';
    t << "# OF AUDIO FILES:\t" << audio_files << '\n';
    t << "\n\n";
    if (options.include_track_edls) {
        t << "T R A C K  L I S T I N G\n";
        // Worked out once for the whole session and read by track index, so it has to stay
        // parallel to s.tracks.
        const auto implied = implied_flags(s);
        for (size_t i = 0; i < s.tracks.size(); ++i) {
            track_block(t, s.tracks[i], s.tracks[i].hidden || implied[i].hidden, times);
            t.flush_if_full();
        }
    }
    if (options.include_markers)
        marker_listing(t, s, times);
}

} // namespace

std::string session_text(const Session& s, const SessionTextOptions& options) {
    Text t(nullptr);
    render(t, s, options);
    return t.take();
}

void write_session_text(const Session& s, const SessionTextOptions& options,
                        const std::string& path) {
    // The stream need not set errno when opening fails. Clearing it first keeps an older error
    // from being reported, and EIO stands in when nothing was set.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        const int error = errno != 0 ? errno : EIO;
        throw std::system_error(error, std::generic_category(), "Cannot create '" + path + "'");
    }
    Text t(&out);
    render(t, s, options);
    // Writes the tail that never reached a full chunk, including the marker list, after which
    // render does not flush.
    t.flush();
    // Closing pushes out the stream's own buffer, so the check has to come after it to catch an
    // error that shows only then, such as a full disk.
    out.close();
    if (!out)
        throw std::runtime_error("Cannot write '" + path + "'");
}

} // namespace standin
