/*
 * Converts a JSON record to the text kept in marker comments and back. Encoding dumps, compresses
 * and base64-encodes the record, and split_into_chunks cuts the result separately. Decoding
 * expects the pieces already joined, picks the compressed or plain form by the prefix, and runs
 * the same stages in reverse. Failures while decoding surface as MarkerDecodeError with the stage
 * named, so callers can treat them as one kind.
 */
#include "storage/marker_codec.h"

#include <QByteArray>

#include <zlib.h>

#include <string_view>

namespace storage {

namespace {

std::string deflate_best(const std::string& text) {
    // compressBound gives the largest size the output can have, so one call is enough. compress2
    // then overwrites size with the bytes really used, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(text.data()),
                             static_cast<uLong>(text.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK)
        throw std::runtime_error("zlib compression failed (" + std::to_string(rc) + ")");
    out.resize(size);
    return out;
}

// One zlib stream; what follows its end is ignored, a stream cut short fails.
std::string inflate_stream(const QByteArray& data) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw MarkerDecodeError("zlib: cannot start decompression");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
        // Checked after each 16 KiB buffer, so a small input that expands enormously is stopped
        // soon after passing the limit instead of filling memory.
        if (out.size() > MAX_RECORD_BYTES) {
            inflateEnd(&zs);
            throw MarkerDecodeError("zlib: the record inflates beyond " +
                                    std::to_string(MAX_RECORD_BYTES / (1024 * 1024)) + " MiB");
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    // Copied while the stream is still open, because the error is only composed after inflateEnd.
    const std::string message = zs.msg ? zs.msg : "";
    inflateEnd(&zs);
    if (rc == Z_STREAM_END)
        return out;
    if (rc == Z_OK || rc == Z_BUF_ERROR)
        throw MarkerDecodeError("zlib: incomplete or truncated stream");
    throw MarkerDecodeError("zlib: " + (message.empty() ? "error " + std::to_string(rc) : message));
}

bool in_base64_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

QByteArray base64_decode(std::string_view text) {
    QByteArray kept;
    kept.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text)
        if (in_base64_alphabet(c))
            kept.append(c);
    // Counted after the filtering, so line breaks or spaces picked up by the text do not upset the
    // groups of four.
    if (kept.size() % 4 != 0)
        throw MarkerDecodeError("base64: incorrect padding");
    auto decoded = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw MarkerDecodeError("base64: invalid encoding");
    return *decoded;
}

Json parse_json(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw MarkerDecodeError(std::string("JSON: ") + e.what());
    }
}

} // namespace

std::string encode_marker_payload(const Json& payload) {
    const std::string text = payload.dump(-1, ' ', /*ensure_ascii=*/true);
    const std::string packed = deflate_best(text);
    // fromRawData only borrows the bytes of packed, which must stay alive until toBase64 has made
    // its own copy.
    const QByteArray base64 =
        QByteArray::fromRawData(packed.data(), static_cast<qsizetype>(packed.size())).toBase64();
    return COMPRESSED_PREFIX + base64.toStdString();
}

std::vector<std::string> split_into_chunks(const std::string& text) {
    std::vector<std::string> chunks;
    // A text of 2000 characters gives pieces of 950, 950 and 100; an empty one gives none.
    for (std::size_t at = 0; at < text.size(); at += MARKER_CHUNK_SIZE)
        chunks.push_back(text.substr(at, MARKER_CHUNK_SIZE));
    return chunks;
}

Json decode_marker_text(const std::string& text) {
    // Refused before any decoding work is spent on it.
    if (text.size() > MAX_RECORD_TEXT)
        throw MarkerDecodeError("the record is longer than " + std::to_string(MAX_RECORD_TEXT) +
                                " characters");
    const std::string_view prefix = COMPRESSED_PREFIX;
    if (text.starts_with(prefix)) {
        const QByteArray packed = base64_decode(std::string_view(text).substr(prefix.size()));
        return parse_json(inflate_stream(packed));
    }
    return parse_json(text.empty() ? std::string_view("{}") : std::string_view(text));
}

} // namespace storage
