#include "visibility/session_text.h"

#include "platform/files.h"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace visibility {
namespace {

constexpr std::string_view TRACK_HEADER = "TRACK NAME:";

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

[[noreturn]] void fail_io(const char* what, const std::filesystem::path& path, int error) {
    throw SessionTextError(std::string(what) + " the session info text " + quoted(path) + ": " +
                           std::generic_category().message(error));
}

// The reader's own messages for the file's failures.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path) : path_(path), file_(open(path)) {}

    // Zero only at the end of the file.
    std::size_t read(char* into, std::size_t size) {
        try {
            return file_.read(into, size);
        } catch (const std::system_error& e) {
            fail_io("Cannot read", path_, e.code().value());
        }
    }

private:
    static platform::InputFile open(const std::filesystem::path& path) {
        try {
            return platform::InputFile(path);
        } catch (const std::system_error& e) {
            fail_io("Cannot open", path, e.code().value());
        }
    }

    std::filesystem::path path_;
    platform::InputFile file_;
};

// Eight bytes at once, first byte lowest.
std::uint64_t load_word(const void* p) {
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Where text that begins a character stops being UTF-8: the offset of the
// first byte that cannot continue it, or its size if it ends inside a
// character. Only run to name the place once the fast check has refused.
std::size_t first_invalid_utf8(const char* text, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        std::size_t need = 0;
        // The ranges rule out overlong forms, surrogates and code points
        // past U+10FFFF.
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c < 0x80) {
            need = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return i;
        }
        for (std::size_t k = 1; k <= need; ++k) {
            if (i + k == size)
                return size;
            if (p[i + k] < lo || p[i + k] > hi)
                return i + k;
            lo = 0x80;
            hi = 0xBF;
        }
        i += need + 1;
    }
    return size;
}

// How many bytes at the end of text begin a character that goes on past it:
// they are checked with the bytes that finish it.
std::size_t unfinished_character(const char* text, std::size_t size) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(size, 4); ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// text begins a character and is at offset in the file.
void check_utf8(const std::filesystem::path& path, const char* text, std::size_t size,
                std::uint64_t offset) {
    if (!simdjson::validate_utf8(text, size))
        throw SessionTextError("The session info text " + quoted(path) +
                               " is not valid UTF-8 (at byte " +
                               std::to_string(offset + first_invalid_utf8(text, size)) + ")");
}

// What the file is read into, with spare zero bytes on either side: a field
// near the start is read from the 16 bytes that end it, and a line near the
// end 64 bytes at a time.
class ReadBuffer {
public:
    static constexpr std::size_t BEFORE = 16;
    static constexpr std::size_t AFTER = 64;

    explicit ReadBuffer(std::size_t capacity)
        : bytes_(std::make_unique<char[]>(BEFORE + capacity + AFTER)), capacity_(capacity) {}

    char* data() { return bytes_.get() + BEFORE; }
    std::size_t capacity() const { return capacity_; }

    // Twice the size, keeping the first keep bytes: only for a line longer
    // than the buffer.
    void grow(std::size_t keep) {
        ReadBuffer larger(capacity_ * 2);
        std::memcpy(larger.data(), data(), keep);
        *this = std::move(larger);
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_;
};

const char* find_or_end(const char* from, const char* end, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
}

// Calls on_line with every line of the file, without its line end (LF, CRLF
// or a lone CR), once the line is known to be UTF-8. The buffer holds one
// block plus the unfinished line carried over from the previous one; every
// line handed on has a ReadBuffer's spare bytes around it.
template <typename OnLine>
void for_each_line(const std::filesystem::path& path, std::size_t block_size, OnLine&& on_line) {
    InputFile file(path);
    ReadBuffer buffer(std::max<std::size_t>(block_size, 1));
    std::size_t carried = 0;
    std::size_t unchecked = 0; // the end of the carried line: a character not yet whole
    std::uint64_t offset = 0;  // in the file, of the next byte read
    bool skip_lf = false;      // the previous block ended in CR; a leading LF belongs to it

    for (;;) {
        if (carried == buffer.capacity())
            buffer.grow(carried);
        char* const fresh = buffer.data() + carried;
        const std::size_t got = file.read(fresh, buffer.capacity() - carried);
        const char* const check = fresh - unchecked;
        const std::uint64_t check_offset = offset - unchecked;
        offset += got;
        if (got == 0) {
            if (unchecked > 0)
                check_utf8(path, check, unchecked, check_offset);
            if (carried > 0)
                on_line(std::string_view(buffer.data(), carried));
            return;
        }
        const std::size_t check_size = unchecked + got;
        unchecked = unfinished_character(check, check_size);
        check_utf8(path, check, check_size - unchecked, check_offset);

        const char* p = buffer.data();
        const char* const end = fresh + got;
        if (skip_lf) {
            if (*p == '\n')
                ++p;
            skip_lf = false;
        }
        const char* next_lf = find_or_end(p, end, '\n');
        const char* next_cr = find_or_end(p, end, '\r');
        for (;;) {
            if (next_lf < p)
                next_lf = find_or_end(p, end, '\n');
            if (next_cr < p)
                next_cr = find_or_end(p, end, '\r');
            const char* stop = std::min(next_lf, next_cr);
            if (stop == end)
                break;
            on_line(std::string_view(p, static_cast<std::size_t>(stop - p)));
            if (*stop == '\r') {
                if (stop + 1 == end)
                    skip_lf = true;
                else if (stop[1] == '\n')
                    ++stop;
            }
            p = stop + 1;
        }
        carried = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, carried);
    }
}

// Blank, tab, LF, VT, FF, CR.
bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && is_blank(s[begin]))
        ++begin;
    while (end > begin && is_blank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

bool is_skipped(std::string_view trimmed) {
    return std::any_of(EDL_SKIP_PREFIXES.begin(), EDL_SKIP_PREFIXES.end(),
                       [&](std::string_view prefix) { return trimmed.starts_with(prefix); });
}

// The tails Pro Tools appends to the name of a track wider than mono in the
// session text, one for each multichannel track format. Mono tracks get none,
// so any other tail, " (Mono)" included, is the user's own.
constexpr auto CHANNEL_FORMAT_TAILS = std::to_array<std::string_view>(
    {" (Stereo)", " (LCR)",   " (LCRS)",  " (Quad)",     " (5.0)",      " (5.1)",   " (6.0)",
     " (6.1)",    " (7.0)",   " (7.1)",   " (7.0 SDDS)", " (7.1 SDDS)", " (5.0.2)", " (5.1.2)",
     " (5.0.4)",  " (5.1.4)", " (7.0.2)", " (7.1.2)",    " (7.0.4)",    " (7.1.4)", " (7.0.6)",
     " (7.1.6)",  " (9.0.4)", " (9.1.4)", " (9.0.6)",    " (9.1.6)"});

// Into name, reusing its storage: the header without any "TRACK NAME:",
// trimmed, and without the channel-format tail, so that it reads as the
// track list names the track. True when it had that tail: the track has
// more than one channel.
bool cut_track_name(std::string_view header, std::string& name) {
    name.clear();
    for (std::size_t from = 0;;) {
        const std::size_t at = header.find(TRACK_HEADER, from);
        name.append(header.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos)
            break;
        from = at + TRACK_HEADER.size();
    }
    const std::string_view trimmed = trim(name);
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - name.data());
    name.erase(lead + trimmed.size());
    name.erase(0, lead);
    if (!name.ends_with(')'))
        return false;
    for (const std::string_view tail : CHANNEL_FORMAT_TAILS) {
        if (name.ends_with(tail)) {
            name.erase(name.size() - tail.size());
            return true;
        }
    }
    return false;
}

struct ClipFields {
    std::string_view channel;
    std::string_view name;
    std::string_view start;
    std::string_view end;
};

// Bit i set where p[i] is c, for the 16 bytes from p.
unsigned equal_bits(const char* p, char c) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i)
        bits |= unsigned{p[i] == c} << i;
    return bits;
#endif
}

// Bit i set where p[i] is a decimal digit, for the 16 bytes from p.
unsigned digit_bits(const char* p) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i nine = _mm_set1_epi8(9);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(values, nine), nine)));
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i)
        bits |= unsigned{p[i] >= '0' && p[i] <= '9'} << i;
    return bits;
#endif
}

// Bit i set where p[i] is a tab, for the 64 bytes from p.
std::uint64_t tab_bits(const char* p) {
    return std::uint64_t{equal_bits(p, '\t')} | std::uint64_t{equal_bits(p + 16, '\t')} << 16 |
           std::uint64_t{equal_bits(p + 32, '\t')} << 32 |
           std::uint64_t{equal_bits(p + 48, '\t')} << 48;
}

// The first five tabs of [p, end), 64 bytes at a time: a clip line is split
// on every line of a large file. Reads up to 63 bytes past end.
std::size_t find_tabs(const char* p, const char* const end, std::array<const char*, 5>& tabs) {
    std::size_t found = 0;
    for (; p < end; p += 64) {
        std::uint64_t bits = tab_bits(p);
        if (end - p < 64)
            bits &= (std::uint64_t{1} << (end - p)) - 1;
        for (; bits != 0; bits &= bits - 1) {
            tabs[found++] = p + std::countr_zero(bits);
            if (found == tabs.size())
                return found;
        }
    }
    return found;
}

// Fields 0, 2, 3 and 4 of a tab-separated line, if it has at least five.
std::optional<ClipFields> clip_fields(std::string_view line) {
    const char* const end = line.data() + line.size();
    std::array<const char*, 5> tabs{};
    const std::size_t found = find_tabs(line.data(), end, tabs);
    if (found < 4)
        return std::nullopt;
    const auto between = [](const char* from, const char* to) {
        return std::string_view(from, static_cast<std::size_t>(to - from));
    };
    return ClipFields{between(line.data(), tabs[0]), between(tabs[1] + 1, tabs[2]),
                      between(tabs[2] + 1, tabs[3]),
                      between(tabs[3] + 1, found == 5 ? tabs[4] : end)};
}

// The number written by eight digit values, one a byte, the first byte the
// most significant.
std::uint64_t eight_digits(std::uint64_t d) {
    d = d * 10 + (d >> 8);
    return (((d & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((d >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
}

// A position the way Pro Tools writes it, right-aligned: a field of at most
// 16 bytes, blanks then digits, read at once from the 16 bytes that end it.
// Anything else is left to the general reading.
std::optional<std::int64_t> parse_padded(const char* begin, const char* end) {
    const auto size = static_cast<unsigned>(end - begin);
    if (size == 0 || size > 16)
        return std::nullopt;
    const unsigned digits = digit_bits(end - 16);
    const unsigned blanks = equal_bits(end - 16, ' ');
    const auto count = static_cast<unsigned>(std::countl_one(static_cast<std::uint16_t>(digits)));
    const unsigned field = (0xFFFFu << (16 - size)) & 0xFFFFu;
    const unsigned number = (0xFFFFu << (16 - count)) & 0xFFFFu;
    const unsigned lead = field & ~number;
    if (count == 0 || (number & ~field) != 0 || (blanks & lead) != lead)
        return std::nullopt;
    // Only the number's own bytes: those before it read as leading zeros.
    const auto values = [](const char* word, unsigned digit_count) {
        const unsigned others = 8 * (8 - digit_count);
        return eight_digits((load_word(word) & 0x0F0F0F0F0F0F0F0FULL) >> others << others);
    };
    if (count <= 8)
        return static_cast<std::int64_t>(values(end - 8, count));
    return static_cast<std::int64_t>(values(end - 16, count - 8) * 100'000'000 +
                                     values(end - 8, 8));
}

// field lies in a line handed on by for_each_line.
std::optional<std::int64_t> parse_samples(std::string_view field) {
    if (const auto padded = parse_padded(field.data(), field.data() + field.size()))
        return padded;
    std::string_view digits = trim(field);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-'))
            return std::nullopt;
    }
    std::int64_t value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// Runs on_clip(trimmed line) for the candidate clip lines of the file; on_header
// sees every track header's cut name (and whether the track has several
// channels) first and says whether its section's clip lines are wanted.
template <typename OnHeader, typename OnClip>
void for_each_clip_line(const std::filesystem::path& path, std::size_t block_size,
                        OnHeader&& on_header, OnClip&& on_clip) {
    std::string name;
    bool wanted = false; // false before the first header
    for_each_line(path, block_size, [&](std::string_view line) {
        const std::string_view trimmed = trim(line);
        if (trimmed.empty())
            return;
        if (trimmed.starts_with(TRACK_HEADER)) {
            const bool multichannel = cut_track_name(trimmed, name);
            wanted = on_header(std::as_const(name), multichannel);
        } else if (wanted && !is_skipped(trimmed)) {
            wanted = on_clip(std::as_const(name), trimmed);
        }
    });
}

} // namespace

std::set<std::string> parse_edl_for_selection(const std::filesystem::path& path, std::int64_t in,
                                              std::int64_t out, std::size_t block_size) {
    std::set<std::string> tracks;
    for_each_clip_line(
        path, block_size,
        // A track already found needs none of its further clip lines read.
        [&](const std::string& name, bool) { return !name.empty() && !tracks.contains(name); },
        [&](const std::string& name, std::string_view line) {
            const auto fields = clip_fields(line);
            if (!fields)
                return true;
            // Strictly inside: start < out and end > in, so that a clip that
            // only touches the range does not count and a bare cursor counts
            // only inside a clip. The end first: where the range is late,
            // most clips end before it and their start is never read.
            const auto end = parse_samples(fields->end);
            if (!end || *end <= in)
                return true;
            const auto start = parse_samples(fields->start);
            if (!start || *start >= out)
                return true;
            tracks.insert(name);
            return false;
        });
    return tracks;
}

std::vector<GuideClip> parse_guide_track_clips(const std::filesystem::path& path,
                                               const std::string& guide_track_name,
                                               std::size_t block_size) {
    std::vector<GuideClip> clips;
    // A track of several channels lists its clips once per channel, each
    // named with the channel's suffix (".L", ".R"...): the first channel's
    // clips are the scenes, under the names the user gave them.
    bool multichannel = false;
    std::optional<std::string> first_channel;
    for_each_clip_line(
        path, block_size,
        [&](const std::string& name, bool channels) {
            multichannel = channels;
            first_channel.reset();
            return name == guide_track_name;
        },
        [&](const std::string&, std::string_view line) {
            const auto fields = clip_fields(line);
            if (!fields)
                return true;
            const std::string_view channel = trim(fields->channel);
            if (!first_channel)
                first_channel.emplace(channel);
            else if (channel != *first_channel)
                return true;
            const auto start = parse_samples(fields->start);
            const auto end = parse_samples(fields->end);
            if (!start || !end)
                return true;
            std::string_view scene = trim(fields->name);
            if (const std::size_t dot = scene.rfind('.');
                multichannel && dot != std::string_view::npos)
                scene = scene.substr(0, dot);
            clips.push_back({std::string(scene), *start, *end});
            return true;
        });

    std::stable_sort(clips.begin(), clips.end(),
                     [](const GuideClip& a, const GuideClip& b) { return a.start < b.start; });
    std::map<std::string, int, std::less<>> seen;
    for (auto& clip : clips) {
        const int k = ++seen[clip.scene];
        if (k > 1)
            clip.scene += " (" + std::to_string(k) + ")";
    }
    return clips;
}

} // namespace visibility
