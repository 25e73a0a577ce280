// PNG files written by the tests themselves, with libpng and zlib, in each
// colour type and depth a paint program may save: the pictures the
// decoder must key like the shipped RGB ones, a file whose one zlib
// stream runs on for gigabytes after the picture's rows, and files put
// together chunk by chunk, sound or damaged in one place.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"

namespace png_fixtures {

using test_bytes::be;
using test_bytes::get_be;

// A picture as 8-bit RGBA, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes

    uint8_t *at(int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const uint8_t *at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// The colour type and depth a picture is written in.
enum class PngKind {
    RGB,           // alpha dropped
    RGBA,          // 8 bits a channel
    RGBA_16,       // 16 bits a channel: each 8-bit value v as v * 257
    GREY_ALPHA,    // the red channel as grey, 8 bits
    GREY_ALPHA_16, // the same at 16 bits
    PALETTE_TRNS,  // at most 256 distinct RGBA colours; tRNS holds their alpha
};

inline Picture read_png(const std::string &bytes)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error("not a PNG");
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
        throw std::runtime_error("PNG not decoded");
    return picture;
}

inline void read_bytes_from(png_structp png, png_bytep data, png_size_t size)
{
    auto *source = static_cast<std::pair<const std::string *, size_t> *>(png_get_io_ptr(png));
    if (size > source->first->size() - source->second)
        png_error(png, "read past the end");
    source->first->copy(reinterpret_cast<char *>(data), size, source->second);
    source->second += size;
}

// The picture as libpng's own transforms make 8-bit RGBA of any PNG, 16-bit
// samples rounded by png_set_scale_16: what the program's decoder must match.
inline Picture read_png_scaled(const std::string &bytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Picture picture;
    std::vector<png_bytep> rows;
    std::pair<const std::string *, size_t> source(&bytes, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("PNG not decoded");
    }
    png_set_read_fn(png, &source, read_bytes_from);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    picture.width = int(png_get_image_width(png, info));
    picture.height = int(png_get_image_height(png, info));
    picture.rgba.resize(size_t(picture.width) * size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; y++)
        rows.push_back(picture.at(0, y));
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

inline void append_bytes(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), size);
}

inline void no_flush(png_structp) {}

// The picture as a PNG file of `kind`, interlaced (Adam7) when asked.
inline std::string encode_png(const Picture &picture, PngKind kind, bool interlaced = false)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG not written");
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    const int colour = kind == PngKind::RGB ? PNG_COLOR_TYPE_RGB
                       : kind == PngKind::RGBA || kind == PngKind::RGBA_16 ? PNG_COLOR_TYPE_RGBA
                       : kind == PngKind::PALETTE_TRNS                     ? PNG_COLOR_TYPE_PALETTE
                                                                           : PNG_COLOR_TYPE_GRAY_ALPHA;
    const int depth = kind == PngKind::RGBA_16 || kind == PngKind::GREY_ALPHA_16 ? 16 : 8;
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), depth, colour,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);

    std::vector<std::vector<uint8_t>> rows(size_t(picture.height));
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    std::map<uint32_t, uint8_t> index;  // RGBA -> palette entry
    for (int y = 0; y < picture.height; y++) {
        std::vector<uint8_t> &row = rows[size_t(y)];
        for (int x = 0; x < picture.width; x++) {
            const uint8_t *p = picture.at(x, y);
            switch (kind) {
            case PngKind::RGB:
                row.insert(row.end(), p, p + 3);
                break;
            case PngKind::RGBA:
                row.insert(row.end(), p, p + 4);
                break;
            case PngKind::RGBA_16:
                for (int c = 0; c < 4; c++)
                    row.insert(row.end(), {p[c], p[c]});
                break;
            case PngKind::GREY_ALPHA:
                row.insert(row.end(), {p[0], p[3]});
                break;
            case PngKind::GREY_ALPHA_16:
                row.insert(row.end(), {p[0], p[0], p[3], p[3]});
                break;
            case PngKind::PALETTE_TRNS: {
                uint32_t key = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                auto found = index.find(key);
                if (found == index.end()) {
                    if (palette.size() == 256)
                        throw std::runtime_error("more than 256 colours for a palette");
                    found = index.emplace(key, uint8_t(palette.size())).first;
                    palette.push_back({p[0], p[1], p[2]});
                    alphas.push_back(p[3]);
                }
                row.push_back(found->second);
                break;
            }
            }
        }
    }
    if (kind == PngKind::PALETTE_TRNS) {
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    std::vector<png_bytep> pointers;
    for (std::vector<uint8_t> &row : rows)
        pointers.push_back(row.data());
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A whole chunk: its length, type, body and zlib's CRC of type and body.
inline std::string png_chunk(const char *type, const std::string &body)
{
    const std::string typed = std::string(type, 4) + body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size()));
    return be(uint32_t(body.size())) + typed + be(uint32_t(crc));
}

const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1A\n";

// The signature and the header chunk of a picture, not interlaced.
inline std::string png_start(int width, int height, int depth, int colour)
{
    const std::string header = be(uint32_t(width)) + be(uint32_t(height)) + std::string{char(depth), char(colour), 0, 0, 0};
    return std::string(PNG_SIGNATURE, 8) + png_chunk("IHDR", header);
}

// Big-endian 16-bit samples, as a 16-bit PNG row holds them.
inline std::string samples_16(std::initializer_list<unsigned> values)
{
    std::string bytes;
    for (unsigned value : values)
        bytes += {char(value >> 8), char(value)};
    return bytes;
}

// A PNG put together by hand: `rows` holds every row's bytes as the file
// stores them, without the filter byte (filter 0 goes before each row),
// `before_image` whole chunks that go between the header and the image
// data, which is split into `image_chunks` IDAT chunks. `level` is zlib's;
// `tail` zero bytes follow the rows in the stream, which the picture does
// not need.
inline std::string png_of_rows(int width, int height, int depth, int colour, const std::string &rows,
                               const std::string &before_image = "", int image_chunks = 1,
                               int level = Z_DEFAULT_COMPRESSION, size_t tail = 0)
{
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const size_t row_bytes = (size_t(width) * size_t(channels[colour]) * size_t(depth) + 7) / 8;
    if (rows.size() != row_bytes * size_t(height))
        throw std::runtime_error("rows do not fit the size");
    std::string filtered;
    for (int y = 0; y < height; y++)
        filtered += '\0' + rows.substr(size_t(y) * row_bytes, row_bytes);
    filtered += std::string(tail, '\0');
    uLongf packed_size = compressBound(uLong(filtered.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef *>(&packed[0]), &packed_size, reinterpret_cast<const Bytef *>(filtered.data()),
              uLong(filtered.size()), level);
    packed.resize(packed_size);
    std::string file = png_start(width, height, depth, colour) + before_image;
    const size_t part = (packed.size() + size_t(image_chunks) - 1) / size_t(image_chunks);
    for (size_t at = 0; at < packed.size(); at += part)
        file += png_chunk("IDAT", packed.substr(at, part));
    return file + png_chunk("IEND", "");
}

// Offset of the first (or last) chunk of `type` in a PNG file: of its
// length field.
inline size_t find_chunk(const std::string &file, const char *type, bool last = false)
{
    size_t found = std::string::npos;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t length = get_be(file, pos);
        if (file.compare(pos + 4, 4, type) == 0) {
            found = pos;
            if (!last)
                break;
        }
        pos += 12 + size_t(length);
    }
    if (found == std::string::npos)
        throw std::runtime_error(std::string("no ") + type + " chunk");
    return found;
}

inline size_t chunk_length(const std::string &file, size_t chunk)
{
    return get_be(file, chunk);
}

// The file with the first chunk of `type` replaced by `chunk` (a whole
// chunk, or nothing to remove it).
inline std::string with_chunk_replaced(const std::string &file, const char *type, const std::string &chunk)
{
    const size_t at = find_chunk(file, type);
    return file.substr(0, at) + chunk + file.substr(at + 12 + chunk_length(file, at));
}

// The file with its image data, the same bytes, in `parts` IDAT chunks.
inline std::string with_image_chunks(const std::string &file, int parts)
{
    const size_t first = find_chunk(file, "IDAT"), end = find_chunk(file, "IEND");
    std::string data;
    for (size_t at = first; at < end; at += 12 + chunk_length(file, at))
        if (file.compare(at + 4, 4, "IDAT") == 0)
            data += file.substr(at + 8, chunk_length(file, at));
    std::string chunks;
    const size_t part = (data.size() + size_t(parts) - 1) / size_t(parts);
    for (size_t at = 0; at < data.size(); at += part)
        chunks += png_chunk("IDAT", data.substr(at, part));
    return file.substr(0, first) + chunks + file.substr(end);
}

// An 8-bit RGB PNG of the picture whose single zlib stream holds the
// picture's rows (filter 0) and then `zeros` zero bytes, in image data
// chunks of `chunk_bytes`. Deflate packs zeros about a thousandfold, so 8
// GiB of them make about 8 MB of file; one block of a megabyte of zeros,
// which only refers back to earlier zeros, is written as often as needed.
inline std::string overlong_png(const Picture &picture, uint64_t zeros, size_t chunk_bytes = 1 << 20)
{
    constexpr size_t BLOCK = 1 << 20;  // zeros in the repeated block
    if (zeros % BLOCK != 0 || zeros < 2 * BLOCK)
        throw std::runtime_error("zeros must be whole megabytes, at least two");
    std::string rows;
    for (int y = 0; y < picture.height; y++) {
        rows += '\0';
        for (int x = 0; x < picture.width; x++)
            rows.append(reinterpret_cast<const char *>(picture.at(x, y)), 3);
    }
    z_stream z = {};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::string stream;
    auto deflate_some = [&](const std::string &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        z.avail_in = uInt(in.size());
        std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
        z.next_out = reinterpret_cast<Bytef *>(&out[0]);
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const std::string megabyte(BLOCK, '\0');
    stream += deflate_some(rows, Z_SYNC_FLUSH);
    stream += deflate_some(megabyte, Z_SYNC_FLUSH);  // fills the window with zeros
    const std::string block = deflate_some(megabyte, Z_SYNC_FLUSH);
    for (uint64_t done = 2 * BLOCK; done < zeros; done += BLOCK)
        stream += block;
    std::string end = deflate_some("", Z_FINISH);
    deflateEnd(&z);
    // The checksum zlib wrote covers what it saw; the stream holds more.
    uLong adler = adler32(0, reinterpret_cast<const Bytef *>(rows.data()), uInt(rows.size()));
    adler = adler32_combine(adler, (uLong(zeros % 65521) << 16) | 1, z_off_t(zeros));
    end.resize(end.size() - 4);
    stream += end + be(uint32_t(adler));

    std::string file = png_start(picture.width, picture.height, 8, 2);  // 8-bit RGB
    for (size_t at = 0; at < stream.size(); at += chunk_bytes)
        file += png_chunk("IDAT", stream.substr(at, chunk_bytes));
    return file + png_chunk("IEND", "");
}

}  // namespace png_fixtures
