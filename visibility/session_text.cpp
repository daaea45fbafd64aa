#include "visibility/session_text.h"

#include "platform/files.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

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

// Checks UTF-8 block by block; a sequence cut by a block boundary carries its
// state over to the next block.
class Utf8Validator {
public:
    static constexpr std::size_t VALID = static_cast<std::size_t>(-1);

    // Index of the first byte that cannot continue valid text, or VALID.
    std::size_t feed(const char* data, std::size_t size) {
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        std::size_t i = 0;
        while (i < size) {
            if (need_ == 0) {
                i = skip_ascii(p, i, size);
                if (i == size)
                    break;
                if (!lead(p[i]))
                    return i;
            } else {
                if (p[i] < lo_ || p[i] > hi_)
                    return i;
                lo_ = 0x80;
                hi_ = 0xBF;
                --need_;
            }
            ++i;
        }
        return VALID;
    }

    bool complete() const { return need_ == 0; }

private:
    static constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

    static std::size_t skip_ascii(const unsigned char* p, std::size_t i, std::size_t size) {
        while (i + 32 <= size && ((load_word(p + i) | load_word(p + i + 8) | load_word(p + i + 16) |
                                   load_word(p + i + 24)) &
                                  HIGH_BITS) == 0)
            i += 32;
        while (i + 8 <= size && (load_word(p + i) & HIGH_BITS) == 0)
            i += 8;
        while (i < size && p[i] < 0x80)
            ++i;
        return i;
    }

    // The ranges rule out overlong forms, surrogates and code points past
    // U+10FFFF.
    bool lead(unsigned char c) {
        lo_ = 0x80;
        hi_ = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need_ = 2;
            if (c == 0xE0)
                lo_ = 0xA0;
            else if (c == 0xED)
                hi_ = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need_ = 3;
            if (c == 0xF0)
                lo_ = 0x90;
            else if (c == 0xF4)
                hi_ = 0x8F;
        } else {
            return false;
        }
        return true;
    }

    int need_ = 0;
    unsigned char lo_ = 0x80;
    unsigned char hi_ = 0xBF;
};

[[noreturn]] void fail_utf8(const std::filesystem::path& path, std::uint64_t offset) {
    throw SessionTextError("The session info text " + quoted(path) +
                           " is not valid UTF-8 (at byte " + std::to_string(offset) + ")");
}

const char* find_or_end(const char* from, const char* end, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
}

// Calls on_line with every line of the file, without its line end (LF, CRLF
// or a lone CR). The buffer holds one block plus the unfinished line carried
// over from the previous one.
template <typename OnLine>
void for_each_line(const std::filesystem::path& path, std::size_t block_size, OnLine&& on_line) {
    InputFile file(path);
    Utf8Validator utf8;
    std::size_t capacity = std::max<std::size_t>(block_size, 1);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t carried = 0;
    std::uint64_t offset = 0;
    bool skip_lf = false; // the previous block ended in CR; a leading LF belongs to it

    for (;;) {
        if (carried == capacity) {
            // A line longer than the buffer: only then does it grow.
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), carried);
            buffer = std::move(larger);
            capacity *= 2;
        }
        char* const fresh = buffer.get() + carried;
        const std::size_t got = file.read(fresh, capacity - carried);
        if (const std::size_t bad = utf8.feed(fresh, got); bad != Utf8Validator::VALID)
            fail_utf8(path, offset + bad);
        offset += got;
        if (got == 0) {
            if (!utf8.complete())
                fail_utf8(path, offset);
            if (carried > 0)
                on_line(std::string_view(buffer.get(), carried));
            return;
        }

        const char* p = buffer.get();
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
        std::memmove(buffer.get(), p, carried);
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

// The first five tabs of a line, found eight bytes at a time: a clip line
// is split on every line of a large file.
std::size_t find_tabs(const char* p, const char* const end, std::array<const char*, 5>& tabs) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    std::size_t found = 0;
    for (; p + 8 <= end; p += 8) {
        const std::uint64_t x = load_word(p) ^ (ONES * '\t');
        // The high bit of each byte that was a tab, exactly.
        for (std::uint64_t hits = ~(((x & LOW7) + LOW7) | x | LOW7); hits != 0; hits &= hits - 1) {
            tabs[found++] = p + std::countr_zero(hits) / 8;
            if (found == tabs.size())
                return found;
        }
    }
    for (; p < end; ++p) {
        if (*p == '\t') {
            tabs[found++] = p;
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

std::optional<std::int64_t> parse_samples(std::string_view field) {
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

// Strictly inside: a clip that only touches the range does not count, and a
// bare cursor (in == out) counts only inside a clip.
bool overlaps(std::int64_t start, std::int64_t end, std::int64_t in, std::int64_t out) {
    return start < out && end > in;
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
            const auto start = parse_samples(fields->start);
            const auto end = parse_samples(fields->end);
            if (!start || !end || !overlaps(*start, *end, in, out))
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
