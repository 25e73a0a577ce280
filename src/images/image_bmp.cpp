// BMP header check and decoder.
#include "images/image_bmp.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "images/image_bytes.h"  // le16, le32, side_fault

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

// The Windows headers: the first 40 bytes are the same in all three.
constexpr uint32_t BMP_INFO_HEADER = 40;
constexpr uint32_t BMP_V4_HEADER = 108;
constexpr uint32_t BMP_V5_HEADER = 124;
constexpr size_t BMP_WIDTH_AT = 18;         // i32
constexpr size_t BMP_HEIGHT_AT = 22;        // i32, negative for top-down rows
constexpr size_t BMP_BITS_AT = 28;          // u16
constexpr size_t BMP_COMPRESSION_AT = 30;   // u32
constexpr size_t BMP_COLOURS_USED_AT = 46;  // u32, palette entries; 0 for as many as the depth has
// Red, green and blue masks: right after a 40-byte header, inside the
// larger ones, which hold the alpha mask after them.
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
    int width;                     // 1..MAX_IMAGE_SIDE
    int height;                    // 1..MAX_IMAGE_SIDE
    bool top_down;                 // first row in the file is the top one
    unsigned bits;                 // 1, 4, 8, 16, 24 or 32 a pixel
    BitField fields[CHANNELS];     // 16, 24 and 32 bits; alpha only from bit fields
    size_t palette_at;             // first palette entry
    unsigned palette_entries;      // 1..256 for 1 to 8 bits, else 0
    size_t palette_entry_bytes;    // BMP_CORE_ENTRY or BMP_ENTRY
    size_t pixels_at;              // first byte of the first row
    size_t stride;                 // bytes a row, padded to 4
};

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
    case BI_RLE8:
    case BI_RLE4:
        return "RLE-compressed BMP";
    case BI_JPEG:
        return "BMP holding a JPEG picture";
    case BI_PNG:
        return "BMP holding a PNG picture";
    default:
        return "compressed BMP (method " + std::to_string(compression) + ")";
    }
}

// Reads and checks the headers. Returns why the file is refused, or "".
std::string read_layout(const unsigned char *data, size_t size, BmpLayout *layout)
{
    if (size == 0)
        return "empty file";
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return "not a BMP file";
    if (size < BMP_FILE_HEADER + 4)
        return "BMP file cut short";
    const uint32_t header = le32(data + BMP_HEADER_SIZE_AT);
    if (header != BMP_CORE_HEADER && header != BMP_INFO_HEADER && header != BMP_V4_HEADER &&
        header != BMP_V5_HEADER)
        return "BMP with a " + std::to_string(header) + "-byte header (only 12, 40, 108 and 124 are read)";
    if (size < BMP_FILE_HEADER + header)
        return "BMP file cut short";
    const bool core = header == BMP_CORE_HEADER;
    const int64_t width = core ? le16(data + BMP_CORE_WIDTH_AT) : int32_t(le32(data + BMP_WIDTH_AT));
    const int64_t signed_height = core ? le16(data + BMP_CORE_HEIGHT_AT) : int32_t(le32(data + BMP_HEIGHT_AT));
    const int64_t height = signed_height < 0 ? -signed_height : signed_height;
    if (std::string fault = side_fault(width, "wide"); !fault.empty())
        return fault;
    if (std::string fault = side_fault(height, "high"); !fault.empty())
        return fault;
    const unsigned bits = core ? le16(data + BMP_CORE_BITS_AT) : le16(data + BMP_BITS_AT);
    const bool bits_ok = bits == 1 || bits == 4 || bits == 8 || bits == 24 || (!core && (bits == 16 || bits == 32));
    if (!bits_ok)
        return std::to_string(bits) + "-bit BMP";
    const uint32_t compression = core ? BI_RGB : le32(data + BMP_COMPRESSION_AT);
    if (compression != BI_RGB && compression != BI_BITFIELDS)
        return compression_fault(compression);

    *layout = {};
    layout->width = int(width);
    layout->height = int(height);
    layout->top_down = signed_height < 0;
    layout->bits = bits;
    layout->palette_at = BMP_FILE_HEADER + header;
    layout->palette_entry_bytes = core ? BMP_CORE_ENTRY : BMP_ENTRY;
    if (compression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32)
            return "bit fields in a " + std::to_string(bits) + "-bit BMP";
        if (header == BMP_INFO_HEADER) {
            if (size < BMP_MASKS_AT + BMP_MASK_BYTES)
                return "BMP file cut short";
            layout->palette_at += BMP_MASK_BYTES;
        }
        const uint32_t masks[CHANNELS] = {le32(data + BMP_MASKS_AT), le32(data + BMP_MASKS_AT + 4),
                                          le32(data + BMP_MASKS_AT + 8),
                                          header == BMP_INFO_HEADER ? 0 : le32(data + BMP_ALPHA_MASK_AT)};
        if (!read_masks(masks, bits, layout))
            return "BMP bit fields other than up to 8 bits a colour";
    } else if (bits >= 16) {
        const uint32_t *plain = bits == 16 ? PLAIN_16_MASKS : PLAIN_32_MASKS;
        const uint32_t masks[CHANNELS] = {plain[RED], plain[GREEN], plain[BLUE], 0};
        read_masks(masks, bits, layout);
    }

    const uint64_t pixels_at = le32(data + BMP_PIXEL_OFFSET_AT);
    if (pixels_at < layout->palette_at)
        return "BMP pixels start inside its header";
    const uint64_t room = (pixels_at - layout->palette_at) / layout->palette_entry_bytes;
    const uint32_t colours_used = core ? 0 : le32(data + BMP_COLOURS_USED_AT);
    if (colours_used > BMP_MAX_COLOURS)
        return "BMP colour table of " + std::to_string(colours_used) + " entries, more than " +
               std::to_string(BMP_MAX_COLOURS);
    if (colours_used > room)
        return "BMP colour table overlaps its pixels";
    if (bits <= 8) {
        const uint32_t depth_colours = 1u << bits;
        if (colours_used > depth_colours)
            return "BMP palette of " + std::to_string(colours_used) + " colours for " + std::to_string(bits) +
                   "-bit pixels";
        // Writers that leave the count 0 may still write fewer entries
        // than the depth allows: as many as fit before the pixels.
        const uint64_t entries = colours_used != 0 ? colours_used : std::min<uint64_t>(depth_colours, room);
        if (entries == 0)
            return "BMP without its palette";
        layout->palette_entries = unsigned(entries);
    }
    layout->pixels_at = size_t(pixels_at);
    layout->stride = (size_t(width) * bits + 31) / 32 * 4;
    if (pixels_at > size || layout->stride * size_t(height) > size - pixels_at)
        return "BMP pixel data cut short";
    return "";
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

// Palette index `x` of a 1-, 4- or 8-bit row; the leftmost pixel is in the
// high bits of its byte.
unsigned palette_index(const unsigned char *row, int x, unsigned bits)
{
    const size_t bit = size_t(x) * bits;
    const unsigned shift = 8 - bits - unsigned(bit % 8);
    return row[bit / 8] >> shift & ((1u << bits) - 1);
}

const unsigned char *row_of(const unsigned char *data, const BmpLayout &layout, int y)
{
    const int file_row = layout.top_down ? y : layout.height - 1 - y;
    return data + layout.pixels_at + size_t(file_row) * layout.stride;
}

// Whether any pixel has a non-zero alpha; an alpha of all zeros is unused.
bool alpha_used(const unsigned char *data, const BmpLayout &layout)
{
    if (layout.bits <= 8 || layout.fields[ALPHA].max == 0)
        return false;
    for (int y = 0; y < layout.height; y++) {
        const unsigned char *row = row_of(data, layout, y);
        for (int x = 0; x < layout.width; x++)
            if (wide_pixel(row, x, layout.bits) >> layout.fields[ALPHA].shift & layout.fields[ALPHA].max)
                return true;
    }
    return false;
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
    const bool keyed = alpha_used(data, layout);
    const int mask = makecol(255, 0, 255);
    for (int y = 0; y < layout.height; y++) {
        const unsigned char *row = row_of(data, layout, y);
        for (int x = 0; x < layout.width; x++) {
            int colour;
            if (layout.bits <= 8) {
                const unsigned index = palette_index(row, x, layout.bits);
                if (index >= layout.palette_entries) {
                    destroy_bitmap(image);
                    *why = "colour index past the BMP palette";
                    return nullptr;
                }
                colour = palette[index];
            } else {
                const uint32_t pixel = wide_pixel(row, x, layout.bits);
                const BitField *f = layout.fields;
                colour = keyed && (pixel >> f[ALPHA].shift & f[ALPHA].max) == 0
                             ? mask
                             : makecol(channel(pixel, f[RED]), channel(pixel, f[GREEN]), channel(pixel, f[BLUE]));
            }
            putpixel(image, x, y, colour);
        }
    }
    return image;
}
