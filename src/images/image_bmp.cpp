// BMP header check and decoder.
#include "images/image_bmp.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "images/colour_key.h"   // alpha_channel_used, keyed_colour
#include "images/image_bytes.h"  // le16, le32, size_fault

namespace {

// The file header.
constexpr size_t BMP_FILE_HEADER = 14;
constexpr size_t BMP_PIXEL_OFFSET_AT = 10;  // u32: where the rows start
constexpr size_t BMP_HEADER_SIZE_AT = 14;   // u32: the info header's size, which names its variant

// The OS/2 core header.
constexpr uint32_t BMP_CORE_HEADER = 12;
constexpr size_t BMP_CORE_WIDTH_AT = 18;   // u16
constexpr size_t BMP_CORE_HEIGHT_AT = 20;  // u16, rows bottom-up
constexpr size_t BMP_CORE_BITS_AT = 24;    // u16
constexpr size_t BMP_CORE_ENTRY = 3;       // blue, green, red

// The Windows headers: the first 40 bytes are the same in all five.
constexpr uint32_t BMP_INFO_HEADER = 40;
constexpr uint32_t BMP_V2_HEADER = 52;  // the 40 bytes and the red, green and blue masks
constexpr uint32_t BMP_V3_HEADER = 56;  // and the alpha mask
constexpr uint32_t BMP_V4_HEADER = 108;
constexpr uint32_t BMP_V5_HEADER = 124;
constexpr size_t BMP_WIDTH_AT = 18;         // i32
constexpr size_t BMP_HEIGHT_AT = 22;        // i32, negative for top-down rows
constexpr size_t BMP_BITS_AT = 28;          // u16
constexpr size_t BMP_COMPRESSION_AT = 30;   // u32
constexpr size_t BMP_COLOURS_USED_AT = 46;  // u32, palette entries; 0 for as many as the depth has
// Red, green and blue masks: right after a 40-byte header, inside the
// larger ones; the alpha mask follows them in a 56-byte header or larger.
constexpr size_t BMP_MASKS_AT = 54;
constexpr size_t BMP_ALPHA_MASK_AT = 66;
constexpr size_t BMP_MASK_BYTES = 12;  // the three masks after a 40-byte header
constexpr size_t BMP_ENTRY = 4;        // blue, green, red, unused

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_JPEG = 4;
constexpr uint32_t BI_PNG = 5;

// An RLE stream is pairs of bytes: a count and a palette byte (a run), or
// a 0 and one of these escapes; any larger second byte starts an absolute
// run of that many indices, padded to a whole 16-bit word.
constexpr unsigned RLE_END_OF_LINE = 0;
constexpr unsigned RLE_END_OF_BITMAP = 1;
constexpr unsigned RLE_DELTA = 2;  // then dx and dy: move right and up

constexpr uint32_t BMP_MAX_COLOURS = 256;  // palette entries, or a table before true-colour pixels
constexpr int BMP_CHANNEL_BITS = 8;        // widest bit field read
// Channel masks of the plain 16-bit (5-5-5) and 24/32-bit pixels, read as
// little-endian numbers.
constexpr uint32_t PLAIN_16_MASKS[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t PLAIN_32_MASKS[3] = {0xFF0000, 0x00FF00, 0x0000FF};

enum Channel { RED, GREEN, BLUE, ALPHA, CHANNELS };

// Where a channel lies in a pixel read as a number.
struct BitField {
    unsigned shift;  // of the lowest bit
    uint32_t max;    // the field's largest value; 0 when the channel is absent
};

// What the headers say, once checked: enough to find every pixel.
struct BmpLayout {
    uint32_t header;               // info header bytes: 12, 40, 52, 56, 108 or 124
    int width;                     // 1..MAX_IMAGE_SIDE
    int height;                    // 1..MAX_IMAGE_SIDE
    bool top_down;                 // first row in the file is the top one
    unsigned bits;                 // 1, 4, 8, 16, 24 or 32 a pixel
    uint32_t compression;          // BI_RGB, BI_BITFIELDS, BI_RLE8 (8 bits) or BI_RLE4 (4 bits)
    BitField fields[CHANNELS];     // 16, 24 and 32 bits; alpha only from bit fields
    size_t palette_at;             // first palette entry
    unsigned palette_entries;      // 1..256 for 1 to 8 bits, else 0
    size_t palette_entry_bytes;    // BMP_CORE_ENTRY or BMP_ENTRY
    size_t pixels_at;              // first byte of the first row, or of the RLE stream
    size_t stride;                 // bytes a row, padded to 4 (RLE: of the rows it stands for)
};

bool is_rle(const BmpLayout &layout) { return layout.compression == BI_RLE8 || layout.compression == BI_RLE4; }

// The field of a mask with one run of at most 8 set bits, or false.
bool bit_field(uint32_t mask, BitField *field)
{
    *field = {0, 0};
    if (mask == 0)
        return true;
    unsigned shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    const uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0 || run >= 1u << BMP_CHANNEL_BITS)
        return false;
    *field = {shift, run};
    return true;
}

// Masks as the tools write them: red, green and blue present, each one run
// of at most 8 bits inside the pixel, none sharing a bit.
bool read_masks(const uint32_t masks[CHANNELS], unsigned bits, BmpLayout *layout)
{
    uint32_t seen = 0;
    for (int c = 0; c < CHANNELS; c++) {
        if (!bit_field(masks[c], &layout->fields[c]) || (c != ALPHA && masks[c] == 0) || (masks[c] & seen) ||
            (bits < 32 && masks[c] >> bits))
            return false;
        seen |= masks[c];
    }
    return true;
}

std::string compression_fault(uint32_t compression)
{
    switch (compression) {
    case BI_JPEG:
        return "BMP holding a JPEG picture";
    case BI_PNG:
        return "BMP holding a PNG picture";
    default:
        return "compressed BMP (method " + std::to_string(compression) + ")";
    }
}

bool header_known(uint32_t header)
{
    for (uint32_t known : {BMP_CORE_HEADER, BMP_INFO_HEADER, BMP_V2_HEADER, BMP_V3_HEADER, BMP_V4_HEADER,
                           BMP_V5_HEADER})
        if (header == known)
            return true;
    return false;
}

// The file header and the info header's size; why refused, or "".
std::string read_header_size(const unsigned char *data, size_t size, uint32_t *header)
{
    if (size == 0)
        return "empty file";
    // A lone "B" is a BMP cut after its first byte, as with the other formats.
    if (data[0] != 'B' || (size > 1 && data[1] != 'M'))
        return "not a BMP file";
    if (size < BMP_FILE_HEADER + 4)
        return "BMP file cut short";
    *header = le32(data + BMP_HEADER_SIZE_AT);
    if (!header_known(*header))
        return "BMP with a " + std::to_string(*header) +
               "-byte header (only 12, 40, 52, 56, 108 and 124 are read)";
    if (size < BMP_FILE_HEADER + *header)
        return "BMP file cut short";
    return "";
}

// Size, depth and compression, each checked against the others.
std::string read_picture_kind(const unsigned char *data, uint32_t header, BmpLayout *layout)
{
    const bool core = header == BMP_CORE_HEADER;
    const int64_t width = core ? le16(data + BMP_CORE_WIDTH_AT) : int32_t(le32(data + BMP_WIDTH_AT));
    const int64_t signed_height = core ? le16(data + BMP_CORE_HEIGHT_AT) : int32_t(le32(data + BMP_HEIGHT_AT));
    const int64_t height = signed_height < 0 ? -signed_height : signed_height;
    if (std::string fault = size_fault(width, height); !fault.empty())
        return fault;
    const unsigned bits = core ? le16(data + BMP_CORE_BITS_AT) : le16(data + BMP_BITS_AT);
    const bool bits_ok = bits == 1 || bits == 4 || bits == 8 || bits == 24 || (!core && (bits == 16 || bits == 32));
    if (!bits_ok)
        return std::to_string(bits) + "-bit BMP";
    const uint32_t compression = core ? BI_RGB : le32(data + BMP_COMPRESSION_AT);
    if (compression == BI_BITFIELDS && bits != 16 && bits != 32)
        return "bit fields in a " + std::to_string(bits) + "-bit BMP";
    if ((compression == BI_RLE8 && bits != 8) || (compression == BI_RLE4 && bits != 4))
        return std::string(compression == BI_RLE8 ? "RLE8" : "RLE4") + " compression for " +
               std::to_string(bits) + "-bit pixels";
    if (compression > BI_BITFIELDS)
        return compression_fault(compression);
    // The rows of an RLE stream run bottom-up; there is no other kind.
    if (signed_height < 0 && (compression == BI_RLE8 || compression == BI_RLE4))
        return "top-down RLE BMP";

    *layout = {};
    layout->header = header;
    layout->width = int(width);
    layout->height = int(height);
    layout->top_down = signed_height < 0;
    layout->bits = bits;
    layout->compression = compression;
    layout->palette_at = BMP_FILE_HEADER + header;
    layout->palette_entry_bytes = core ? BMP_CORE_ENTRY : BMP_ENTRY;
    return "";
}

// The channels of 16-, 24- and 32-bit pixels: the bit fields, or the plain ones.
std::string read_fields(const unsigned char *data, size_t size, BmpLayout *layout)
{
    if (layout->compression == BI_BITFIELDS) {
        if (layout->header == BMP_INFO_HEADER) {
            if (size < BMP_MASKS_AT + BMP_MASK_BYTES)
                return "BMP file cut short";
            layout->palette_at += BMP_MASK_BYTES;
        }
        const bool alpha = layout->header >= BMP_V3_HEADER;
        const uint32_t masks[CHANNELS] = {le32(data + BMP_MASKS_AT), le32(data + BMP_MASKS_AT + 4),
                                          le32(data + BMP_MASKS_AT + 8), alpha ? le32(data + BMP_ALPHA_MASK_AT) : 0};
        if (!read_masks(masks, layout->bits, layout))
            return "BMP bit fields other than up to 8 bits a colour";
    } else if (layout->bits >= 16) {
        const uint32_t *plain = layout->bits == 16 ? PLAIN_16_MASKS : PLAIN_32_MASKS;
        const uint32_t masks[CHANNELS] = {plain[RED], plain[GREEN], plain[BLUE], 0};
        read_masks(masks, layout->bits, layout);
    }
    return "";
}

// The colour table between the headers and the pixels, and where they start.
std::string read_palette(const unsigned char *data, BmpLayout *layout)
{
    const uint64_t pixels_at = le32(data + BMP_PIXEL_OFFSET_AT);
    if (pixels_at < layout->palette_at)
        return "BMP pixels start inside its header";
    const uint64_t room = (pixels_at - layout->palette_at) / layout->palette_entry_bytes;
    const uint32_t colours_used = layout->header == BMP_CORE_HEADER ? 0 : le32(data + BMP_COLOURS_USED_AT);
    if (colours_used > BMP_MAX_COLOURS)
        return "BMP colour table of " + std::to_string(colours_used) + " entries, more than " +
               std::to_string(BMP_MAX_COLOURS);
    if (colours_used > room)
        return "BMP colour table overlaps its pixels";
    if (layout->bits <= 8) {
        const uint32_t depth_colours = 1u << layout->bits;
        if (colours_used > depth_colours)
            return "BMP palette of " + std::to_string(colours_used) + " colours for " +
                   std::to_string(layout->bits) + "-bit pixels";
        // Writers that leave the count 0 may still write fewer entries
        // than the depth allows: as many as fit before the pixels.
        const uint64_t entries = colours_used != 0 ? colours_used : std::min<uint64_t>(depth_colours, room);
        if (entries == 0)
            return "BMP without its palette";
        layout->palette_entries = unsigned(entries);
    }
    layout->pixels_at = size_t(pixels_at);
    return "";
}

// Palette index `x` of a 1-, 4- or 8-bit row; the leftmost pixel is in the
// high bits of its byte.
unsigned palette_index(const unsigned char *row, int x, unsigned bits)
{
    const size_t bit = size_t(x) * bits;
    const unsigned shift = 8 - bits - unsigned(bit % 8);
    return row[bit / 8] >> shift & ((1u << bits) - 1);
}

// Where an RLE stream's pixels go: nowhere while it is checked, else
// into `image` in the palette's colours.
struct RleTarget {
    BITMAP *image;       // nullptr while checking
    const int *palette;  // palette_entries colours
};

// Index `i` of a run: from the absolute run's own bytes, or from the
// encoded run's one byte, whose nibbles alternate at 4 bits.
unsigned run_index(const unsigned char *source, bool absolute, unsigned i, unsigned bits)
{
    return palette_index(source, int(absolute ? i : i % (8 / bits)), bits);
}

// Pixels in a row with its padding. ImageMagick, GraphicsMagick and GIMP
// encode a row's padding too, so runs may reach that far.
int padded_row(const BmpLayout &layout) { return int(layout.stride * 8 / layout.bits); }

// Puts `count` pixels of a run from file position (x, y) on, but none in
// the row's padding; false for an index past the palette.
bool put_run(const RleTarget &target, const BmpLayout &layout, int x, int y, const unsigned char *source,
             bool absolute, unsigned count)
{
    if (!target.image)
        return true;
    for (unsigned i = 0; i < count && x + int(i) < layout.width; i++) {
        const unsigned index = run_index(source, absolute, i, layout.bits);
        if (index >= layout.palette_entries)
            return false;
        putpixel(target.image, x + int(i), layout.height - 1 - y, target.palette[index]);
    }
    return true;
}

// A run of `count` pixels may start at (x, y) only inside the picture and
// end by its padded row's end.
std::string run_fault(const BmpLayout &layout, int x, int y, unsigned count)
{
    if (y >= layout.height)
        return "damaged data (RLE run past the last row)";
    if (count > unsigned(padded_row(layout) - x))
        return "damaged data (RLE run past the end of a row)";
    return "";
}

// Walks an RLE stream to its end-of-bitmap code, every code checked
// before its pixels are put. Why refused, or "".
std::string walk_rle(const unsigned char *data, size_t size, const BmpLayout &layout, const RleTarget &target)
{
    const char *const index_fault = "colour index past the BMP palette";
    const unsigned per_byte = 8 / layout.bits;
    size_t at = layout.pixels_at;
    int x = 0, y = 0;  // y counts rows from the bottom, as the file does
    for (;;) {
        // A stream whose every row was ended lacks only its end code.
        if (size - at < 2)
            return y >= layout.height ? "" : "BMP pixel data cut short";
        const unsigned count = data[at], code = data[at + 1];
        at += 2;
        std::string fault;
        if (count > 0) {
            if (!(fault = run_fault(layout, x, y, count)).empty())
                return fault;
            if (!put_run(target, layout, x, y, &data[at - 1], false, count))
                return index_fault;
            x += int(count);
        } else if (code == RLE_END_OF_BITMAP) {
            return "";
        } else if (code == RLE_END_OF_LINE) {
            if (y >= layout.height)
                return "damaged data (RLE line past the last row)";
            x = 0;
            y++;
        } else if (code == RLE_DELTA) {
            if (size - at < 2)
                return "BMP pixel data cut short";
            const int dx = data[at], dy = data[at + 1];
            at += 2;
            if (dx > padded_row(layout) - x || dy >= layout.height - y)
                return "damaged data (RLE delta past the picture)";
            x += dx;
            y += dy;
        } else {
            // An absolute run of `code` indices, in whole 16-bit words.
            const size_t words = ((code + per_byte - 1) / per_byte + 1) / 2;
            if (size - at < words * 2)
                return "BMP pixel data cut short";
            if (!(fault = run_fault(layout, x, y, code)).empty())
                return fault;
            if (!put_run(target, layout, x, y, &data[at], true, code))
                return index_fault;
            x += int(code);
            at += words * 2;
        }
    }
}

// The pixels are all there: whole rows, or an RLE stream that holds
// together.
std::string check_pixels(const unsigned char *data, size_t size, BmpLayout *layout)
{
    if (layout->pixels_at > size)
        return "BMP pixel data cut short";
    layout->stride = (size_t(layout->width) * layout->bits + 31) / 32 * 4;
    if (is_rle(*layout))
        return walk_rle(data, size, *layout, RleTarget{nullptr, nullptr});
    if (layout->stride * size_t(layout->height) > size - layout->pixels_at)
        return "BMP pixel data cut short";
    return "";
}

// Reads and checks the headers and that the pixels are there. Returns why
// the file is refused, or "".
std::string read_layout(const unsigned char *data, size_t size, BmpLayout *layout)
{
    uint32_t header = 0;
    std::string fault = read_header_size(data, size, &header);
    if (fault.empty())
        fault = read_picture_kind(data, header, layout);
    if (fault.empty())
        fault = read_fields(data, size, layout);
    if (fault.empty())
        fault = read_palette(data, layout);
    if (fault.empty())
        fault = check_pixels(data, size, layout);
    return fault;
}

// A channel of `pixel` scaled to 0..255.
int channel(uint32_t pixel, const BitField &field)
{
    const uint32_t value = pixel >> field.shift & field.max;
    return int((value * 255 + field.max / 2) / field.max);
}

// Pixel `x` of a 16-, 24- or 32-bit row as a little-endian number.
uint32_t wide_pixel(const unsigned char *row, int x, unsigned bits)
{
    const unsigned char *p = row + size_t(x) * (bits / 8);
    switch (bits) {
    case 16:
        return le16(p);
    case 24:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default:
        return le32(p);
    }
}

const unsigned char *row_of(const unsigned char *data, const BmpLayout &layout, int y)
{
    const int file_row = layout.top_down ? y : layout.height - 1 - y;
    return data + layout.pixels_at + size_t(file_row) * layout.stride;
}

// The alpha of pixel (x, y); 0 where the pixels have no alpha field.
uint32_t alpha_of(const unsigned char *data, const BmpLayout &layout, int x, int y)
{
    const BitField &alpha = layout.fields[ALPHA];
    return wide_pixel(row_of(data, layout, y), x, layout.bits) >> alpha.shift & alpha.max;
}

// Only bit fields hold alpha.
bool alpha_used(const unsigned char *data, const BmpLayout &layout)
{
    if (layout.bits <= 8 || layout.fields[ALPHA].max == 0)
        return false;
    return alpha_channel_used(layout.width, layout.height,
                              [&](int x, int y) { return alpha_of(data, layout, x, y); });
}

// Puts every pixel of uncompressed rows into `image`. Why refused (an
// index past the palette), or "".
std::string put_rows(const unsigned char *data, const BmpLayout &layout, const int *palette, BITMAP *image)
{
    const bool keyed = alpha_used(data, layout);
    for (int y = 0; y < layout.height; y++) {
        const unsigned char *row = row_of(data, layout, y);
        for (int x = 0; x < layout.width; x++) {
            int colour;
            if (layout.bits <= 8) {
                const unsigned index = palette_index(row, x, layout.bits);
                if (index >= layout.palette_entries)
                    return "colour index past the BMP palette";
                colour = palette[index];
            } else {
                const uint32_t pixel = wide_pixel(row, x, layout.bits);
                const BitField *f = layout.fields;
                colour = keyed_colour(keyed, pixel >> f[ALPHA].shift & f[ALPHA].max, channel(pixel, f[RED]),
                                      channel(pixel, f[GREEN]), channel(pixel, f[BLUE]));
            }
            putpixel(image, x, y, colour);
        }
    }
    return "";
}

}  // namespace

std::string check_bmp(const unsigned char *data, size_t size)
{
    BmpLayout layout;
    return read_layout(data, size, &layout);
}

BITMAP *decode_bmp(const unsigned char *data, size_t size, std::string *why)
{
    BmpLayout layout;
    *why = read_layout(data, size, &layout);
    if (!why->empty())
        return nullptr;
    int palette[BMP_MAX_COLOURS];
    for (unsigned i = 0; i < layout.palette_entries; i++) {
        const unsigned char *entry = data + layout.palette_at + i * layout.palette_entry_bytes;
        palette[i] = makecol(entry[2], entry[1], entry[0]);
    }
    BITMAP *image = create_bitmap(layout.width, layout.height);
    if (!image) {
        *why = "not enough memory";
        return nullptr;
    }
    if (is_rle(layout)) {
        // What the stream skips (by a delta, or an early end of a line or
        // of the picture) is palette entry 0, as paint programs show it.
        clear_to_color(image, palette[0]);
        *why = walk_rle(data, size, layout, RleTarget{image, palette});
    } else {
        *why = put_rows(data, layout, palette, image);
    }
    if (!why->empty()) {
        destroy_bitmap(image);
        return nullptr;
    }
    return image;
}
