// PNG files written by the tests themselves, with libpng and zlib, in each
// colour type and depth a paint program may save: the pictures the
// decoder must key like the shipped RGB ones, and a file whose one zlib
// stream runs on for gigabytes after the picture's rows.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_fixtures {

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

inline std::string png_chunk(const char *type, const std::string &body)
{
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char(body.size() >> shift);
    chunk += std::string(type, 4) + body;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(chunk.data() + 4), uInt(chunk.size() - 4)));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char(crc >> shift);
    return chunk;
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
    for (int shift = 24; shift >= 0; shift -= 8)
        end += char(adler >> shift);
    stream += end;

    std::string header;
    for (uint32_t value : {uint32_t(picture.width), uint32_t(picture.height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char(value >> shift);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, not interlaced
    std::string file = std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header);
    for (size_t at = 0; at < stream.size(); at += chunk_bytes)
        file += png_chunk("IDAT", stream.substr(at, chunk_bytes));
    return file + png_chunk("IEND", "");
}

}  // namespace png_fixtures
