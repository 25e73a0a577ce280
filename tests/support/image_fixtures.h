// BMP and JPEG files written by the tests themselves: BMP byte by byte in
// each header, depth and layout the readers of the format know, JPEG with
// libjpeg's compress API in each frame type and colour space, and libjpeg's
// own decoding of a JPEG to check the program's against.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "png_fixtures.h"

namespace image_fixtures {

using png_fixtures::Picture;

// How a BMP is written.
struct BmpForm {
    int header = 40;               // info header bytes: 12 (OS/2), 40, 52, 56, 108 or 124
    int bits = 24;                 // 1, 4, 8, 16, 24 or 32
    bool bit_fields = false;       // compression 3 with `masks`, else uncompressed
    uint32_t masks[4] = {};        // red, green, blue, alpha; alpha only in a header of 56 bytes or more
    bool top_down = false;         // negative height
    bool count_colours = true;     // palette: write the colour count, else 0 (as many as the depth has)
    uint8_t fourth_byte = 0;       // plain 32-bit: the unused byte
    bool rle = false;              // 8 or 4 bits: compression 1 or 2, the rows run-length encoded
    std::string rle_stream;        // with rle: these bytes in place of the encoded rows
};

using test_bytes::put_le;

inline int mask_width(uint32_t mask)
{
    int width = 0;
    for (; mask; mask >>= 1)
        width += mask & 1;
    return width;
}

inline int mask_shift(uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask >> shift & 1))
        shift++;
    return shift;
}

// The channel masks a form's pixels use: its bit fields, or the plain ones.
inline std::vector<uint32_t> pixel_masks(const BmpForm &form)
{
    if (form.bit_fields)
        return {form.masks[0], form.masks[1], form.masks[2], form.masks[3]};
    if (form.bits == 16)
        return {0x7C00, 0x03E0, 0x001F, 0};
    return {0xFF0000, 0x00FF00, 0x0000FF, 0};
}

// Palette indices `from` to `from + count` of a row as one absolute RLE
// run (at least 3), padded to a whole 16-bit word.
inline std::string rle_absolute(const uint32_t *row, int from, int count, int bits)
{
    std::string run = {'\0', char(count)};
    for (int i = 0; i < count; i += 8 / bits)
        run += char(bits == 8 ? row[from + i] : row[from + i] << 4 | (i + 1 < count ? row[from + i + 1] : 0));
    if (run.size() % 2)
        run += '\0';
    return run;
}

// One row of palette indices as RLE: two or more equal neighbours as an
// encoded run, three or more others as an absolute run, at most 255 a run.
inline std::string rle_row(const uint32_t *row, int width, int bits)
{
    std::string out;
    for (int x = 0; x < width;) {
        int same = 1;
        while (x + same < width && same < 255 && row[x + same] == row[x])
            same++;
        if (same >= 2) {
            out += char(same);
            out += char(bits == 8 ? row[x] : row[x] << 4 | row[x]);
            x += same;
            continue;
        }
        // Up to the next pair of equal neighbours.
        int others = 1;
        while (x + others < width && others < 255 &&
               (x + others + 1 >= width || row[x + others] != row[x + others + 1]))
            others++;
        if (others >= 3) {
            out += rle_absolute(row, x, others, bits);
        } else {
            for (int i = 0; i < others; i++) {
                out += '\1';
                out += char(bits == 8 ? row[x + i] : row[x + i] << 4);
            }
        }
        x += others;
    }
    return out;
}

// The rows bottom-up as RLE: an end of line after each, an end of bitmap
// in place of the last one.
inline std::string rle_rows(const std::vector<uint32_t> &indices, int width, int height, int bits)
{
    std::string out;
    for (int y = height - 1; y >= 0; y--) {
        out += rle_row(&indices[size_t(y) * size_t(width)], width, bits);
        out += y > 0 ? std::string("\0\0", 2) : std::string("\0\1", 2);
    }
    return out;
}

// The picture as a BMP. Colours are cut to the width of their masks (the
// top bits kept); a palette holds each distinct colour once, in the order
// the pixels first show them, top row first.
inline std::string encode_bmp(const Picture &picture, const BmpForm &form)
{
    const bool core = form.header == 12;
    std::vector<uint32_t> palette;
    std::map<uint32_t, uint32_t> index;
    std::vector<uint32_t> indices;
    if (form.bits <= 8) {
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            const uint32_t rgb = uint32_t(picture.rgba[i]) << 16 | uint32_t(picture.rgba[i + 1]) << 8 |
                                 picture.rgba[i + 2];
            auto found = index.find(rgb);
            if (found == index.end()) {
                found = index.emplace(rgb, uint32_t(palette.size())).first;
                palette.push_back(rgb);
            }
            indices.push_back(found->second);
        }
        if (palette.size() > (1u << form.bits))
            throw std::runtime_error("too many colours for the palette");
    }
    const size_t entry = core ? 3 : 4;
    const size_t masks = form.bit_fields && form.header == 40 ? 12 : 0;
    const size_t palette_at = 14 + size_t(form.header) + masks;
    const size_t pixels_at = palette_at + palette.size() * entry;
    const size_t stride = (size_t(picture.width) * size_t(form.bits) + 31) / 32 * 4;
    const std::string stream = !form.rle                  ? ""
                               : !form.rle_stream.empty() ? form.rle_stream
                                                          : rle_rows(indices, picture.width, picture.height, form.bits);
    const size_t pixel_bytes = form.rle ? stream.size() : stride * size_t(picture.height);
    std::string b(pixels_at + pixel_bytes, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put_le(b, 2, uint32_t(b.size()), 4);
    put_le(b, 10, uint32_t(pixels_at), 4);
    put_le(b, 14, uint32_t(form.header), 4);
    if (core) {
        put_le(b, 18, uint32_t(picture.width), 2);
        put_le(b, 20, uint32_t(picture.height), 2);
        put_le(b, 22, 1, 2);
        put_le(b, 24, uint32_t(form.bits), 2);
    } else {
        put_le(b, 18, uint32_t(picture.width), 4);
        put_le(b, 22, uint32_t(form.top_down ? -picture.height : picture.height), 4);
        put_le(b, 26, 1, 2);
        put_le(b, 28, uint32_t(form.bits), 2);
        put_le(b, 30, form.bit_fields ? 3 : form.rle ? (form.bits == 8 ? 1 : 2) : 0, 4);
        put_le(b, 34, uint32_t(pixel_bytes), 4);
        if (form.count_colours)
            put_le(b, 46, uint32_t(palette.size()), 4);
        if (form.bit_fields)
            for (int c = 0; c < (form.header < 56 ? 3 : 4); c++)
                put_le(b, 54 + size_t(c) * 4, form.masks[c], 4);
    }
    for (size_t i = 0; i < palette.size(); i++) {
        b[palette_at + i * entry] = char(palette[i]);
        b[palette_at + i * entry + 1] = char(palette[i] >> 8);
        b[palette_at + i * entry + 2] = char(palette[i] >> 16);
    }
    if (form.rle) {
        b.replace(pixels_at, stream.size(), stream);
        return b;
    }
    const std::vector<uint32_t> channel_masks = pixel_masks(form);
    int widths[4], shifts[4];
    for (size_t c = 0; c < 4; c++) {
        widths[c] = mask_width(channel_masks[c]);
        shifts[c] = mask_shift(channel_masks[c]);
    }
    for (int y = 0; y < picture.height; y++) {
        const size_t row = pixels_at + size_t(form.top_down ? y : picture.height - 1 - y) * stride;
        for (int x = 0; x < picture.width; x++) {
            if (form.bits <= 8) {
                const uint32_t i = indices[size_t(y) * size_t(picture.width) + size_t(x)];
                const size_t bit = size_t(x) * size_t(form.bits);
                b[row + bit / 8] = char(uint8_t(b[row + bit / 8]) | i << (8 - form.bits - int(bit % 8)));
                continue;
            }
            const uint8_t *p = picture.at(x, y);
            uint32_t value = 0;
            for (int c = 0; c < 4; c++)
                if (widths[c])
                    value |= uint32_t(p[c] >> (8 - widths[c])) << shifts[c];
            if (form.bits == 32 && !form.bit_fields)
                value |= uint32_t(form.fourth_byte) << 24;
            put_le(b, row + size_t(x) * size_t(form.bits / 8), value, form.bits / 8);
        }
    }
    return b;
}

// How a JPEG is written.
struct JpegForm {
    J_COLOR_SPACE file_space = JCS_YCbCr;  // as stored: JCS_GRAYSCALE, JCS_YCbCr, JCS_RGB, JCS_CMYK or JCS_YCCK
    bool adobe_inverted = true;            // CMYK/YCCK: Adobe marker, inks stored inverted as Adobe writes them
    bool progressive = false;
    bool arithmetic = false;
    int quality = 90;    // 24 or less makes an extended (SOF1) frame
    int first_v = 0;     // the first component's vertical sampling, when not 0
    int restart_interval = 0;  // MCUs between restart markers, 0 for none
};

struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf escape;
};

[[noreturn]] inline void jpeg_fixture_fail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegFailure *>(cinfo->err)->escape, 1);
}

// libjpeg's notes ("tables too coarse for baseline") are what a test asks for.
inline void jpeg_fixture_quiet(j_common_ptr) {}

// The picture (its RGB) as a JPEG. CMYK is made from RGB the plain way:
// black = 255 - the largest channel, each ink the rest of its channel's lack.
inline std::string encode_jpeg(const Picture &picture, const JpegForm &form)
{
    const bool cmyk = form.file_space == JCS_CMYK || form.file_space == JCS_YCCK;
    const int channels = form.file_space == JCS_GRAYSCALE ? 1 : cmyk ? 4 : 3;
    std::vector<uint8_t> samples;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const uint8_t *p = &picture.rgba[i];
        if (channels == 1) {
            samples.push_back(p[0]);
        } else if (channels == 3) {
            samples.insert(samples.end(), p, p + 3);
        } else {
            const int k = 255 - std::max({p[0], p[1], p[2]});
            for (int c = 0; c < 4; c++) {
                const int ink = c == 3 ? k : (k == 255 ? 0 : (255 - p[c] - k) * 255 / (255 - k));
                samples.push_back(uint8_t(form.adobe_inverted ? 255 - ink : ink));
            }
        }
    }
    jpeg_compress_struct cinfo;
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fixture_fail;
    failure.manager.output_message = jpeg_fixture_quiet;
    unsigned char *out = nullptr;
    unsigned long out_size = 0;
    if (setjmp(failure.escape)) {
        jpeg_destroy_compress(&cinfo);
        free(out);
        throw std::runtime_error("JPEG not written");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = JDIMENSION(picture.width);
    cinfo.image_height = JDIMENSION(picture.height);
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, form.file_space);
    if (cmyk && !form.adobe_inverted)
        cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, form.quality, FALSE);
    if (form.first_v)
        cinfo.comp_info[0].v_samp_factor = form.first_v;
    cinfo.arith_code = form.arithmetic ? TRUE : FALSE;
    cinfo.restart_interval = static_cast<unsigned>(form.restart_interval);
    if (form.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t row_bytes = size_t(picture.width) * size_t(channels);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &samples[cinfo.next_scanline * row_bytes];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char *>(out), out_size);
    free(out);
    return bytes;
}

// libjpeg's own decoding of a JPEG: RGB for grey and colour, the stored
// four samples for CMYK and YCCK (`cmyk` and `adobe` then say so).
inline std::vector<uint8_t> decode_jpeg_reference(const std::string &bytes, bool *cmyk, bool *adobe)
{
    jpeg_decompress_struct cinfo;
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fixture_fail;
    if (setjmp(failure.escape)) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("JPEG not decoded");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    *cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    *adobe = cinfo.saw_Adobe_marker;
    cinfo.out_color_space = *cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t row_bytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
    std::vector<uint8_t> pixels(row_bytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pixels[cinfo.output_scanline * row_bytes];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// libjpeg's decoding of a JPEG as the program must show it: one 0xRRGGBB a
// pixel, row by row, with CMYK turned into RGB as docs/formats.md says.
inline std::vector<uint32_t> reference_rgb(const std::string &bytes)
{
    bool cmyk = false, adobe = false;
    const std::vector<uint8_t> samples = decode_jpeg_reference(bytes, &cmyk, &adobe);
    const size_t step = cmyk ? 4 : 3;
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i + step <= samples.size(); i += step) {
        // Adobe's files hold the inks inverted: 255 is no ink.
        const int black = !cmyk ? 0 : adobe ? 255 - samples[i + 3] : samples[i + 3];
        uint32_t rgb = 0;
        for (size_t c = 0; c < 3; c++) {
            const int ink = adobe ? 255 - samples[i + c] : samples[i + c];
            rgb = rgb << 8 | uint32_t(cmyk ? ((255 - ink) * (255 - black) + 127) / 255 : samples[i + c]);
        }
        pixels.push_back(rgb);
    }
    return pixels;
}

}  // namespace image_fixtures
