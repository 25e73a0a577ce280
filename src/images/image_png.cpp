// PNG header check and decoder.
#include "images/image_png.h"

#include <png.h>   // PNG decoder
#include <zlib.h>  // crc32, for the chunks checked here rather than by libpng

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "images/colour_key.h"   // alpha_channel_used, keyed_colour
#include "images/image_bytes.h"  // be16, be32, size_fault

namespace {

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t PNG_IHDR_LENGTH = 13;
constexpr uint32_t PNG_MAX_CHUNK = 0x7FFFFFFF;
constexpr size_t PNG_CHUNK_FRAME = 12;  // length, type, CRC
constexpr unsigned PNG_GREY = 0;
constexpr unsigned PNG_RGB = 2;
constexpr unsigned PNG_PALETTE = 3;
constexpr int RGBA = 4;            // bytes a pixel in the decoded picture
constexpr int RGBA_16 = 8;         // bytes a pixel in a 16-bit row from libpng
constexpr int PALETTE_SIZE = 256;  // entries a palette can have at most
// Bytes handed to libpng at a time. Even all zeros inflate at most about a
// thousandfold, so what is read past the last row stays small.
constexpr size_t PNG_FEED_BYTES = 4096;

// What a row from libpng holds, each pixel at its own column.
enum class RowLayout {
    INDEX,   // a palette index a byte
    RGBA8,   // 8-bit RGBA
    RGBA16,  // 16-bit big-endian RGBA: transparency is judged before reduction
};

// Where the progressive reader puts the picture. Lives on decode_png's
// stack; libpng's callbacks reach it through the progressive pointer.
struct PngPicture {
    unsigned char *pixels;  // width x height RGBA rows; calloc'd in the header callback, freed by decode_png
    int width;              // pixels, set by the header callback
    int height;             // pixels, set by the header callback
    bool interlaced;        // Adam7, set by the header callback
    int last_pass;          // 0, or 6 for an interlaced file
    RowLayout layout;       // set by the header callback
    unsigned char palette[PALETTE_SIZE][RGBA];  // RGBA of each entry, tRNS as alpha; INDEX only
    int palette_entries;    // entries the file's palette has; an index at or past it refuses the file
    bool complete;          // set when the last row of the last pass has come
};

// Valid PNG bit depths per colour type, as bit sets (bit n: depth n).
bool png_depth_ok(unsigned colour_type, unsigned depth)
{
    static const uint32_t depths[7] = {
        1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16,  // 0 grey
        0,
        1u << 8 | 1u << 16,                     // 2 RGB
        1u << 1 | 1u << 2 | 1u << 4 | 1u << 8,  // 3 palette
        1u << 8 | 1u << 16,                     // 4 grey + alpha
        0,
        1u << 8 | 1u << 16,  // 6 RGBA
    };
    return colour_type < 7 && depth < 32 && (depths[colour_type] >> depth & 1);
}

// Whether the chunk at `chunk` (its length field), whose frame the caller
// has bounded, matches its CRC.
bool png_crc_ok(const unsigned char *chunk)
{
    const uint32_t length = be32(chunk);
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk + 4, uInt(length) + 4);
    return crc == be32(chunk + 8 + length);
}

// What is wrong with a tRNS chunk of `length` bytes at `body`, given the
// header and the palette seen before it, or "". libpng would drop such a
// chunk and draw its see-through pixels opaque, or mask its values to the
// bit depth and make some other colour see-through.
std::string png_transparency_fault(const unsigned char *body, uint32_t length, unsigned colour_type, unsigned depth,
                                   uint32_t palette_entries)
{
    const unsigned sample_max = (1u << depth) - 1;
    const std::string out_of_range = "tRNS value out of range for " + std::to_string(depth) + "-bit samples";
    const unsigned samples = colour_type == PNG_GREY ? 1 : colour_type == PNG_RGB ? 3 : 0;
    switch (colour_type) {
    case PNG_GREY:
    case PNG_RGB:
        if (length != 2 * samples)
            return "tRNS of the wrong length";
        for (unsigned c = 0; c < samples; c++)
            if (be16(body + 2 * c) > sample_max)
                return out_of_range;
        return "";
    case PNG_PALETTE:
        if (palette_entries == 0)
            return "tRNS before PLTE";
        return length >= 1 && length <= palette_entries ? "" : "tRNS longer than the palette";
    default:
        return "tRNS in a picture with alpha";
    }
}

// What the chunks seen so far say, for judging the ones after them.
struct PngChain {
    unsigned depth;            // bits a sample, from IHDR
    unsigned colour_type;      // from IHDR
    bool image_data;           // an IDAT seen
    bool transparency;         // a tRNS seen
    uint32_t palette_entries;  // of the PLTE seen; 0 before one
};

// The signature and IHDR: the first chunk, its size, depth and methods.
std::string check_png_header(const unsigned char *data, size_t size, PngChain *chain)
{
    if (size == 0)
        return "empty file";
    if (memcmp(data, PNG_SIGNATURE, std::min(size, sizeof PNG_SIGNATURE)) != 0)
        return "not a PNG file";
    if (size < sizeof PNG_SIGNATURE + PNG_CHUNK_FRAME + PNG_IHDR_LENGTH)
        return "PNG file cut short";
    const unsigned char *ihdr = data + sizeof PNG_SIGNATURE;
    if (be32(ihdr) != PNG_IHDR_LENGTH || memcmp(ihdr + 4, "IHDR", 4) != 0)
        return "PNG does not start with its header chunk";
    if (std::string fault = size_fault(be32(ihdr + 8), be32(ihdr + 12)); !fault.empty())
        return fault;
    chain->depth = ihdr[16];
    chain->colour_type = ihdr[17];
    if (!png_depth_ok(chain->colour_type, chain->depth))
        return "PNG colour type " + std::to_string(chain->colour_type) + " with " + std::to_string(chain->depth) +
               "-bit samples";
    if (ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
        return "unknown PNG compression, filter or interlace method";
    return "";
}

// A PLTE chunk of `length` bytes.
std::string check_palette_chunk(uint32_t length, PngChain *chain)
{
    // libpng drops a tRNS read before the palette, whatever the colour type.
    if (chain->transparency)
        return "tRNS before PLTE";
    chain->palette_entries = length / 3;
    if (chain->colour_type == PNG_PALETTE && chain->palette_entries > 1u << chain->depth)
        return "PNG palette of " + std::to_string(chain->palette_entries) + " colours for " +
               std::to_string(chain->depth) + "-bit pixels";
    return "";
}

// A tRNS chunk at `chunk` (its length field), whose frame is in the file:
// an ancillary chunk, but the picture is not the same without it.
std::string check_transparency_chunk(const unsigned char *chunk, PngChain *chain)
{
    if (!png_crc_ok(chunk))
        return "damaged data (CRC)";
    if (chain->image_data)
        return "tRNS after the image data";
    if (chain->transparency)
        return "two tRNS chunks";
    if (std::string fault =
            png_transparency_fault(chunk + 8, be32(chunk), chain->colour_type, chain->depth, chain->palette_entries);
        !fault.empty())
        return fault;
    chain->transparency = true;
    return "";
}

// Every chunk from IHDR on, each inside the file, up to IEND.
std::string check_png_chunks(const unsigned char *data, size_t size, PngChain *chain)
{
    size_t pos = sizeof PNG_SIGNATURE;
    while (true) {
        if (size - pos < PNG_CHUNK_FRAME)
            return "PNG file cut short";
        const uint32_t length = be32(data + pos);
        if (length > PNG_MAX_CHUNK || length > size - pos - PNG_CHUNK_FRAME)
            return "PNG file cut short";
        const unsigned char *type = data + pos + 4;
        std::string fault;
        if (memcmp(type, "IDAT", 4) == 0)
            chain->image_data = true;
        if (memcmp(type, "PLTE", 4) == 0)
            fault = check_palette_chunk(length, chain);
        if (fault.empty() && memcmp(type, "tRNS", 4) == 0)
            fault = check_transparency_chunk(data + pos, chain);
        if (!fault.empty())
            return fault;
        pos += PNG_CHUNK_FRAME + length;
        if (memcmp(type, "IEND", 4) == 0)
            return chain->image_data ? "" : "PNG without image data";
    }
}

// libpng's reason for stopping, in a user's words.
std::string damage(png_const_charp message)
{
    const std::string text = message ? message : "";
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("out of memory") != std::string::npos)
        return "not enough memory";
    if (strstr(text.c_str(), "CRC"))
        return "damaged data (CRC)";
    return "damaged data (" + text + ")";
}

// Errors go back to read_png_rows' setjmp; the first reason is kept, ours
// (set before png_error) or libpng's.
[[noreturn]] void png_fail(png_structp png, png_const_charp message)
{
    std::string *why = static_cast<std::string *>(png_get_error_ptr(png));
    if (why->empty())
        *why = damage(message);
    png_longjmp(png, 1);
}

// Stops the reading with `reason` as the file's.
[[noreturn]] void refuse(png_structp png, const char *reason)
{
    *static_cast<std::string *>(png_get_error_ptr(png)) = reason;
    png_error(png, reason);
}

// Trouble in ancillary chunks (check_png has judged the ones the picture
// depends on), and data past the picture's rows: libpng drops it and goes on.
void png_ignore(png_structp, png_const_charp) {}

// Palette files come as one index a byte, looked up here so that an index
// past the palette refuses the file (libpng draws it black). Every other
// colour type becomes RGBA at its own depth, with tRNS as alpha and opaque
// filler where the file has none.
void png_header_ready(png_structp png, png_infop info)
{
    PngPicture *picture = static_cast<PngPicture *>(png_get_progressive_ptr(png));
    picture->width = int(png_get_image_width(png, info));
    picture->height = int(png_get_image_height(png, info));
    if (!size_fault(picture->width, picture->height).empty())
        refuse(png, "size out of range");
    const int depth = png_get_bit_depth(png, info);
    int pixel_bytes = RGBA;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int entries = 0;
        png_bytep alphas = nullptr;
        int alpha_entries = 0;
        if (!png_get_PLTE(png, info, &colours, &entries) || entries < 1 || entries > PALETTE_SIZE)
            refuse(png, "PNG without its palette");
        if (!png_get_tRNS(png, info, &alphas, &alpha_entries, nullptr))
            alpha_entries = 0;
        for (int i = 0; i < entries; i++) {
            unsigned char *entry = picture->palette[i];
            entry[0] = colours[i].red;
            entry[1] = colours[i].green;
            entry[2] = colours[i].blue;
            entry[3] = i < alpha_entries ? alphas[i] : 0xFF;
        }
        picture->palette_entries = entries;
        picture->layout = RowLayout::INDEX;
        png_set_packing(png);
        pixel_bytes = 1;
    } else {
        picture->layout = depth == 16 ? RowLayout::RGBA16 : RowLayout::RGBA8;
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
        pixel_bytes = depth == 16 ? RGBA_16 : RGBA;
    }
    picture->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    picture->last_pass = png_set_interlace_handling(png) - 1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(picture->width) * size_t(pixel_bytes))
        refuse(png, "unexpected PNG row layout");
    // Zeroed, though every pixel belongs to one pass that writes it.
    picture->pixels = static_cast<unsigned char *>(calloc(size_t(picture->height), size_t(picture->width) * RGBA));
    if (!picture->pixels)
        refuse(png, "not enough memory");
}

// A 16-bit sample rounded to 8 bits, as libpng's png_set_scale_16 does:
// 0xFF00 is 254, not 255, so a colour near the key stays a colour.
unsigned char scaled_16(const unsigned char *sample)
{
    return static_cast<unsigned char>((be16(sample) * 255u + 32767u) / 65535u);
}

// Puts the pixels of `row` that belong to `pass` (every pixel when the
// file is not interlaced) into the picture's row `y`.
void put_row(png_structp png, PngPicture *picture, const unsigned char *row, png_uint_32 y, int pass)
{
    const int first = picture->interlaced ? PNG_PASS_START_COL(pass) : 0;
    const int step = picture->interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
    unsigned char *out = picture->pixels + size_t(y) * size_t(picture->width) * RGBA;
    for (int x = first; x < picture->width; x += step) {
        unsigned char *pixel = out + size_t(x) * RGBA;
        switch (picture->layout) {
        case RowLayout::INDEX:
            if (row[x] >= picture->palette_entries)
                refuse(png, "colour index past the PNG palette");
            memcpy(pixel, picture->palette[row[x]], RGBA);
            break;
        case RowLayout::RGBA8:
            memcpy(pixel, row + size_t(x) * RGBA, RGBA);
            break;
        case RowLayout::RGBA16: {
            const unsigned char *sample = row + size_t(x) * RGBA_16;
            for (int c = 0; c < 3; c++)
                pixel[c] = scaled_16(sample + 2 * c);
            // Any alpha but 0 is drawn opaque, even 1 of 65535.
            pixel[3] = be16(sample + 6) != 0 ? 0xFF : 0;
            break;
        }
        }
    }
}

// libpng calls once for every row in every pass, down to the last row of
// the last pass; an interlaced pass also hands over copies of its rows for
// the rows below them, which are not its own.
void png_row_ready(png_structp png, png_bytep row, png_uint_32 y, int pass)
{
    PngPicture *picture = static_cast<PngPicture *>(png_get_progressive_ptr(png));
    if (y >= png_uint_32(picture->height))
        return;
    if (row && (!picture->interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass)))
        put_row(png, picture, row, y, pass);
    if (pass == picture->last_pass && y == png_uint_32(picture->height) - 1)
        picture->complete = true;
}

// Feeds the bytes to the progressive reader, never past the end of a
// chunk in one piece, until the picture is complete: whatever the file
// holds after the chunk with the last row, be it megabytes of compressed
// zeros, is never inflated. That chunk is then checked against its CRC
// here, as libpng would only check it at its end. False, with the reason
// in `why`, when libpng stops on damage, the file ends before the picture
// does or that chunk is damaged.
bool read_png_rows(png_structp png, png_infop info, const unsigned char *data, size_t size, PngPicture *picture,
                   size_t *fed, std::string *why)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_progressive_read_fn(png, picture, png_header_ready, png_row_ready, nullptr);
    // The chunk being fed: where it starts, and where it ends when whole.
    size_t chunk = 0, chunk_end = std::min(size, sizeof PNG_SIGNATURE);
    bool whole = false;
    while (*fed < size && !picture->complete) {
        if (*fed == chunk_end) {
            chunk = chunk_end;
            const size_t left = size - chunk;
            whole = left >= PNG_CHUNK_FRAME && be32(data + chunk) <= left - PNG_CHUNK_FRAME;
            chunk_end = whole ? chunk + PNG_CHUNK_FRAME + be32(data + chunk) : size;
        }
        size_t piece = std::min(PNG_FEED_BYTES, chunk_end - *fed);
        *fed += piece;
        png_process_data(png, info, const_cast<png_bytep>(data + *fed - piece), piece);
    }
    if (!picture->complete)
        *why = "damaged data (the picture ends early)";
    else if (!whole || !png_crc_ok(data + chunk))
        *why = "damaged data (CRC)";
    return why->empty();
}

// The RGBA pixels under the colour key: tRNS and alpha channels alike.
void put_keyed_pixels(BITMAP *image, const unsigned char *pixels)
{
    const int width = image->w;
    const bool alpha_used = alpha_channel_used(
        width, image->h, [&](int x, int y) { return pixels[(size_t(y) * size_t(width) + size_t(x)) * RGBA + 3]; });
    for (int y = 0; y < image->h; y++)
        for (int x = 0; x < image->w; x++, pixels += RGBA)
            putpixel(image, x, y, keyed_colour(alpha_used, pixels[3], pixels[0], pixels[1], pixels[2]));
}

}  // namespace

// Signature, IHDR first and sound, then an intact chain of chunks with
// image data up to IEND: a cut file never reaches the decoder. The palette
// and tRNS are judged here too, where libpng would let their faults pass.
std::string check_png(const unsigned char *data, size_t size)
{
    PngChain chain = {};
    std::string fault = check_png_header(data, size, &chain);
    return fault.empty() ? check_png_chunks(data, size, &chain) : fault;
}

// libpng in place of the PNG add-on, which leaks its bitmap whenever
// libpng stops on damaged data; its progressive reader, because the
// ordinary one inflates the rest of the stream after the last row.
BITMAP *decode_png(const unsigned char *data, size_t size, std::string *why, size_t *consumed)
{
    why->clear();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, why, png_fail, png_ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngPicture picture = {};
    size_t fed = 0;
    bool ok = info && read_png_rows(png, info, data, size, &picture, &fed, why);
    png_destroy_read_struct(&png, &info, nullptr);
    if (consumed)
        *consumed = fed;
    BITMAP *image = ok ? create_bitmap(picture.width, picture.height) : nullptr;
    if (image)
        put_keyed_pixels(image, picture.pixels);
    else if (why->empty())
        *why = "not enough memory";
    free(picture.pixels);
    return image;
}
