/*
 * Turns a Bundle into a ZIP archive and back. Saving builds the JSON text and one JPEG for each
 * screen, packs them in memory and writes the finished bytes to disk in one go. Loading takes the
 * JSON entry first and checks it while copying it into a Bundle, then fetches the pictures by the
 * position each screen had in the file's list. Limits are checked before the work they bound, and
 * failures reach the caller as std::runtime_error. The libzip handles sit in unique_ptrs, so a
 * throw half way still releases them.
 */
#include "winconfig/layout_bundle.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtGlobal>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace winconfig {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr int JPEG_QUALITY = 85;
constexpr int MAX_JSON_DEPTH = 32;
// The same name is written by save and looked up by load; the messages on the reading side spell
// it out separately.
constexpr const char* LAYOUT_ENTRY = "layout.json";

// The number is the screen's position in the JSON list, not its `index`: save counts positions,
// and load goes back to them through listed_at.
std::string picture_entry(std::size_t i) {
    return "screen_" + std::to_string(i) + ".jpg";
}

// bundle_of compares with these same two words, so a change here must be made there too.
const char* units_name(Units units) {
    return units == Units::Points ? "points" : "pixels";
}

// The text belongs to the error object, so it is copied into a string that outlives
// zip_error_fini.
std::string zip_message(zip_error_t* error) {
    return zip_error_strerror(error);
}

// Closes an archive without writing anything, which suits both one opened for reading and one
// given up half built. An archive that zip_close has finished must be released from its pointer
// first.
struct Discard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, Discard>;

// Drops one reference; the source itself goes when its last reference does.
struct FreeSource {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, FreeSource>;

struct CloseFile {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, CloseFile>;

// --- writing ---------------------------------------------------------------

std::string layout_json(const Bundle& b) {
    // The ordered kind of object keeps its keys as inserted, so the file lists them in the order
    // of the statements below.
    OrderedJson doc = OrderedJson::object();
    if (b.captured_at)
        doc["captured_at"] = *b.captured_at;
    OrderedJson screens = OrderedJson::array();
    for (const ScreenRecord& s : b.screens) {
        OrderedJson screen = {{"index", s.index}, {"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}};
        // Scale and usable area go with the units: a bundle without units is written without them,
        // and bundle_of then does not ask for them. With units the usable area is always written,
        // so a 1920 x 1080 screen at 0, 0 that had none comes back with 0, 0, 1920, 1080 set.
        if (b.units) {
            const Area u = usable_area(s);
            screen["scale"] = s.scale;
            screen["usable"] = {{"x", u.x}, {"y", u.y}, {"w", u.w}, {"h", u.h}};
        }
        screens.push_back(std::move(screen));
    }
    doc["screens"] = std::move(screens);
    OrderedJson configs = OrderedJson::array();
    for (const ConfigRecord& c : b.configs) {
        OrderedJson windows = OrderedJson::array();
        // A braced list of pairs that each start with a text becomes a JSON object, so each window
        // is appended as one object.
        for (const SavedWindow& w : c.windows)
            windows.push_back({{"title", w.title},
                               {"x", w.x},
                               {"y", w.y},
                               {"w", w.w},
                               {"h", w.h},
                               {"screen", w.screen},
                               {"zoomed", w.zoomed}});
        configs.push_back({{"name", c.name},
                           {"marker_number", c.marker_number},
                           {"windows", std::move(windows)}});
    }
    doc["configs"] = std::move(configs);
    doc["app"] = "VeiloRendavo";
    doc["version"] = 1;
    doc["platform"] = platform_name(b.system.value_or(this_system()));
    if (b.units)
        doc["units"] = units_name(*b.units);
    // ASCII only; text that is not UTF-8 (a title read from a window) is
    // written with replacement characters rather than refused.
    return doc.dump(2, ' ', true, OrderedJson::error_handler_t::replace);
}

QByteArray jpeg_of(const QImage& image, std::size_t i) {
    QByteArray bytes;
    // The buffer writes straight into `bytes`, and must be open before the writer uses it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(JPEG_QUALITY);
    // A null image is caught before the writer is asked, and the message below then leaves out the
    // writer's error text, which would say nothing. The conversion drops any alpha channel, which
    // JPEG cannot hold.
    if (image.isNull() || !writer.write(image.convertToFormat(QImage::Format_RGB888)))
        throw std::runtime_error("the picture of screen " + std::to_string(i) +
                                 " could not be written as JPEG" +
                                 (image.isNull() ? std::string(" (no picture)")
                                                 : ": " + writer.errorString().toStdString()));
    return bytes;
}

void add_entry(zip_t* archive, const std::string& name, const QByteArray& data) {
    // The data outlives the archive's close, so libzip need not copy it.
    zip_source_t* source =
        zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    // Until zip_file_add succeeds the source belongs to this function; afterwards it belongs to
    // the archive. That is why the failure branch below frees it and the one for the compression
    // does not.
    if (!source)
        throw std::runtime_error("'" + name + "': " + zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error("'" + name + "': " + zip_strerror(archive));
    }
    // Level 0 asks for deflate's default level, not for no compression.
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0)
        throw std::runtime_error("'" + name + "': " + zip_strerror(archive));
}

// The finished archive's bytes, built in memory.
QByteArray archive_bytes(const std::vector<std::pair<std::string, QByteArray>>& entries) {
    // Holds the reason for a failure while there is no archive yet to ask for one.
    zip_error_t error;
    zip_error_init(&error);
    // Starts as an empty buffer that libzip enlarges as the archive is written into it.
    Source memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory)
        throw std::runtime_error("cannot make the archive: " + zip_message(&error));
    zip_source_keep(memory.get()); // the archive's close must not free it
    // ZIP_TRUNCATE starts a new archive whatever the source holds; without it the empty buffer
    // would have to pass as an existing one.
    Archive archive(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        const std::string message = zip_message(&error);
        zip_error_fini(&error);
        throw std::runtime_error("cannot make the archive: " + message);
    }
    for (const auto& [name, data] : entries)
        add_entry(archive.get(), name, data);
    // The entries are read and compressed here, not when they are added, so their byte arrays must
    // still be alive. On failure the archive stays open: its message can be read, and the pointer
    // then discards it.
    if (zip_close(archive.get()) < 0)
        throw std::runtime_error("cannot write the archive: " +
                                 std::string(zip_strerror(archive.get())));
    // A successful close has freed the archive, so the pointer must let go of it or it would be
    // discarded a second time.
    archive.release(); // closed

    // The closed archive now lies in the source kept above. Its size is needed to make room for
    // the bytes, and the source must be opened before it can be read.
    zip_stat_t stat;
    if (zip_source_stat(memory.get(), &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(memory.get()) < 0)
        throw std::runtime_error("cannot read the archive back from memory");
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t got = zip_source_read(memory.get(), bytes.data(), stat.size);
    zip_source_close(memory.get());
    // A short read counts as a failure like an error, since part of an archive is of no use.
    if (got != zip_int64_t(stat.size))
        throw std::runtime_error("cannot read the archive back from memory");
    return bytes;
}

// --- reading ---------------------------------------------------------------

[[noreturn]] void refuse(const std::string& why) {
    // Never returns, and the checks below count on that: the code after a failed check goes on as
    // if the value were good.
    throw std::runtime_error(why);
}

// The entry's bytes, absent when there is no such entry. A claimed size over
// the limit is refused before anything is read, and reading stops one byte
// past the claimed size, so an entry can never cost more memory than its
// limit. Read errors (a bad checksum, a cut stream) give `damaged`.
struct Entry {
    // Three outcomes: bytes present, even if there are none in them; absent and not damaged, for
    // no such entry; absent and damaged. load tells the last two apart for the layout but treats
    // them alike for a picture.
    std::optional<QByteArray> bytes;
    bool damaged = false;
};

Entry read_entry(zip_t* archive, const std::string& name, std::size_t limit) {
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    if (index < 0)
        return {};
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE))
        return {std::nullopt, true};
    // This is the size after unpacking, so a small entry that claims to unpack into a huge one
    // stops here. The limit also keeps the conversions to qsizetype below in range.
    if (stat.size > limit)
        refuse("'" + name + "' claims " + std::to_string(stat.size) + " bytes, more than the " +
               std::to_string(limit) + " a layout file may hold");
    EntryFile file(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!file)
        return {std::nullopt, true};
    // The spare byte shows an entry that is longer than it claims. With 100 claimed, up to 101 are
    // asked for: 100 and then an end is right, 101 is refused, and 60 and then an end is damaged.
    QByteArray bytes(qsizetype(stat.size) + 1, Qt::Uninitialized);
    zip_uint64_t total = 0;
    // One read may give fewer bytes than asked for, so it is repeated until the stream ends or the
    // spare byte is filled.
    while (total < stat.size + 1) {
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + total, stat.size + 1 - total);
        if (got < 0)
            return {std::nullopt, true};
        if (got == 0)
            break;
        total += zip_uint64_t(got);
    }
    if (total > stat.size)
        refuse("'" + name + "' holds more than the " + std::to_string(stat.size) +
               " bytes it claims");
    if (total < stat.size)
        return {std::nullopt, true};
    // Drops the spare byte, which was never filled.
    bytes.truncate(qsizetype(total));
    return {std::move(bytes), false};
}

// Expects an object, which callers check first. The reference points into the parsed document and
// lasts no longer than it; `where` serves the message alone.
const Json& member(const Json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end())
        refuse(where + " has no '" + key + "'");
    return *it;
}

double coordinate(const Json& object, const char* key, const std::string& where) {
    const Json& v = member(object, key, where);
    if (!v.is_number())
        refuse("'" + std::string(key) + "' of " + where + " is not a number");
    const double d = v.get<double>();
    // Both ends of the range are allowed. The bound also lets whole and rounded convert to int
    // without overflow, and keeps a sum such as x + w within 2,000,000.
    if (!std::isfinite(d) || std::fabs(d) > MAX_COORDINATE)
        refuse("'" + std::string(key) + "' of " + where + " is out of range");
    return d;
}

int whole(const Json& object, const char* key, const std::string& where) {
    const double d = coordinate(object, key, where);
    // Judged by value, not by spelling: 3.0 passes as 3, while 3.5 is refused.
    if (d != std::trunc(d))
        refuse("'" + std::string(key) + "' of " + where + " is not a whole number");
    return int(d);
}

const std::string& text(const Json& object, const char* key, const std::string& where) {
    const Json& v = member(object, key, where);
    if (!v.is_string())
        refuse("'" + std::string(key) + "' of " + where + " is not text");
    return v.get_ref<const std::string&>();
}

const Json& array(const Json& object, const char* key, const std::string& where, std::size_t most) {
    const Json& v = member(object, key, where);
    if (!v.is_array())
        refuse("'" + std::string(key) + "' of " + where + " is not a list");
    // Checked before the caller makes room for the items or walks through them. An empty list
    // passes.
    if (v.size() > most)
        refuse(where + " lists " + std::to_string(v.size()) + " " + key + ", more than " +
               std::to_string(most));
    return v;
}

// Prints 0.25 and 8 in messages, where std::to_string would give 0.250000 and 8.000000.
std::string shortest(double number) {
    std::ostringstream out;
    out << number;
    return out.str();
}

// Sizes may come with fractions; screens are whole pixels or points.
int rounded(const Json& object, const char* key, const std::string& where) {
    // Halves go away from zero: 1079.5 becomes 1080 and -0.5 becomes -1. A width of 0.4 becomes 0,
    // which the callers' area checks then refuse.
    return int(std::lround(coordinate(object, key, where)));
}

// What a file with units records of each screen besides its geometry: the
// scale, always, and the usable area, which lies on the screen.
void read_scale_and_usable(const Json& s, const std::string& where, ScreenRecord& r) {
    r.scale = coordinate(s, "scale", where);
    if (!(r.scale >= MIN_SCALE && r.scale <= MAX_SCALE))
        refuse("the scale of " + where + " is not between " + shortest(MIN_SCALE) + " and " +
               shortest(MAX_SCALE));
    // Without a usable area the field stays absent, which stands for the whole screen; one that is
    // present must pass all the checks below.
    const auto usable = s.find("usable");
    if (usable == s.end())
        return;
    const std::string of = "the usable area of " + where;
    if (!usable->is_object())
        refuse(of + " is not an object");
    const Area u{rounded(*usable, "x", of), rounded(*usable, "y", of), rounded(*usable, "w", of),
                 rounded(*usable, "h", of)};
    if (u.w <= 0 || u.h <= 0)
        refuse(of + " has no area");
    // Both areas are in desktop coordinates, and edges may touch. On a screen of 1440 x 900 at 0,
    // 0, an area at y 25 of height 875 ends at 900 and passes; height 876 is refused. On a screen
    // that starts at x 1440, an area at x 0 is refused too.
    if (u.x < r.x || u.y < r.y || u.x + u.w > r.x + r.w || u.y + u.h > r.y + r.h)
        refuse(of + " does not lie on the screen");
    r.usable = u;
}

Json parse_layout(const QByteArray& bytes) {
    try {
        // Deep nesting is refused while parsing, before it can cost stack.
        return Json::parse(bytes.begin(), bytes.end(), [](int depth, Json::parse_event_t, Json&) {
            // A layout needs five containers inside one another: the document, the configurations,
            // one of them, its windows and one of those. The limit leaves ample room above that.
            if (depth > MAX_JSON_DEPTH)
                refuse("'layout.json' nests too deeply");
            return true;
        });
    } catch (const Json::exception& e) {
        // Gives the library's errors the type that load's callers expect. The refusal for depth is
        // no Json::exception, so it passes this handler with its own message.
        refuse(std::string("'layout.json' is not valid JSON: ") + e.what());
    }
}

// The bundle, and for each of its screens, in index order, the position it
// was listed at: the number of its picture entry.
struct ParsedLayout {
    Bundle bundle;
    std::vector<std::size_t> listed_at;
};

ParsedLayout bundle_of(const Json& doc) {
    if (!doc.is_object())
        refuse("'layout.json' does not hold an object");
    ParsedLayout parsed;
    Bundle& b = parsed.bundle;
    if (const auto at = doc.find("captured_at"); at != doc.end() && at->is_string())
        b.captured_at = at->get<std::string>();
    // Any platform reads; one not known here is simply not named.
    if (const auto at = doc.find("platform"); at != doc.end() && at->is_string())
        b.system = system_named(at->get_ref<const std::string&>());
    // Units may be missing but not wrong, unlike the two fields above, which are passed over when
    // they are not text. They decide what the coordinates mean and whether a scale is required.
    if (const auto at = doc.find("units"); at != doc.end()) {
        if (*at == "points")
            b.units = Units::Points;
        else if (*at == "pixels")
            b.units = Units::Pixels;
        else
            refuse("the layout's 'units' are neither \"points\" nor \"pixels\"");
    }
    const Json& screens = array(doc, "screens", "the layout", MAX_SCREENS);
    // Indexes name the screens; a file may list them in any order.
    std::vector<std::optional<std::size_t>> listed_at(screens.size());
    // Filled by index, not in the order read. If a file lists index 1 and then index 0, listed_at
    // becomes 1, 0, and the screen with index 0 gets its picture from screen_1.jpg.
    std::vector<ScreenRecord> by_index(screens.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const std::string where = "screen " + std::to_string(i);
        const Json& s = screens[i];
        if (!s.is_object())
            refuse(where + " is not an object");
        const int index = whole(s, "index", where);
        // With n screens, indexes that are all within 0 to n - 1 and never repeat must fill every
        // place. The loop after this one relies on it when it reads each position without asking
        // whether it is there.
        if (index < 0 || std::size_t(index) >= screens.size() || listed_at[std::size_t(index)])
            refuse(where + " has the index " + std::to_string(index) + ", not one of 0 to " +
                   std::to_string(screens.size() - 1) + " that no other screen has");
        // The scale stays 1 and the usable area absent unless the file has units.
        ScreenRecord r{index, rounded(s, "x", where), rounded(s, "y", where),
                       rounded(s, "w", where), rounded(s, "h", where)};
        if (r.w <= 0 || r.h <= 0)
            refuse(where + " has no area");
        if (b.units)
            read_scale_and_usable(s, where, r);
        listed_at[std::size_t(index)] = i;
        by_index[std::size_t(index)] = r;
    }
    b.screens = std::move(by_index);
    for (const auto& position : listed_at)
        parsed.listed_at.push_back(*position);
    const Json& configs = array(doc, "configs", "the layout", MAX_CONFIGS);
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // Names the configuration by number until its name has been read, then by name, so that
        // later messages are easier to follow.
        std::string where = "configuration " + std::to_string(i);
        const Json& c = configs[i];
        if (!c.is_object())
            refuse(where + " is not an object");
        ConfigRecord config{text(c, "name", where), whole(c, "marker_number", where), {}};
        where = "configuration '" + config.name + "'";
        const Json& windows = array(c, "windows", where, MAX_WINDOWS);
        for (std::size_t k = 0; k < windows.size(); ++k) {
            std::string at = "window " + std::to_string(k) + " of " + where;
            const Json& w = windows[k];
            if (!w.is_object())
                refuse(at + " is not an object");
            SavedWindow saved;
            saved.title = text(w, "title", at);
            at = "window '" + saved.title + "' of " + where;
            // Window coordinates keep their fractions; those of screens are rounded.
            saved.x = coordinate(w, "x", at);
            saved.y = coordinate(w, "y", at);
            saved.w = coordinate(w, "w", at);
            saved.h = coordinate(w, "h", at);
            // Capture never reports a window without area: one would be
            // asked for a size no window system takes.
            if (!(saved.w > 0) || !(saved.h > 0))
                refuse(at + " has no area");
            // A screen the file lacks is the apply's to report.
            saved.screen = whole(w, "screen", at);
            const auto zoomed = w.find("zoomed");
            // A missing `zoomed`, or one that is not true or false, counts as not zoomed. The
            // order matters: the value is read only once it is known to be there and to be a
            // boolean.
            saved.zoomed = zoomed != w.end() && zoomed->is_boolean() && zoomed->get<bool>();
            config.windows.push_back(std::move(saved));
        }
        b.configs.push_back(std::move(config));
    }
    return parsed;
}

QImage placeholder() {
    QImage image(PLACEHOLDER_W, PLACEHOLDER_H, QImage::Format_RGB888);
    image.fill(PLACEHOLDER_COLOUR);
    return image;
}

// The picture, or a null image when it cannot be decoded. Its size is read
// from the JPEG header and checked before anything is decoded.
QImage decode_picture(const QByteArray& bytes, std::size_t i) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Together with the format named above, this keeps the reader to JPEG whatever the bytes look
    // like. A picture of another kind fails to decode and gets the placeholder.
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // Widened before multiplying: JPEG sides reach 65,535, and the product of two such sides does
    // not fit an int. 8000 x 5000 is exactly the limit and passes; one more row is refused. Too
    // large a picture refuses the whole file, while an unreadable one is merely replaced.
    const long long pixels = static_cast<long long>(size.width()) * size.height();
    if (pixels > MAX_PICTURE_PIXELS)
        refuse("the picture of screen " + std::to_string(i) + " is " +
               std::to_string(size.width()) + " x " + std::to_string(size.height()) +
               " pixels, more than " + std::to_string(MAX_PICTURE_PIXELS / 1'000'000) +
               " megapixels");
    // Kept in the decoder's own RGB format: a conversion would cost more
    // than the decoding, and every user of a picture converts it anyway.
    return reader.read();
}

} // namespace

std::string platform_name(System system) {
    switch (system) {
    case System::MacOS:
        return "darwin";
    case System::Windows:
        return "win32";
    case System::Linux:
        // Leaves the switch for the last return, so a value without a case of its own is also
        // written as "linux".
        break;
    }
    return "linux";
}

std::optional<System> system_named(const std::string& platform) {
    // Searches by platform_name, so the spellings are kept in one place; a new system must join
    // this list as well to be recognised. The match is exact: "linux2" names none.
    for (const System system : {System::MacOS, System::Windows, System::Linux})
        if (platform_name(system) == platform)
            return system;
    return std::nullopt;
}

void save(const QString& path, const Bundle& bundle) {
    // Pictures are tied to screens by position alone, so unequal counts could not be matched up on
    // reading.
    if (bundle.screenshots.size() != bundle.screens.size())
        throw std::runtime_error("a layout needs one picture per screen (" +
                                 std::to_string(bundle.screens.size()) + " screens, " +
                                 std::to_string(bundle.screenshots.size()) + " pictures)");
    std::vector<std::pair<std::string, QByteArray>> entries;
    entries.emplace_back(LAYOUT_ENTRY, QByteArray::fromStdString(layout_json(bundle)));
    for (std::size_t i = 0; i < bundle.screenshots.size(); ++i)
        entries.emplace_back(picture_entry(i), jpeg_of(bundle.screenshots[i], i));
    // Everything that can fail in encoding or packing is over before the target is touched.
    const QByteArray bytes = archive_bytes(entries);

    // A temporary file beside the target, renamed over it once complete.
    // Unbuffered, so that a short write (a full disk) shows in write's count:
    // a buffered flush may lose it and commit a cut file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot write '" + path.toStdString() +
                                 "': " + file.errorString().toStdString());
    // Commit is reached only after a full write. Otherwise the QSaveFile goes out of scope
    // uncommitted, which drops the temporary file and leaves the target as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write '" + path.toStdString() +
                                 "': " + file.errorString().toStdString());
}

Bundle load(const QString& path) {
    int code = 0;
    // libzip takes UTF-8 names on Windows; elsewhere they are UTF-8 bytes too.
    Archive archive(zip_open(path.toUtf8().constData(), ZIP_RDONLY, &code));
    if (!archive) {
        // zip_open reports a bare code, which needs an error object to become text. That object is
        // cleaned up before refuse throws.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string message = zip_message(&error);
        zip_error_fini(&error);
        refuse("not a layout file (" + message + ")");
    }
    const Entry layout = read_entry(archive.get(), LAYOUT_ENTRY, MAX_LAYOUT_JSON_BYTES);
    // Asked first, because a damaged entry has no bytes either and would be reported as missing.
    if (layout.damaged)
        refuse("'layout.json' is damaged");
    if (!layout.bytes)
        refuse("the file holds no 'layout.json'");
    // The parsed document lives until the end of this statement, so bundle_of must copy what it
    // keeps out of it.
    ParsedLayout parsed = bundle_of(parse_layout(*layout.bytes));
    Bundle& b = parsed.bundle;

    const QImage stand_in = placeholder(); // shared by every missing picture
    for (std::size_t i = 0; i < b.screens.size(); ++i) {
        const std::size_t entry_number = parsed.listed_at[i];
        const Entry entry =
            read_entry(archive.get(), picture_entry(entry_number), MAX_PICTURE_BYTES);
        QImage picture;
        // A missing or damaged entry leaves the picture null, as a failed decoding does, and the
        // placeholder takes its place below.
        if (entry.bytes)
            picture = decode_picture(*entry.bytes, entry_number);
        // One picture is added for each screen, in index order, so a loaded bundle meets save's
        // demand for equal counts.
        b.screenshots.push_back(picture.isNull() ? stand_in : std::move(picture));
    }
    // A member of a local is not moved on return by itself; without the move the whole bundle
    // would be copied.
    return std::move(parsed.bundle);
}

} // namespace winconfig
