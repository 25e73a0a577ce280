// The checked image loader: which headers are refused before a decoder
// sees them, what the accepted files of every kind decode to, the reason a
// refused file gives on standard error, and that the callers keep their
// message and status for it.
#include <allegro.h>
#include <gtest/gtest.h>
#include <jpgalleg.h>
#include <loadpng.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "files.h"
#include "images/image_file.h"
#include "app/shared.h"
#include "expect_fatal.h"
#include "platform/fatal.h"
#include "images/image_bmp.h"
#include "images/image_jpeg.h"
#include "images/image_png.h"
#include "editor/tile_map.h"
#include "image_fixtures.h"
#include "low_memory.h"
#include "png_fixtures.h"
#include "process_state.h"
#include "text/fonts.h"
#include "text_fixtures.h"
#include "widget_test_support.h"

#ifndef _WIN32
#include <sys/stat.h>  // chmod
#include <unistd.h>    // setuid
#endif

namespace {

using Bytes = std::string;
using image_fixtures::BmpForm;
using image_fixtures::encode_bmp;
using image_fixtures::encode_jpeg;
using image_fixtures::JpegForm;
using png_fixtures::png_chunk;
using png_fixtures::png_of_rows;
using png_fixtures::samples_16;
using test_bytes::get_le;
using test_bytes::put_be;
using test_bytes::put_le;
using test_files::read_required_file;
using test_files::write_file;
using text_fixtures::ScratchDir;
using fatal_test::expect_fatal;

const std::string IMAGES = std::string(GAME_DIR) + "/system/images/";
const std::string REGRESSIONS = std::string(SOURCE_DIR) + "/tests/fuzz/regressions/";
const std::string SEEDS = std::string(SOURCE_DIR) + "/tests/fuzz/corpus/";

// How a BMP of `header` bytes and `bits` a pixel is written: plain, or
// with bit fields of these masks, or run-length encoded.
BmpForm bmp_form(int header, int bits, bool top_down = false)
{
    BmpForm form;
    form.header = header;
    form.bits = bits;
    form.top_down = top_down;
    return form;
}

BmpForm bit_fields(int header, int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    BmpForm form = bmp_form(header, bits);
    form.bit_fields = true;
    form.masks[0] = red;
    form.masks[1] = green;
    form.masks[2] = blue;
    form.masks[3] = alpha;
    return form;
}

BmpForm rle_form(int header, int bits)
{
    BmpForm form = bmp_form(header, bits);
    form.rle = true;
    return form;
}

// An uncompressed bottom-up BMP with a 40-byte header; pixel (x, y) of the
// picture has blue x, green y, red 200 (and 255 in the fourth byte of a
// 32-bit file).
Bytes bmp(int w, int h, int bits)
{
    png_fixtures::Picture picture;
    picture.width = w;
    picture.height = h;
    picture.rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = picture.at(x, y);
            p[0] = 200;
            p[1] = uint8_t(y);
            p[2] = uint8_t(x);
            p[3] = 255;
        }
    BmpForm form = bmp_form(40, bits);
    form.fourth_byte = 0xFF;
    return encode_bmp(picture, form);
}

// Takes its bytes by value, so calls can be nested and a shared base file stays as it was for the
// next row. A 2-byte field needs its size given: patching the bits per pixel at 28 with the
// default 4 bytes would also wipe the compression at 30.
Bytes with_le(Bytes b, size_t at, uint32_t value, int size = 4)
{
    put_le(b, at, value, size);
    return b;
}

// The big-endian counterpart, with 4 bytes for PNG sizes and chunk lengths and 2 for JPEG sizes
// and segment lengths. A PNG chunk's CRC is not worked out again, so a patched header no longer
// matches its own.
Bytes with_be(Bytes b, size_t at, uint32_t value, int size = 4)
{
    put_be(b, at, value, size);
    return b;
}

Bytes with_byte(Bytes b, size_t at, unsigned char value)
{
    b[at] = char(value);
    return b;
}

Bytes cut(const Bytes &b, size_t size) { return b.substr(0, size); }

// `more` put into the bytes at `at`.
Bytes inserted(const Bytes &b, size_t at, const Bytes &more) { return b.substr(0, at) + more + b.substr(at); }

// A BMP with a 40-byte header and no bit fields, its colour table made
// `entries` long and counted: entries past the old ones black, the last
// ones cut, the pixels moved to follow the table.
Bytes with_colour_table(const Bytes &file, uint32_t entries)
{
    constexpr size_t TABLE_AT = 54;
    Bytes table = file.substr(TABLE_AT, get_le(file, 10) - TABLE_AT);
    table.resize(size_t(entries) * 4, '\0');
    const Bytes moved = file.substr(0, TABLE_AT) + table + file.substr(get_le(file, 10));
    return with_le(with_le(moved, 10, uint32_t(TABLE_AT + table.size())), 46, entries);
}

// The bytes in a block of exactly their size: a string keeps room after its
// end, where the sanitizer build would not see a read past the bytes.
std::unique_ptr<unsigned char[]> exact_copy(const Bytes &b)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[b.size()]);
    std::copy(b.begin(), b.end(), copy.get());
    return copy;
}

// The decoder of `format` on bytes its check has passed.
BITMAP *decode_as(ImageFormat format, const unsigned char *data, size_t size, std::string *why)
{
    switch (format) {
    case IMAGE_BMP:
        return decode_bmp(data, size, why);
    case IMAGE_PNG:
        return decode_png(data, size, why);
    case IMAGE_JPEG:
        return decode_jpeg(data, size, why);
    case IMAGE_FORMAT_COUNT:
        break;
    }
    throw std::logic_error("no decoder for this format");
}

// Offset of the first marker segment `marker` in a JPEG (of its 0xFF).
size_t jpeg_segment(const Bytes &b, unsigned char marker)
{
    // Starts behind the 2-byte start marker and steps from segment to segment. The length field
    // counts its own two bytes but not the marker's, so a length of 16 leads 18 bytes on. The
    // marker asked for must be there ahead of the first scan's data, because the loop ends on
    // nothing else.
    size_t pos = 2;
    while (static_cast<unsigned char>(b[pos + 1]) != marker)
        pos += 2 + (static_cast<unsigned char>(b[pos + 2]) << 8 | static_cast<unsigned char>(b[pos + 3]));
    return pos;
}

// Both refusals are 0 or less, which no decoded width can be, so a test for `width <= 0` is enough
// to tell a refusal row from a picture row.
constexpr int CHECK_REFUSES = 0;     // as the width: the header check says no
constexpr int DECODER_REFUSES = -1;  // the header is sound, the data is not

struct HeaderCase {
    std::string what;
    Bytes bytes;
    int width;  // expected decoded size, or one of the two refusals
    int height;
    std::string reason = "";  // the check's phrase, where a row pins it
};

// The smallest sound PNG of a colour type and bit depth: 3 x 2 pixels,
// all zero, with a palette as long as the depth allows when the type needs one.
Bytes minimal_png(int colour, int depth)
{
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const size_t row_bytes = (3 * size_t(channels[colour]) * size_t(depth) + 7) / 8;
    const Bytes palette = colour == 3 ? png_chunk("PLTE", Bytes(3 * (1 << depth), '\x40')) : "";
    return png_of_rows(3, 2, depth, colour, Bytes(2 * row_bytes, '\0'), palette);
}

// The chunk of `type` in `file` with its first data byte changed, so that
// its CRC no longer matches.
Bytes with_chunk_damaged(const Bytes &file, const char *type, bool last = false)
{
    // Skips the chunk's 4-byte length and 4-byte type to reach its first data byte. Flipping one
    // bit is sure to change that byte whatever it holds, which setting it to a fixed value would
    // not be.
    const size_t at = png_fixtures::find_chunk(file, type, last) + 8;
    return with_byte(file, at, static_cast<unsigned char>(file[at] ^ 0x01));
}

// An 8 x 8 interlaced palette picture whose only index past its 8-entry
// palette is at (3, 5), a pixel of the last pass.
Bytes interlaced_index_past_palette()
{
    png_fixtures::Picture picture;
    picture.width = picture.height = 8;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const uint8_t shade = x == 3 && y == 5 ? 250 : uint8_t((x + y) % 8 * 20);
            picture.rgba.insert(picture.rgba.end(), {shade, shade, 0, 255});
        }
    Bytes file = png_fixtures::encode_png(picture, png_fixtures::PngKind::PALETTE_TRNS, true);
    const size_t palette = png_fixtures::find_chunk(file, "PLTE");
    file = png_fixtures::with_chunk_replaced(file, "PLTE", png_chunk("PLTE", file.substr(palette + 8, 24)));
    return png_fixtures::with_chunk_replaced(file, "tRNS", "");
}

// A PLTE chunk of `entries` grey entries, a tRNS of `entries` zeros, and a
// grey picture's tRNS of one sample.
Bytes plte(int entries) { return png_chunk("PLTE", Bytes(3 * size_t(entries), '\x40')); }
Bytes trns(int entries) { return png_chunk("tRNS", Bytes(size_t(entries), '\0')); }
Bytes grey_trns(unsigned value) { return png_chunk("tRNS", samples_16({value})); }

// An 8 x 2 palette PNG at 4 bits holding indices 0 to 15, with `chunks`
// between its header and its image data.
Bytes indexed_png(const Bytes &chunks) { return png_of_rows(8, 2, 4, 3, "\x01\x23\x45\x67\x89\xAB\xCD\xEF", chunks); }

// The PNG with `chunk` right before its end chunk.
Bytes before_end(const Bytes &file, const Bytes &chunk)
{
    return inserted(file, png_fixtures::find_chunk(file, "IEND"), chunk);
}

// An 8 x 8 RGB PNG whose image data is stored, not deflated, in two
// chunks: a changed pixel byte still inflates, to a changed colour, and
// the zeros after the rows keep the stream's checksum out of reach, so
// only the chunk's CRC tells.
Bytes stored_in_two_chunks()
{
    Bytes pixels;
    for (int i = 0; i < 8 * 8 * 3; i++)
        pixels += char(i * 7);
    return png_of_rows(8, 8, 8, 2, pixels, "", 2, Z_NO_COMPRESSION, 16);
}

// A w x h opaque picture of at most `colours` distinct colours, none of
// them the key, each channel spread over its whole range.
png_fixtures::Picture test_picture(int w, int h, int colours)
{
    png_fixtures::Picture picture;
    picture.width = w;
    picture.height = h;
    for (int i = 0; i < w * h; i++) {
        // The colours repeat after `colours` pixels. Colour 1 is (97, 255 - 53, 151 / 2) = (97,
        // 202, 75). Halving keeps blue at 127 or less, so none of them can be the magenta key,
        // whose blue is 255.
        const int c = i % colours;
        picture.rgba.insert(picture.rgba.end(),
                            {uint8_t(c * 97 % 256), uint8_t(255 - c * 53 % 256), uint8_t(c * 151 % 256 / 2), 255});
    }
    return picture;
}

// The 6 x 4 picture of 256 colours as a JPEG written as `form` says.
Bytes jpeg_of(const JpegForm &form) { return encode_jpeg(test_picture(6, 4, 256), form); }

// The progressive JPEG with its last scan repeated `more` times.
Bytes with_more_scans(const Bytes &progressive, int more)
{
    const size_t last_scan = progressive.rfind("\xFF\xDA");
    const Bytes scan = progressive.substr(last_scan, progressive.size() - 2 - last_scan);
    Bytes file = progressive.substr(0, progressive.size() - 2);
    for (int i = 0; i < more; i++)
        file += scan;
    return file + "\xFF\xD9";
}

// Bytes written as hex pairs, blanks between them ignored: "00 02 05 01".
Bytes hex(const char *pairs)
{
    Bytes bytes;
    for (const char *p = pairs; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        bytes += char(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return bytes;
}

// Palette entry k of the RLE pictures below; none of them the key.
uint8_t rle_level(int k, int channel)
{
    return uint8_t(channel == 0 ? 20 + k * 15 : channel == 1 ? 240 - k * 9 : k * 40 % 256);
}

// A w x h RLE BMP (8 or 4 bits) whose pixels are `stream`, with a palette
// of `colours` entries, entry k coloured rle_level(k, ...).
Bytes rle_bmp(int bits, int w, int h, const Bytes &stream, int colours = 4)
{
    png_fixtures::Picture palette;
    palette.width = w;
    palette.height = h;
    // The writer numbers colours as the pixels first show them.
    for (int i = 0; i < w * h; i++) {
        const int k = i % colours;
        palette.rgba.insert(palette.rgba.end(), {rle_level(k, 0), rle_level(k, 1), rle_level(k, 2), 255});
    }
    BmpForm form = rle_form(40, bits);
    form.rle_stream = stream;
    return encode_bmp(palette, form);
}

// A w x h opaque picture of `colours` colours in bands as wide as 1, 2, 3
// and 7 pixels and the whole row, and a row of pairs and single pixels
// between runs: its RLE holds runs and absolute runs of every length.
png_fixtures::Picture banded_picture(int w, int h, int colours)
{
    png_fixtures::Picture picture;
    picture.width = w;
    picture.height = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            static const int bands[] = {1, 2, 3, 7, 1 << 20};
            const int c = (y % 6 == 5 ? (x % 5 < 2 ? x : 0) : x / bands[y % 6] + y) % colours;
            picture.rgba.insert(picture.rgba.end(),
                                {uint8_t(c * 97 % 256), uint8_t(255 - c), uint8_t(c * 29 % 256), 255});
        }
    return picture;
}

// Allegro's colour depth is global, and a failed ASSERT returns from the test in the middle.
// Reading the depth on construction and setting it back in the destructor keeps a 16-bit run from
// reaching later tests on either way out.
struct RestoreDepth {
    int depth = get_color_depth();
    ~RestoreDepth() { set_color_depth(depth); }
};

class ImageFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_png_file_type();
        jpgalleg_init();
    }
    // Where load writes its `format` file.
    std::string path(ImageFormat format) { return dir.file(std::string("picture") + image_format_extension(format)); }
    // Writes `bytes` as a file of `format` and loads it through the check.
    BITMAP *load(const Bytes &bytes, ImageFormat format)
    {
        write_file(path(format), bytes);
        return load_checked_image(path(format), format);
    }
    // Each row's bytes as a `format` file: the check and the decoder after
    // it on bytes with nothing after them, so that any read past them fails
    // the sanitizer build, then the whole load with its line on standard
    // error.
    void expect_header_cases(ImageFormat format, const std::vector<HeaderCase> &cases)
    {
        for (const HeaderCase &c : cases) {
            const std::unique_ptr<unsigned char[]> exact = exact_copy(c.bytes);
            const std::string fault = image_header_fault(exact.get(), c.bytes.size(), format);
            if (fault.empty()) {
                std::string why;
                BITMAP *decoded = decode_as(format, exact.get(), c.bytes.size(), &why);
                EXPECT_EQ(decoded != nullptr, c.width > 0) << c.what << ": " << why;
                if (decoded)
                    destroy_bitmap(decoded);
            }
            ::testing::internal::CaptureStderr();
            BITMAP *image = load(c.bytes, format);
            const std::string said = ::testing::internal::GetCapturedStderr();
            if (c.width <= 0) {
                EXPECT_EQ(!fault.empty(), c.width == CHECK_REFUSES) << c.what << ": " << fault;
                EXPECT_EQ(image, nullptr) << c.what;
                // One line naming the file and why: the check's reason, or the decoder's.
                const std::string line = "Cannot load the image " + path(format) + ": ";
                if (!c.reason.empty())
                    EXPECT_EQ(said, line + c.reason + ".\n") << c.what;
                else if (!fault.empty())
                    EXPECT_EQ(said, line + fault + ".\n") << c.what;
                else
                    EXPECT_TRUE(said.rfind(line, 0) == 0 && said.find('\n') == said.size() - 1)
                        << c.what << ": " << said;
            } else {
                EXPECT_EQ(fault, "") << c.what;
                EXPECT_EQ(said, "") << c.what;
                ASSERT_NE(image, nullptr) << c.what;
                EXPECT_EQ(image->w, c.width) << c.what;
                EXPECT_EQ(image->h, c.height) << c.what;
                EXPECT_EQ(bitmap_color_depth(image), get_color_depth()) << c.what;
            }
            if (image)
                destroy_bitmap(image);
        }
    }
    ScratchDir dir;
};

// A sound file of each format of the reader table, and the name a user
// knows the format by; a format added to the table needs one here.
struct FormatSample {
    Bytes bytes;
    const char *name;
};

FormatSample sample_of(ImageFormat format)
{
    switch (format) {
    case IMAGE_BMP:
        return {bmp(5, 3, 24), "BMP"};
    case IMAGE_PNG:
        return {read_required_file(IMAGES + "buttons/big_01_u.png"), "PNG"};
    case IMAGE_JPEG:
        return {read_required_file(IMAGES + "bg/generic_01.jpg"), "JPEG"};
    case IMAGE_FORMAT_COUNT:
        break;
    }
    throw std::logic_error("no sample of this format");
}

// Before a format's own fields, every check of the reader table refuses an
// empty file, bytes of no format it reads, and a file of each other
// format, naming that format.
TEST_F(ImageFile, HeadersAreCheckedBeforeDecoding)
{
    for (int f = 0; f < IMAGE_FORMAT_COUNT; f++) {
        const ImageFormat format = ImageFormat(f);
        const FormatSample asked = sample_of(format);
        SCOPED_TRACE(std::string("read as ") + asked.name);
        std::vector<HeaderCase> cases = {
            {"empty file", "", CHECK_REFUSES, 0, "empty file"},
            {"a GIF's first bytes", Bytes("GIF89a\x01\x00", 8), CHECK_REFUSES, 0, "not a PNG, JPEG or BMP file"},
        };
        for (int other = 0; other < IMAGE_FORMAT_COUNT; other++)
            if (other != f) {
                const FormatSample sample = sample_of(ImageFormat(other));
                cases.push_back({std::string(sample.name) + " file", sample.bytes, CHECK_REFUSES, 0,
                                 std::string("a ") + sample.name + " file, not a " + asked.name});
            }
        expect_header_cases(format, cases);
    }
}

// Every header of the BMP readers, each row sound or wrong in one place:
// its sizes, depths, compressions, bit fields, colour table, pixel offset
// and RLE stream, each refusal with its reason.
TEST_F(ImageFile, BmpHeadersAreCheckedBeforeDecoding)
{
    const Bytes bmp24 = bmp(5, 3, 24);
    const Bytes sheet = read_required_file(IMAGES + "fonts/standard.bmp");
    const png_fixtures::Picture colours = test_picture(6, 4, 256);
    const Bytes v5_24 = encode_bmp(colours, bmp_form(124, 24));
    const Bytes alpha_fields = encode_bmp(colours, bit_fields(124, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000));
    const Bytes fields_565 = encode_bmp(colours, bit_fields(40, 16, 0xF800, 0x07E0, 0x001F, 0));
    const Bytes indexed_bmp = encode_bmp(test_picture(6, 4, 16), bmp_form(40, 4));
    expect_header_cases(IMAGE_BMP, {
        {"BMP 124-byte header, 24-bit", v5_24, 6, 4},
        {"BMP 124-byte header, 32-bit with alpha bit fields", alpha_fields, 6, 4},
        {"BMP 124-byte header, RLE8", encode_bmp(colours, rle_form(124, 8)), 6, 4},
        {"BMP 124-byte header, embedded JPEG", with_le(v5_24, 30, 4), CHECK_REFUSES, 0, "BMP holding a JPEG picture"},
        {"BMP 124-byte header, embedded PNG", with_le(v5_24, 30, 5), CHECK_REFUSES, 0, "BMP holding a PNG picture"},
        {"BMP 124-byte header, bit fields at 24 bits", with_le(v5_24, 30, 3), CHECK_REFUSES, 0,
         "bit fields in a 24-bit BMP"},
        {"BMP 124-byte header, 10-bit red field",
         with_le(alpha_fields, 54, 0x3FF00000), CHECK_REFUSES, 0,
         "BMP bit fields other than up to 8 bits a colour"},
        {"BMP 124-byte header, red and green fields overlapping",
         with_le(alpha_fields, 54, 0xFFFF00), CHECK_REFUSES, 0,
         "BMP bit fields other than up to 8 bits a colour"},
        {"BMP 64-byte OS/2 2.x header", with_le(v5_24, 14, 64), CHECK_REFUSES, 0,
         "BMP with a 64-byte header (only 12, 40, 52, 56, 108 and 124 are read)"},
        {"BMP 56-byte header cut in its alpha mask", cut(with_le(alpha_fields, 14, 56), 68),
         CHECK_REFUSES, 0, "BMP file cut short"},
        {"BMP 2-bit", with_le(indexed_bmp, 28, 2, 2), CHECK_REFUSES, 0, "2-bit BMP"},
        {"BMP 4-bit with 17 colours counted", with_le(indexed_bmp, 46, 17), CHECK_REFUSES, 0,
         "BMP colour table overlaps its pixels"},
        {"BMP 4-bit, an index past its 15 colours", with_colour_table(indexed_bmp, 15), DECODER_REFUSES, 0,
         "colour index past the BMP palette"},
        {"BMP height above the limit, top-down", with_le(bmp(5, 3, 24), 22, uint32_t(-4097)),
         CHECK_REFUSES, 0, "4097 pixels high, more than 4096"},
        {"BMP height -2147483648", with_le(bmp(5, 3, 24), 22, 0x80000000), CHECK_REFUSES, 0,
         "2147483648 pixels high, more than 4096"},
        {"BMP of one byte, B, as a pointer cut short", "B", CHECK_REFUSES, 0, "BMP file cut short"},
        {"BMP cut in its header size", cut(bmp24, 17), CHECK_REFUSES, 0, "BMP file cut short"},
        {"BMP OS/2 header cut in its bit count", cut(encode_bmp(colours, bmp_form(12, 24)), 25), CHECK_REFUSES, 0,
         "BMP file cut short"},
        {"BMP 40-byte header cut in the bit fields after it",
         cut(fields_565, 63), CHECK_REFUSES, 0, "BMP file cut short"},
        {"BMP red field with a gap", with_le(alpha_fields, 54, 0x00BF0000), CHECK_REFUSES, 0,
         "BMP bit fields other than up to 8 bits a colour"},
        {"BMP alpha field with a gap", with_le(alpha_fields, 66, 0xF7000000), CHECK_REFUSES, 0,
         "BMP bit fields other than up to 8 bits a colour"},
        {"BMP 16-bit green field with a gap", with_le(fields_565, 58, 0x06E0),
         CHECK_REFUSES, 0, "BMP bit fields other than up to 8 bits a colour"},
        {"BMP 24-bit", bmp24, 5, 3},
        {"BMP 32-bit", bmp(3, 4, 32), 3, 4},
        {"BMP shipped sheet", sheet, 136, 152},
        {"BMP colour table before the pixels", with_colour_table(bmp24, 2), 5, 3},
        {"BMP header cut", cut(bmp24, 53), CHECK_REFUSES, 0},
        {"BMP pixels cut", cut(bmp24, bmp24.size() - 1), CHECK_REFUSES, 0},
        {"BMP first half of a sheet", cut(sheet, sheet.size() / 2), CHECK_REFUSES, 0},
        {"BMP wrong magic", with_byte(bmp24, 1, 'A'), CHECK_REFUSES, 0},
        {"BMP zero width", with_le(bmp24, 18, 0), CHECK_REFUSES, 0},
        {"BMP zero height", with_le(bmp24, 22, 0), CHECK_REFUSES, 0},
        {"BMP top-down", with_le(bmp24, 22, uint32_t(-3)), 5, 3},
        {"BMP width above the limit", with_le(bmp24, 18, 4097), CHECK_REFUSES, 0, "4097 pixels wide, more than 4096"},
        {"BMP 100000 square", read_required_file(REGRESSIONS + "image_bmp/huge_size.bmp"), CHECK_REFUSES, 0},
        {"BMP RLE8 delta 200 rows up in a 2-row picture (reproducer)",
         read_required_file(REGRESSIONS + "image_bmp/rle8.bmp"), CHECK_REFUSES, 0,
         "damaged data (RLE delta past the picture)"},
        {"BMP 24-bit marked RLE8", with_le(bmp24, 30, 1), CHECK_REFUSES, 0, "RLE8 compression for 24-bit pixels"},
        {"BMP 24-bit marked RLE4", with_le(bmp24, 30, 2), CHECK_REFUSES, 0, "RLE4 compression for 24-bit pixels"},
        {"BMP 4-bit marked RLE8", rle_bmp(8, 5, 3, hex("00 01")).replace(28, 1, 1, '\x04'), CHECK_REFUSES,
         0, "RLE8 compression for 4-bit pixels"},
        {"BMP RLE8 top-down", with_le(rle_bmp(8, 5, 3, hex("00 01")), 22, uint32_t(-3)), CHECK_REFUSES, 0,
         "top-down RLE BMP"},
        // 5 x 3 RLE pictures of 4 colours, each stream wrong in one place.
        // A row of 5 is 8 pixels with its padding, at 8 bits and at 4.
        {"BMP RLE8 run past the end of a padded row", rle_bmp(8, 5, 3, hex("09 01 00 01")), CHECK_REFUSES,
         0, "damaged data (RLE run past the end of a row)"},
        {"BMP RLE8 second run past the end of a padded row", rle_bmp(8, 5, 3, hex("03 01 06 02 00 01")),
         CHECK_REFUSES, 0, "damaged data (RLE run past the end of a row)"},
        {"BMP RLE8 run after a delta to the end of a padded row",
         rle_bmp(8, 5, 3, hex("00 02 08 00 01 01 00 01")), CHECK_REFUSES, 0,
         "damaged data (RLE run past the end of a row)"},
        {"BMP RLE4 absolute run past the end of a padded row",
         rle_bmp(4, 5, 3, hex("00 09 12 31 23 12 30 00 00 01")), CHECK_REFUSES, 0,
         "damaged data (RLE run past the end of a row)"},
        {"BMP RLE8 run past the last row", rle_bmp(8, 5, 3, hex("00 00 00 00 00 00 01 01 00 01")),
         CHECK_REFUSES, 0, "damaged data (RLE run past the last row)"},
        {"BMP RLE8 absolute run past the last row",
         rle_bmp(8, 5, 3, hex("00 00 00 00 00 00 00 03 01 02 03 00 00 01")), CHECK_REFUSES, 0,
         "damaged data (RLE run past the last row)"},
        {"BMP RLE8 end of line past the last row", rle_bmp(8, 5, 3, hex("00 00 00 00 00 00 00 00 00 01")),
         CHECK_REFUSES, 0, "damaged data (RLE line past the last row)"},
        {"BMP RLE8 delta past the padded row's end", rle_bmp(8, 5, 3, hex("02 01 00 02 07 00 00 01")),
         CHECK_REFUSES, 0, "damaged data (RLE delta past the picture)"},
        {"BMP RLE8 delta past the top row", rle_bmp(8, 5, 3, hex("00 02 00 03 00 01")), CHECK_REFUSES, 0,
         "damaged data (RLE delta past the picture)"},
        {"BMP RLE4 delta past the top row after a line", rle_bmp(4, 5, 3, hex("00 00 00 02 01 02 00 01")),
         CHECK_REFUSES, 0, "damaged data (RLE delta past the picture)"},
        {"BMP RLE8 cut before its end of bitmap", rle_bmp(8, 5, 3, hex("05 01 00 00")), CHECK_REFUSES, 0,
         "BMP pixel data cut short"},
        {"BMP RLE8 cut in a code", rle_bmp(8, 5, 3, hex("05 01 00")), CHECK_REFUSES, 0, "BMP pixel data cut short"},
        {"BMP RLE8 cut in a delta", rle_bmp(8, 5, 3, hex("00 02 01")), CHECK_REFUSES, 0, "BMP pixel data cut short"},
        {"BMP RLE8 cut in an absolute run", rle_bmp(8, 5, 3, hex("00 05 01 02 03")), CHECK_REFUSES, 0,
         "BMP pixel data cut short"},
        {"BMP RLE8 absolute run without its pad byte", rle_bmp(8, 5, 3, hex("00 03 01 02 03")),
         CHECK_REFUSES, 0, "BMP pixel data cut short"},
        {"BMP RLE4 absolute run without its pad byte", rle_bmp(4, 5, 3, hex("00 05 12 31 20")),
         CHECK_REFUSES, 0, "BMP pixel data cut short"},
        {"BMP RLE8 without a stream", cut(rle_bmp(8, 5, 3, hex("00 01")), 54 + 16), CHECK_REFUSES, 0,
         "BMP pixel data cut short"},
        {"BMP RLE8 stream past the end of the file",
         with_le(rle_bmp(8, 5, 3, hex("00 01")), 10, 54 + 16 + 3), CHECK_REFUSES, 0, "BMP pixel data cut short"},
        {"BMP RLE8 run of an index past the palette", rle_bmp(8, 5, 3, hex("02 01 03 04 00 01")),
         DECODER_REFUSES, 0, "colour index past the BMP palette"},
        {"BMP RLE8 absolute run with an index past the palette",
         rle_bmp(8, 5, 3, hex("00 03 01 02 09 00 00 01")), DECODER_REFUSES, 0, "colour index past the BMP palette"},
        {"BMP RLE4 run whose low nibble is past the palette", rle_bmp(4, 5, 3, hex("03 17 00 01")),
         DECODER_REFUSES, 0, "colour index past the BMP palette"},
        {"BMP RLE4 absolute run with an index past the palette",
         rle_bmp(4, 5, 3, hex("00 03 12 f0 00 01")), DECODER_REFUSES, 0, "colour index past the BMP palette"},
        {"BMP bit fields whose masks are its pixels", with_le(bmp(3, 4, 32), 30, 3), CHECK_REFUSES, 0,
         "BMP bit fields other than up to 8 bits a colour"},
        {"BMP 8-bit without room for a palette", with_le(bmp24, 28, 8, 2), CHECK_REFUSES, 0,
         "BMP without its palette"},
        {"BMP 24-bit marked 16-bit", with_le(bmp24, 28, 16, 2), 5, 3},
        {"BMP 40-byte header marked OS/2", with_le(bmp24, 14, 12), CHECK_REFUSES, 0, "0 pixels high"},
        {"BMP 40-byte header marked 124 bytes", with_le(bmp24, 14, 124), CHECK_REFUSES, 0, "BMP file cut short"},
        {"BMP pixel offset 0x7FFFFFFF", with_le(sheet, 10, 0x7FFFFFFF), CHECK_REFUSES, 0},
        {"BMP pixel offset inside the header", with_le(bmp24, 10, 20), CHECK_REFUSES, 0},
        {"BMP colour count too large", with_le(bmp24, 46, 100000), CHECK_REFUSES, 0},
        {"BMP full 256-colour table before the pixels", with_colour_table(bmp24, 256), 5, 3},
        {"BMP pixel offset 53, inside the header", with_le(bmp24, 10, 53), CHECK_REFUSES, 0},
    });
}

// Every chunk the PNG check reads, each row sound or wrong in one place:
// the header's fields, the chunk order and lengths, CRCs, palette and
// transparency, and files cut anywhere.
TEST_F(ImageFile, PngHeadersAreCheckedBeforeDecoding)
{
    const Bytes png = read_required_file(IMAGES + "buttons/big_01_u.png");
    const size_t idat = png.find("IDAT") - 4;
    const Bytes two_chunks = stored_in_two_chunks();
    const size_t last_idat = png_fixtures::find_chunk(two_chunks, "IDAT", true);
    const size_t last_idat_crc = last_idat + 8 + png_fixtures::chunk_length(two_chunks, last_idat);
    Bytes rgb_rows;
    for (int i = 0; i < 6; i++)
        rgb_rows += "\x10\x20\x30";
    const Bytes rgb_key = png_chunk("tRNS", samples_16({255, 0, 255}));
    const Bytes text = png_chunk("tEXt", Bytes("Comment\0made here", 17));
    const Bytes gamma = png_chunk("gAMA", samples_16({0, 45455}).substr(0, 4));
    expect_header_cases(IMAGE_PNG, {
        {"PNG colour type 1 at depth 0", with_byte(with_byte(png, 25, 1), 24, 0), CHECK_REFUSES, 0,
         "PNG colour type 1 with 0-bit samples"},
        {"PNG RGB tRNS of magenta", png_of_rows(3, 2, 8, 2, rgb_rows, rgb_key), 3, 2},
        {"PNG RGB tRNS of white",
         png_of_rows(3, 2, 8, 2, rgb_rows, png_chunk("tRNS", samples_16({255, 255, 255}))), 3, 2},
        {"PNG RGB tRNS of 0x100 in its last sample",
         png_of_rows(3, 2, 8, 2, rgb_rows, png_chunk("tRNS", samples_16({255, 255, 256}))), CHECK_REFUSES, 0,
         "tRNS value out of range for 8-bit samples"},
        {"PNG RGB with tRNS before its suggested PLTE",
         png_of_rows(3, 2, 8, 2, rgb_rows, rgb_key + plte(4)), CHECK_REFUSES, 0, "tRNS before PLTE"},
        {"PNG RGB with tRNS after its suggested PLTE", png_of_rows(3, 2, 8, 2, rgb_rows, plte(4) + rgb_key), 3, 2},
        {"PNG cut in its header's height", cut(png, 22), CHECK_REFUSES, 0, "PNG file cut short"},
        {"PNG cut in its end chunk's length", cut(png, png.size() - 10), CHECK_REFUSES, 0, "PNG file cut short"},
        {"PNG cut in its last image data", cut(two_chunks, last_idat + 10), CHECK_REFUSES, 0, "PNG file cut short"},
        {"PNG cut before its last image data chunk's CRC", cut(two_chunks, last_idat_crc), CHECK_REFUSES,
         0, "PNG file cut short"},
        {"PNG cut in its last image data chunk's CRC", cut(two_chunks, last_idat_crc + 2), CHECK_REFUSES,
         0, "PNG file cut short"},
        {"PNG shipped button", png, 256, 34},
        {"PNG grey", read_required_file(SEEDS + "image_png/small_grey.png"), 6, 6},
        {"PNG interlaced", read_required_file(SEEDS + "image_png/interlaced.png"), 1, 1},
        {"PNG header cut", cut(png, 30), CHECK_REFUSES, 0},
        {"PNG cut in its image data", cut(png, idat + 20), CHECK_REFUSES, 0},
        {"PNG without its end chunk", cut(png, png.size() - 12), CHECK_REFUSES, 0},
        {"PNG wrong signature", with_byte(png, 1, 'p'), CHECK_REFUSES, 0},
        {"PNG first chunk not the header", with_byte(png, 12, 'X'), CHECK_REFUSES, 0},
        {"PNG zero width", with_be(png, 16, 0), CHECK_REFUSES, 0},
        {"PNG zero height", with_be(png, 20, 0), CHECK_REFUSES, 0},
        {"PNG height above the limit", with_be(png, 20, MAX_IMAGE_SIDE + 1), CHECK_REFUSES, 0},
        {"PNG 100000 square (reproducer)", read_required_file(REGRESSIONS + "image_png/huge_size.png"), CHECK_REFUSES,
         0},
        {"PNG RGB at 4 bits", with_byte(png, 24, 4), CHECK_REFUSES, 0},
        {"PNG colour type 5", with_byte(png, 25, 5), CHECK_REFUSES, 0},
        {"PNG interlace method 2", with_byte(png, 28, 2), CHECK_REFUSES, 0},
        {"PNG chunk length past the end", with_be(png, idat, 0x7FFFFFF0), CHECK_REFUSES, 0},
        {"PNG image data damaged", with_byte(png, idat + 10, 0x55), DECODER_REFUSES, 0},
        {"PNG header fails its checksum (leaked in the add-on)",
         read_required_file(REGRESSIONS + "image_png/addon_leak.png"), DECODER_REFUSES, 0},
        {"PNG no image data", png.substr(0, 33) + png.substr(png.size() - 12), CHECK_REFUSES, 0},
        {"PNG grey 1-bit", minimal_png(0, 1), 3, 2},
        {"PNG grey 2-bit", minimal_png(0, 2), 3, 2},
        {"PNG grey 4-bit", minimal_png(0, 4), 3, 2},
        {"PNG grey 8-bit", minimal_png(0, 8), 3, 2},
        {"PNG grey 16-bit", minimal_png(0, 16), 3, 2},
        {"PNG RGB 8-bit", minimal_png(2, 8), 3, 2},
        {"PNG RGB 16-bit", minimal_png(2, 16), 3, 2},
        {"PNG palette 1-bit", minimal_png(3, 1), 3, 2},
        {"PNG palette 2-bit", minimal_png(3, 2), 3, 2},
        {"PNG palette 4-bit", minimal_png(3, 4), 3, 2},
        {"PNG palette 8-bit", minimal_png(3, 8), 3, 2},
        {"PNG grey + alpha 8-bit", minimal_png(4, 8), 3, 2},
        {"PNG grey + alpha 16-bit", minimal_png(4, 16), 3, 2},
        {"PNG RGBA 8-bit", minimal_png(6, 8), 3, 2},
        {"PNG RGBA 16-bit", minimal_png(6, 16), 3, 2},
        {"PNG palette 16-bit", with_byte(minimal_png(3, 8), 24, 16), CHECK_REFUSES, 0},
        {"PNG image data in two chunks", two_chunks, 8, 8},
        {"PNG first of two image data chunks damaged", with_chunk_damaged(two_chunks, "IDAT"), DECODER_REFUSES, 0},
        {"PNG pixel byte flipped in the last of two image data chunks",
         with_chunk_damaged(two_chunks, "IDAT", true), DECODER_REFUSES, 0},
        {"PNG palette of 16 entries at 2 bits", png_of_rows(3, 2, 2, 3, Bytes(2, '\0'), plte(16)),
         CHECK_REFUSES, 0, "PNG palette of 16 colours for 2-bit pixels"},
        {"PNG 4-bit with a 256-entry palette and tRNS", indexed_png(plte(256) + trns(256)), CHECK_REFUSES, 0},
        {"PNG indices to 15 with 16 palette entries", indexed_png(plte(16) + trns(16)), 8, 2},
        {"PNG indices to 15 with 8 palette entries", indexed_png(plte(8)), DECODER_REFUSES, 0},
        {"PNG interlaced, one index past the palette in the last pass", interlaced_index_past_palette(),
         DECODER_REFUSES, 0},
        {"PNG tRNS longer than the palette", indexed_png(plte(16) + trns(17)), CHECK_REFUSES, 0,
         "tRNS longer than the palette"},
        {"PNG tRNS before the palette", indexed_png(trns(16) + plte(16)), CHECK_REFUSES, 0, "tRNS before PLTE"},
        {"PNG tRNS after the image data",
         before_end(indexed_png(plte(16)), trns(16)), CHECK_REFUSES, 0, "tRNS after the image data"},
        {"PNG two tRNS", indexed_png(plte(16) + trns(4) + trns(4)), CHECK_REFUSES, 0},
        {"PNG tRNS with a wrong CRC", with_chunk_damaged(indexed_png(plte(16) + trns(16)), "tRNS"),
         CHECK_REFUSES, 0, "damaged data (CRC)"},
        {"PNG 4-bit grey tRNS of 15", png_of_rows(3, 2, 4, 0, Bytes(4, '\0'), grey_trns(15)), 3, 2},
        {"PNG 4-bit grey tRNS of 300", png_of_rows(3, 2, 4, 0, Bytes(4, '\0'), grey_trns(300)),
         CHECK_REFUSES, 0, "tRNS value out of range for 4-bit samples"},
        {"PNG 16-bit grey tRNS of 300", png_of_rows(3, 2, 16, 0, Bytes(12, '\0'), grey_trns(300)), 3, 2},
        {"PNG grey tRNS of 4 bytes",
         png_of_rows(3, 2, 8, 0, Bytes(6, '\0'), png_chunk("tRNS", samples_16({1, 1}))), CHECK_REFUSES, 0},
        {"PNG 8-bit RGB tRNS with a 256",
         png_of_rows(3, 2, 8, 2, Bytes(18, '\0'), png_chunk("tRNS", samples_16({0, 256, 0}))), CHECK_REFUSES, 0},
        {"PNG RGBA with a tRNS",
         png_of_rows(3, 2, 8, 6, Bytes(24, '\0'), png_chunk("tRNS", samples_16({0, 0, 0}))), CHECK_REFUSES, 0},
        {"PNG tEXt with a wrong CRC", with_chunk_damaged(indexed_png(plte(16) + text), "tEXt"), 8, 2},
        {"PNG gAMA with a wrong CRC", with_chunk_damaged(indexed_png(gamma + plte(16)), "gAMA"), 8, 2},
        {"PNG grey + alpha 4-bit", with_byte(minimal_png(4, 8), 24, 4), CHECK_REFUSES, 0},
    });
}

// Every segment the JPEG check reads, each row sound or wrong in one place:
// the frame types and their headers, markers, segment lengths, scans, and
// files cut anywhere.
TEST_F(ImageFile, JpegHeadersAreCheckedBeforeDecoding)
{
    const Bytes jpeg = read_required_file(IMAGES + "bg/generic_01.jpg");
    const size_t sof = jpeg_segment(jpeg, 0xC0);
    const size_t sos = jpeg_segment(jpeg, 0xDA);
    const Bytes progressive = read_required_file(SEEDS + "image_jpeg/small_progressive.jpg");
    JpegForm sampled_4_high;
    sampled_4_high.first_v = 4;
    expect_header_cases(IMAGE_JPEG, {
        {"JPEG extended (SOF1)", jpeg_of({JCS_YCbCr, true, false, false, 10, 0}), 6, 4},
        {"JPEG arithmetic (SOF9)", jpeg_of({JCS_YCbCr, true, false, true, 90, 0}), 6, 4},
        {"JPEG arithmetic progressive (SOF10)", jpeg_of({JCS_YCbCr, true, true, true, 90, 0}), 6, 4},
        {"JPEG CMYK", jpeg_of({JCS_CMYK, true, false, false, 90, 0}), 6, 4},
        {"JPEG a component sampled 4 high", jpeg_of(sampled_4_high), 6, 4},
        {"JPEG arithmetic lossless (SOF11)", with_byte(jpeg, sof + 1, 0xCB), CHECK_REFUSES, 0, "lossless JPEG"},
        {"JPEG first byte not 0xFF", with_byte(jpeg, 0, 0xFE), CHECK_REFUSES, 0, "not a PNG, JPEG or BMP file"},
        {"JPEG a byte other than 0xFF where a marker starts", with_byte(jpeg, sof, 0x12), CHECK_REFUSES, 0,
         "broken JPEG marker"},
        {"JPEG ending in a run of fill bytes", jpeg.substr(0, sof) + "\xFF\xFF\xFF", CHECK_REFUSES, 0,
         "JPEG file cut short"},
        {"JPEG with an empty segment", inserted(jpeg, sof, Bytes("\xFF\xE5\x00\x02", 4)), 640, 480},
        {"JPEG segment length 1", inserted(jpeg, sof, Bytes("\xFF\xE5\x00\x01", 4)),
         CHECK_REFUSES, 0, "JPEG file cut short"},
        {"JPEG frame header of 7 bytes",
         inserted(jpeg, sof, Bytes("\xFF\xC0\x00\x07\x08\x01\xE0\x02\x80", 9)), CHECK_REFUSES, 0,
         "damaged JPEG frame header"},
        {"JPEG frame header of 6 bytes ending the file", Bytes("\xFF\xD8\xFF\xC0\x00\x06\x08\x00\x10\x00", 10),
         CHECK_REFUSES, 0, "damaged JPEG frame header"},
        {"JPEG second start marker between segments", inserted(jpeg, sof, "\xFF\xD8"),
         CHECK_REFUSES, 0, "broken JPEG marker"},
        {"JPEG start marker twice", "\xFF\xD8" + jpeg, CHECK_REFUSES, 0, "broken JPEG marker"},
        {"JPEG tables and frame, no scan", jpeg.substr(0, sos) + "\xFF\xD9", CHECK_REFUSES, 0,
         "JPEG without image data"},
        {"JPEG cut in a segment's length", Bytes("\xFF\xD8\xFF\xE0\x00", 5), CHECK_REFUSES, 0, "JPEG file cut short"},
        {"JPEG shipped background", jpeg, 640, 480},
        {"JPEG grey", read_required_file(SEEDS + "image_jpeg/small_grey.jpg"), 8, 8},
        {"JPEG progressive", progressive, 24, 16},
        {"JPEG progressive, 300 more scans", with_more_scans(progressive, 300), CHECK_REFUSES, 0},
        // libjpeg's own words, from a warning and from an error.
        {"JPEG scan data cut short before its end marker", cut(jpeg, jpeg.size() / 2) + "\xFF\xD9",
         DECODER_REFUSES, 0, "damaged data (Corrupt JPEG data: premature end of data segment)"},
        {"JPEG that crashed the add-on's decoder",
         read_required_file(REGRESSIONS + "image_jpeg/jpgalleg_scan_crash.jpg"), DECODER_REFUSES, 0,
         "damaged data (Bogus Huffman table definition)"},
        {"JPEG wrong magic", with_byte(jpeg, 1, 0xD9), CHECK_REFUSES, 0},
        {"JPEG cut in its frame header", cut(jpeg, sof + 6), CHECK_REFUSES, 0},
        {"JPEG cut in its scan", cut(jpeg, jpeg.size() / 2), CHECK_REFUSES, 0},
        {"JPEG zero height", with_be(jpeg, sof + 5, 0, 2), CHECK_REFUSES, 0},
        {"JPEG zero width", with_be(jpeg, sof + 7, 0, 2), CHECK_REFUSES, 0},
        {"JPEG 60000 square", read_required_file(REGRESSIONS + "image_jpeg/huge_size.jpg"), CHECK_REFUSES, 0},
        {"JPEG 12-bit samples", with_byte(jpeg, sof + 4, 12), CHECK_REFUSES, 0, "12-bit JPEG samples"},
        {"JPEG lossless coding", with_byte(jpeg, sof + 1, 0xC3), CHECK_REFUSES, 0, "lossless JPEG"},
        {"JPEG hierarchical coding", with_byte(jpeg, sof + 1, 0xC5), CHECK_REFUSES, 0, "hierarchical JPEG"},
        {"JPEG four components in a three-component frame", with_byte(jpeg, sof + 9, 4), CHECK_REFUSES,
         0, "damaged JPEG frame header"},
        {"JPEG two components", with_byte(jpeg, sof + 9, 2), CHECK_REFUSES, 0, "JPEG with 2 colour components"},
        {"JPEG sampling factor 0", with_byte(jpeg, sof + 11, 0x01), CHECK_REFUSES, 0},
        {"JPEG scan before its frame", with_byte(jpeg, sof + 1, 0xFE), CHECK_REFUSES, 0},
        {"JPEG segment length past the end", with_be(jpeg, sos + 2, 0xFFFF, 2), CHECK_REFUSES, 0},
        {"JPEG without its end marker", cut(jpeg, jpeg.size() - 2), CHECK_REFUSES, 0},
        {"JPEG stray FF00 between segments", inserted(jpeg, sof, Bytes("\xFF\x00", 2)),
         CHECK_REFUSES, 0, "broken JPEG marker"},
        {"JPEG cut right after its first marker", Bytes("\xFF\xD8\xFF\xE0", 4), CHECK_REFUSES, 0,
         "JPEG file cut short"},
        {"JPEG start marker alone", Bytes("\xFF\xD8", 2), CHECK_REFUSES, 0, "JPEG file cut short"},
    });
}

// The generated pixels carry their own position, blue being x and green y, so swapped channels, a
// picture upside down or a shifted row each show as a wrong colour. Seven pixels at 24 bits are 21
// bytes in a 24-byte row, so row padding that is not skipped shows too.
TEST_F(ImageFile, BmpPixelsComeOutInTheirPlaces)
{
    for (int bits : {24, 32}) {
        BITMAP *image = load(bmp(7, 5, bits), IMAGE_BMP);
        ASSERT_NE(image, nullptr) << bits;
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 7; x++)
                ASSERT_EQ(getpixel(image, x, y), makecol(200, y, x)) << bits << " bits at " << x << "," << y;
        destroy_bitmap(image);
    }
}

// What a channel of `width` bits holding the top bits of `value` means:
// its share of the full range, 0 to 255.
int field_value(uint8_t value, int width)
{
    // The low bits are dropped, then what is left is scaled. 200 in 5 bits is 25, and 25 * 255 /
    // 31 rounds to 206; in 1 bit, 128 and above become 255 and the rest 0. The width must be 1 to
    // 8, since 0 would divide by zero.
    const int max = (1 << width) - 1;
    return int(std::lround((value >> (8 - width)) * 255.0 / max));
}

// Every header, depth and layout a tool writes comes out as the file
// means it, at both display depths: palette colours exact, bit fields
// scaled to the full range, and alpha keyed as in a PNG.
TEST_F(ImageFile, BmpOfEveryHeaderAndDepthDecodesAsItMeans)
{
    RestoreDepth restore;
    // Alpha 0 over a colour, partial, opaque; and the same with every alpha 0.
    png_fixtures::Picture alpha = test_picture(7, 3, 256), no_alpha;
    for (size_t i = 3; i < alpha.rgba.size(); i += 4)
        alpha.rgba[i] = uint8_t(i / 4 % 3 == 0 ? 0 : i / 4 % 3 == 1 ? 128 : 255);
    no_alpha = alpha;
    for (size_t i = 3; i < no_alpha.rgba.size(); i += 4)
        no_alpha.rgba[i] = 0;
    const png_fixtures::Picture two = test_picture(9, 3, 2), sixteen = test_picture(7, 5, 16),
                                many = test_picture(13, 11, 140), plain = test_picture(7, 5, 256);
    // Runs of every length: 255 and over in the wider rows, single pixels,
    // absolute runs of odd and even lengths.
    const png_fixtures::Picture banded_wide = banded_picture(301, 6, 200), banded_odd = banded_picture(13, 7, 16),
                                banded_wide_16 = banded_picture(301, 5, 16), one = test_picture(1, 1, 1);
    BmpForm uncounted = bmp_form(40, 8);
    uncounted.count_colours = false;
    BmpForm fourth_byte = bmp_form(124, 32);
    fourth_byte.fourth_byte = 0x80;
    // Every palette entry used, so index 255 comes (at the bottom right).
    const png_fixtures::Picture full = test_picture(16, 16, 256);
    // An alpha channel left all zero by the writer, at widths either side of 16.
    auto unused_alpha = [](int w) {
        png_fixtures::Picture p = test_picture(w, 3, 256);
        for (size_t i = 3; i < p.rgba.size(); i += 4)
            p.rgba[i] = 0;
        return p;
    };
    const png_fixtures::Picture clear_1 = unused_alpha(1), clear_15 = unused_alpha(15), clear_16 = unused_alpha(16),
                                clear_17 = unused_alpha(17), clear_40 = unused_alpha(40);
    const BmpForm alpha_56 = bit_fields(56, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                  alpha_124 = bit_fields(124, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const struct {
        const char *what;
        const png_fixtures::Picture &picture;
        BmpForm form;
    } cases[] = {
        {"OS/2 12-byte header, 24-bit", plain, bmp_form(12, 24)},
        {"OS/2 12-byte header, 8-bit palette", many, bmp_form(12, 8)},
        {"OS/2 12-byte header, 1-bit palette", two, bmp_form(12, 1)},
        {"40-byte header, 1-bit palette", two, bmp_form(40, 1)},
        {"40-byte header, 4-bit palette", sixteen, bmp_form(40, 4)},
        {"40-byte header, 8-bit palette", many, bmp_form(40, 8)},
        {"40-byte header, 8-bit palette, colour count 0", many, uncounted},
        {"40-byte header, 8-bit palette, top-down", many, bmp_form(40, 8, true)},
        {"40-byte header, 16-bit 5-5-5", plain, bmp_form(40, 16)},
        {"40-byte header, 16-bit 5-6-5 bit fields", plain, bit_fields(40, 16, 0xF800, 0x07E0, 0x001F, 0)},
        {"40-byte header, 32-bit bit fields", plain, bit_fields(40, 32, 0xFF0000, 0xFF00, 0xFF, 0)},
        {"40-byte header, 24-bit top-down", plain, bmp_form(40, 24, true)},
        {"108-byte header, 32-bit with alpha", alpha, bit_fields(108, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
        {"108-byte header, 24-bit", plain, bmp_form(108, 24)},
        {"124-byte header, 32-bit with alpha", alpha, alpha_124},
        {"124-byte header, 32-bit with alpha, top-down", alpha,
         [&] { BmpForm s = alpha_124; s.top_down = true; return s; }()},
        {"124-byte header, 32-bit with every alpha 0", no_alpha, alpha_124},
        {"124-byte header, 32-bit RGBA byte order", alpha, bit_fields(124, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
        {"124-byte header, 16-bit 1-5-5-5 with alpha", alpha, bit_fields(124, 16, 0x7C00, 0x03E0, 0x001F, 0x8000)},
        {"124-byte header, 16-bit 4-4-4-4", alpha, bit_fields(124, 16, 0x0F00, 0x00F0, 0x000F, 0xF000)},
        {"124-byte header, 24-bit", plain, bmp_form(124, 24)},
        {"124-byte header, plain 32-bit, fourth byte 0x80", plain, fourth_byte},
        {"124-byte header, 8-bit palette", many, bmp_form(124, 8)},
        {"124-byte header, 4-bit palette", sixteen, bmp_form(124, 4)},
        {"40-byte header, RLE8, 301 wide", banded_wide, rle_form(40, 8)},
        {"40-byte header, RLE8, 1 pixel", one, rle_form(40, 8)},
        {"124-byte header, RLE8", many, rle_form(124, 8)},
        {"40-byte header, RLE4, 13 wide", banded_odd, rle_form(40, 4)},
        {"40-byte header, RLE4, 301 wide", banded_wide_16, rle_form(40, 4)},
        {"124-byte header, RLE4", sixteen, rle_form(124, 4)},
        {"52-byte header, 16-bit 5-6-5 bit fields", plain, bit_fields(52, 16, 0xF800, 0x07E0, 0x001F, 0)},
        {"52-byte header, 32-bit bit fields", plain, bit_fields(52, 32, 0xFF0000, 0xFF00, 0xFF, 0)},
        {"52-byte header, 24-bit", plain, bmp_form(52, 24)},
        {"52-byte header, 8-bit palette", many, bmp_form(52, 8)},
        {"56-byte header, 32-bit with alpha", alpha, alpha_56},
        {"56-byte header, 32-bit with every alpha 0", no_alpha, alpha_56},
        {"56-byte header, 32-bit, no alpha field", plain, bit_fields(56, 32, 0xFF0000, 0xFF00, 0xFF, 0)},
        {"56-byte header, 16-bit 1-5-5-5 with alpha", alpha, bit_fields(56, 16, 0x7C00, 0x03E0, 0x001F, 0x8000)},
        {"56-byte header, 16-bit 4-4-4-4", alpha, bit_fields(56, 16, 0x0F00, 0x00F0, 0x000F, 0xF000)},
        {"56-byte header, RLE4", sixteen, rle_form(56, 4)},
        {"40-byte header, 8-bit, all 256 colours", full, bmp_form(40, 8)},
        {"40-byte header, 8-bit, all 256 colours, colour count 0", full, uncounted},
        {"OS/2 12-byte header, 8-bit, all 256 colours", full, bmp_form(12, 8)},
        {"124-byte header, 8-bit, all 256 colours, top-down", full, bmp_form(124, 8, true)},
        {"40-byte header, RLE8, all 256 colours", full, rle_form(40, 8)},
        {"56-byte header, 32-bit, every alpha 0, 1 wide", clear_1, alpha_56},
        {"56-byte header, 32-bit, every alpha 0, 15 wide", clear_15, alpha_56},
        {"56-byte header, 32-bit, every alpha 0, 16 wide", clear_16, alpha_56},
        {"124-byte header, 32-bit, every alpha 0, 17 wide", clear_17, alpha_124},
        {"124-byte header, 32-bit, every alpha 0, 40 wide", clear_40, alpha_124},
        {"40-byte header, plain 32-bit, fourth byte 0, 15 wide", clear_15, bmp_form(40, 32)},
        {"40-byte header, plain 32-bit, fourth byte 0, 16 wide", clear_16, bmp_form(40, 32)},
        {"40-byte header, plain 32-bit, fourth byte 0, 40 wide", clear_40, bmp_form(40, 32)},
    };
    for (int depth : {32, 16}) {
        set_color_depth(depth);
        const int key = makecol(255, 0, 255);
        for (const auto &c : cases) {
            const std::string what = std::string(c.what) + " at " + std::to_string(depth) + " bits";
            BITMAP *image = load(image_fixtures::encode_bmp(c.picture, c.form), IMAGE_BMP);
            ASSERT_NE(image, nullptr) << what;
            ASSERT_EQ(image->w, c.picture.width) << what;
            ASSERT_EQ(image->h, c.picture.height) << what;
            ASSERT_EQ(bitmap_color_depth(image), depth) << what;
            const std::vector<uint32_t> masks = image_fixtures::pixel_masks(c.form);
            const int alpha_width = c.form.bits > 8 ? image_fixtures::mask_width(masks[3]) : 0;
            bool alpha_used = false;
            for (size_t i = 3; alpha_width && i < c.picture.rgba.size(); i += 4)
                alpha_used = alpha_used || field_value(c.picture.rgba[i], alpha_width) != 0;
            for (int y = 0; y < image->h; y++)
                for (int x = 0; x < image->w; x++) {
                    const uint8_t *p = c.picture.at(x, y);
                    int expected;
                    if (c.form.bits <= 8)
                        expected = makecol(p[0], p[1], p[2]);
                    else if (alpha_used && field_value(p[3], alpha_width) == 0)
                        expected = key;
                    else
                        expected = makecol(field_value(p[0], image_fixtures::mask_width(masks[0])),
                                           field_value(p[1], image_fixtures::mask_width(masks[1])),
                                           field_value(p[2], image_fixtures::mask_width(masks[2])));
                    ASSERT_EQ(getpixel(image, x, y), expected) << what << " at " << x << "," << y;
                }
            // Drawn as the program draws it: only the key lets the background through.
            const int background = makecol(0, 200, 0);  // in no picture
            BITMAP *canvas = create_bitmap(image->w, image->h);
            clear_to_color(canvas, background);
            draw_sprite(canvas, image, 0, 0);
            for (int y = 0; y < image->h; y++)
                for (int x = 0; x < image->w; x++) {
                    const int pixel = getpixel(image, x, y);
                    ASSERT_EQ(getpixel(canvas, x, y), pixel == key ? background : pixel)
                        << what << ", drawn, at " << x << "," << y;
                }
            destroy_bitmap(canvas);
            destroy_bitmap(image);
        }
    }
}

// Each RLE code puts its pixels where the stream means them, in 5 x 3
// pictures (7 x 1 for the longest absolute run) of 4 colours; a pixel the
// stream never sets (skipped by a delta, or left by an early end of line
// or of the picture) shows palette entry 0.
TEST_F(ImageFile, BmpRleCodesPutTheirPixels)
{
    const struct {
        const char *what;
        int bits, width, height;
        Bytes stream;
        std::vector<std::string> rows;  // palette entries, top row first
    } cases[] = {
        {"RLE8 runs, each row ended", 8, 5, 3, hex("05 01 00 00 02 02 03 03 00 00 01 01 01 02 01 03 02 00 00 01"),
         {"12300", "22333", "11111"}},
        {"RLE8 absolute runs: 3 with a pad byte, 4 and 5", 8, 5, 3,
         hex("00 03 01 02 03 00 02 02 00 00 00 04 03 02 01 00 01 01 00 00 00 05 01 01 02 02 03 00 00 01"),
         {"11223", "32101", "12322"}},
        {"RLE8 deltas along a row and up to the next row's end", 8, 5, 3,
         hex("01 01 00 02 02 00 01 02 00 02 01 01 00 00 05 03 00 01"), {"33333", "00000", "10020"}},
        {"RLE8 line ended early, then the picture", 8, 5, 3, hex("02 01 00 00 01 02 00 01"),
         {"00000", "20000", "11000"}},
        {"RLE8 end of bitmap at once", 8, 5, 3, hex("00 01"), {"00000", "00000", "00000"}},
        {"RLE8 every row ended, no end of bitmap", 8, 5, 3, hex("05 01 00 00 05 02 00 00 05 03 00 00"),
         {"33333", "22222", "11111"}},
        {"RLE8 delta to the top row's end, then the end", 8, 5, 3, hex("01 03 00 02 04 02 00 01"),
         {"00000", "00000", "30000"}},
        {"RLE4 runs of alternating nibbles, odd counts", 4, 5, 3, hex("05 12 00 00 05 33 00 00 03 21 00 01"),
         {"21200", "33333", "12121"}},
        {"RLE4 absolute runs: 3, 5 with a pad byte, 4", 4, 5, 3,
         hex("00 03 12 30 02 00 00 00 00 05 12 31 20 00 00 00 00 04 32 10 01 30 00 01"),
         {"32103", "12312", "12300"}},
        {"RLE4 absolute run of 6 with a pad byte, then a run", 4, 7, 1, hex("00 06 12 31 23 00 01 10 00 01"),
         {"1231231"}},
        {"RLE4 delta up a row", 4, 5, 3, hex("01 10 00 02 03 01 01 20 00 01"), {"00000", "00002", "10000"}},
        // As ImageMagick and GIMP write them: the padding's pixels are dropped.
        {"RLE8 runs to the end of the padded row", 8, 5, 3, hex("08 01 00 00 03 02 00 02 04 00 01 03 00 01"),
         {"00000", "22200", "11111"}},
        {"RLE4 absolute run to the end of the padded row", 4, 5, 3, hex("00 08 12 31 23 12 00 00 02 33 00 01"),
         {"00000", "33000", "12312"}},
    };
    for (const auto &c : cases) {
        BITMAP *image = load(rle_bmp(c.bits, c.width, c.height, c.stream), IMAGE_BMP);
        ASSERT_NE(image, nullptr) << c.what;
        ASSERT_EQ(image->w, c.width) << c.what;
        ASSERT_EQ(image->h, c.height) << c.what;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                const int k = c.rows[size_t(y)][size_t(x)] - '0';
                EXPECT_EQ(getpixel(image, x, y), makecol(rle_level(k, 0), rle_level(k, 1), rle_level(k, 2)))
                    << c.what << " at " << x << "," << y;
            }
        destroy_bitmap(image);
    }
}

// Every frame type and colour space comes out as libjpeg's own decoding
// of the same bytes; CMYK as docs/formats.md converts it.
TEST_F(ImageFile, JpegOfEveryFrameAndColourSpaceDecodesAsLibjpegDoes)
{
    using image_fixtures::JpegForm;
    RestoreDepth restore;
    const png_fixtures::Picture picture = test_picture(21, 13, 256);
    // 11 x 3 colour MCUs and 21 x 6 grey ones: every restart marker (RST0
    // to RST7) comes at least once, and most last intervals are cut short.
    const png_fixtures::Picture wide = test_picture(163, 45, 256);
    const struct {
        const char *what;
        JpegForm form;
        unsigned char frame;  // the marker the file must hold
        const png_fixtures::Picture *picture = nullptr;  // when not the small one
    } cases[] = {
        {"baseline YCbCr", {JCS_YCbCr, true, false, false, 90, 0}, 0xC0},
        {"baseline grey", {JCS_GRAYSCALE, true, false, false, 90, 0}, 0xC0},
        {"baseline RGB", {JCS_RGB, true, false, false, 90, 0}, 0xC0},
        {"extended, quality 10", {JCS_YCbCr, true, false, false, 10, 0}, 0xC1},
        {"progressive", {JCS_YCbCr, true, true, false, 90, 0}, 0xC2},
        {"arithmetic", {JCS_YCbCr, true, false, true, 90, 0}, 0xC9},
        {"arithmetic progressive", {JCS_YCbCr, true, true, true, 90, 0}, 0xCA},
        {"arithmetic grey", {JCS_GRAYSCALE, true, false, true, 90, 0}, 0xC9},
        {"CMYK with the Adobe marker", {JCS_CMYK, true, false, false, 90, 0}, 0xC0},
        {"CMYK without the Adobe marker", {JCS_CMYK, false, false, false, 90, 0}, 0xC0},
        {"YCCK", {JCS_YCCK, true, false, false, 90, 0}, 0xC0},
        {"CMYK progressive arithmetic", {JCS_CMYK, true, true, true, 90, 0}, 0xCA},
        {"first component sampled 4 high", {JCS_YCbCr, true, false, false, 90, 4}, 0xC0},
        {"a restart every MCU", {JCS_YCbCr, true, false, false, 90, 0, 1}, 0xC0, &wide},
        {"a restart every 2 MCUs", {JCS_YCbCr, true, false, false, 90, 0, 2}, 0xC0, &wide},
        {"a restart every 4 MCUs", {JCS_YCbCr, true, false, false, 90, 0, 4}, 0xC0, &wide},
        {"grey, a restart every 5 MCUs", {JCS_GRAYSCALE, true, false, false, 90, 0, 5}, 0xC0, &wide},
        {"progressive, a restart every MCU", {JCS_YCbCr, true, true, false, 90, 0, 1}, 0xC2, &wide},
        {"arithmetic, a restart every 3 MCUs", {JCS_YCbCr, true, false, true, 90, 0, 3}, 0xC9, &wide},
    };
    for (int depth : {32, 16}) {
        set_color_depth(depth);
        for (const auto &c : cases) {
            const std::string what = std::string(c.what) + " at " + std::to_string(depth) + " bits";
            const png_fixtures::Picture &source = c.picture ? *c.picture : picture;
            const Bytes file = image_fixtures::encode_jpeg(source, c.form);
            ASSERT_NE(file.find(std::string("\xFF") + char(c.frame)), std::string::npos) << what << ": frame type";
            for (int r = 0; c.form.restart_interval && r < 8; r++)
                ASSERT_NE(file.find(std::string("\xFF") + char(0xD0 + r)), std::string::npos) << what << ": RST" << r;
            const std::vector<uint32_t> reference = image_fixtures::reference_rgb(file);
            BITMAP *image = load(file, IMAGE_JPEG);
            ASSERT_NE(image, nullptr) << what;
            ASSERT_EQ(image->w, source.width) << what;
            ASSERT_EQ(image->h, source.height) << what;
            for (int y = 0; y < image->h; y++)
                for (int x = 0; x < image->w; x++) {
                    const uint32_t rgb = reference[size_t(y) * size_t(image->w) + size_t(x)];
                    ASSERT_EQ(getpixel(image, x, y), makecol(rgb >> 16, rgb >> 8 & 0xFF, rgb & 0xFF))
                        << what << " at " << x << "," << y;
                }
            destroy_bitmap(image);
        }
    }
}

// Both pixels must be in the current colour depth, because getr, getg and getb unpack by it.
int largest_channel_difference(int a, int b)
{
    return std::max({abs(getr(a) - getr(b)), abs(getg(a) - getg(b)), abs(getb(a) - getb(b))});
}

// Every shipped picture comes out as the library's own readers show it:
// BMP and PNG to the bit; JPEG within the rounding of two decoders (the
// add-on's reader is a few steps off the encoder's own decoding).
TEST_F(ImageFile, ShippedPicturesDecodeAsTheLibraryReadsThem)
{
    const struct {
        const char *name;
        int tolerance;  // per channel
    } shipped[] = {
        {"fonts/standard.bmp", 0},   {"fonts/lat16w.bmp", 0},     {"mouse/pointer_01.bmp", 0},
        {"tilesets/001.png", 0},     {"buttons/big_01_u.png", 0}, {"buttons/big_01_h.png", 0},
        {"buttons/big_01_d.png", 0}, {"buttons/en_u.png", 0},     {"buttons/sw_d.png", 0},
        {"buttons/du_h.png", 0},     {"buttons/sp_u.png", 0},     {"bg/generic_01.jpg", 8},
    };
    for (const auto &picture : shipped) {
        std::string path = IMAGES + picture.name;
        ImageFormat format;
        ASSERT_TRUE(image_format_for_path(path, &format)) << picture.name;
        BITMAP *checked = load_checked_image(path, format);
        BITMAP *direct = load_bitmap(path.c_str(), nullptr);
        ASSERT_NE(checked, nullptr) << picture.name;
        ASSERT_NE(direct, nullptr) << picture.name;
        ASSERT_EQ(checked->w, direct->w) << picture.name;
        ASSERT_EQ(checked->h, direct->h) << picture.name;
        int worst = 0;
        for (int y = 0; y < checked->h; y++)
            for (int x = 0; x < checked->w; x++) {
                int a = getpixel(checked, x, y), b = getpixel(direct, x, y);
                // With a tolerance of 0 the raw pixel values are compared and a difference counts
                // as 256, more than any tolerance. This also catches a stray top byte in a 32-bit
                // pixel, which the channel functions do not show. The JPEG is measured channel by
                // channel.
                worst = std::max(worst, picture.tolerance ? largest_channel_difference(a, b) : (a != b) * 256);
            }
        EXPECT_LE(worst, picture.tolerance) << picture.name;
        destroy_bitmap(checked);
        destroy_bitmap(direct);
    }
}

// Opaque alpha is dropped, so pixels compare equal to makecol's; palette
// colours are exact, not cut to the library's 6-bit palette.
TEST_F(ImageFile, PngAlphaAndPaletteColours)
{
    BITMAP *rgba = load_checked_image(SEEDS + "image_png/small_rgba.png", IMAGE_PNG);
    BITMAP *palette = load_checked_image(SEEDS + "image_png/small_palette.png", IMAGE_PNG);
    ASSERT_NE(rgba, nullptr);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(getpixel(rgba, 1, 1), makecol(40, 60, 40));
    // 51 cut to 6 bits is 12, the same as 48, 49 and 50, so getting exactly 51 back shows that the
    // colour did not pass through a 6-bit palette.
    EXPECT_EQ(getpixel(palette, 0, 1), makecol(0, 51, 0));
    EXPECT_EQ(getpixel(palette, 1, 1), makecol(51, 51, 51));
    destroy_bitmap(rgba);
    destroy_bitmap(palette);
}

using png_fixtures::encode_png;
using png_fixtures::Picture;
using png_fixtures::PngKind;

// What a file pixel must come out as: the mask colour where the alpha is 0
// in a picture that uses its alpha, else its colour as makecol gives it.
int keyed_colour(const uint8_t *p, bool alpha_used)
{
    // Partial alpha is not blended: {40, 50, 60, 128} comes out as plain (40, 50, 60), while {10,
    // 20, 30, 0} loses its colour to the key.
    return alpha_used && p[3] == 0 ? makecol(255, 0, 255) : makecol(p[0], p[1], p[2]);
}

// Looks through the whole picture for an alpha other than 0 first, since what a pixel with alpha 0
// means depends on it. A failed ASSERT leaves this function but not the test that called it, so
// callers must still check the image for null before using it. They also remain its owner.
void expect_keyed(BITMAP *image, const Picture &picture, const std::string &what)
{
    bool alpha_used = false;
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        alpha_used = alpha_used || picture.rgba[i] != 0;
    ASSERT_NE(image, nullptr) << what;
    ASSERT_EQ(image->w, picture.width) << what;
    ASSERT_EQ(image->h, picture.height) << what;
    ASSERT_EQ(bitmap_color_depth(image), get_color_depth()) << what;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            ASSERT_EQ(getpixel(image, x, y), keyed_colour(picture.at(x, y), alpha_used))
                << what << " at " << x << "," << y;
}

// BMPs as ImageMagick, GraphicsMagick and GIMP save them (see
// bmp_from_tools/make_bmp_from_tools.sh) draw exactly like the PNG each was
// made from, alpha keyed the same way; each file is the kind it stands for.
TEST_F(ImageFile, BmpFromRealToolsDrawLikeTheirSource)
{
    RestoreDepth restore;
    set_color_depth(32);
    const std::string folder = std::string(SOURCE_DIR) + "/tests/unit/bmp_from_tools/";
    const struct {
        const char *bmp;
        const char *source;
        uint32_t header;
        uint32_t compression;
        unsigned bits;
    } cases[] = {
        {"imagemagick_rle8_v5.bmp", "source_palette_200.png", 124, 1, 8},
        {"imagemagick_rle8_bmp3.bmp", "source_palette_200.png", 40, 1, 8},
        {"graphicsmagick_rle8.bmp", "source_palette_200.png", 40, 1, 8},
        {"gimp_rle8.bmp", "source_palette_200.png", 40, 1, 8},
        {"gimp_rle8_v5.bmp", "source_palette_200.png", 124, 1, 8},
        {"gimp_rle4.bmp", "source_palette_14.png", 40, 2, 4},
        {"gimp_565_v3.bmp", "source_rgb_565.png", 56, 3, 16},
        {"gimp_555_v3.bmp", "source_rgb_555.png", 56, 3, 16},
        {"gimp_5551_v3.bmp", "source_rgba_5551.png", 56, 3, 16},
        {"gimp_8888_v3.bmp", "source_rgba.png", 56, 3, 32},
        {"gimp_x888_v3.bmp", "source_rgb_565.png", 56, 3, 32},
    };
    for (const auto &c : cases) {
        const Bytes file = read_required_file(folder + c.bmp);
        EXPECT_EQ(get_le(file, 14), c.header) << c.bmp;
        EXPECT_EQ(get_le(file, 30), c.compression) << c.bmp;
        EXPECT_EQ(get_le(file, 28, 2), c.bits) << c.bmp;
        BITMAP *image = load_checked_image(folder + c.bmp, IMAGE_BMP);
        expect_keyed(image, png_fixtures::read_png(read_required_file(folder + c.source)), c.bmp);
        if (image)
            destroy_bitmap(image);
    }
}


// A row of one pixel of each kind a paint program leaves: pure and light
// magenta, fully transparent with a colour underneath, half transparent,
// opaque, and opaque again in the last colour a 6-bit palette would bend.
Picture keyed_picture(bool grey)
{
    const uint8_t pixels[][4] = {
        {255, 0, 255, 255}, {255, 128, 255, 255}, {10, 20, 30, 0},
        {40, 50, 60, 128},  {70, 80, 90, 255},    {3, 130, 253, 255},
    };
    Picture picture;
    picture.width = int(sizeof pixels / sizeof pixels[0]);
    picture.height = 2;
    for (int y = 0; y < picture.height; y++)
        for (const auto &p : pixels) {
            // The grey version puts red / 2 + y in all three channels, so 255 becomes 127 in row 0
            // and 128 in row 1. The alphas stay as listed, and no grey can be mistaken for the
            // key.
            uint8_t red = grey ? uint8_t(p[0] / 2 + y) : p[0];
            picture.rgba.insert(picture.rgba.end(),
                                {red, grey ? red : p[1], grey ? red : p[2], p[3]});
        }
    return picture;
}

// Every colour type that carries transparency keys the same way, at both
// display depths, so masked drawing and the light-magenta replacement see
// the same pixel values as in an RGB file.
TEST_F(ImageFile, PngTransparencyBecomesTheColourKey)
{
    RestoreDepth restore;
    Picture colours = keyed_picture(false), greys = keyed_picture(true);
    Picture unused_alpha = colours, opaque = colours;  // as save_png writes a 32-bit bitmap; as RGB reads
    // Steps over the alpha bytes. The colours underneath stay the same in all three pictures, so
    // any difference in the result comes from the alpha alone.
    for (size_t i = 3; i < colours.rgba.size(); i += 4) {
        unused_alpha.rgba[i] = 0;
        opaque.rgba[i] = 255;
    }
    const struct {
        const char *what;
        const Picture &picture;
        PngKind kind;
    } cases[] = {
        {"RGB", opaque, PngKind::RGB},
        {"RGBA 8-bit", colours, PngKind::RGBA},
        {"RGBA 16-bit", colours, PngKind::RGBA_16},
        {"grey + alpha 8-bit", greys, PngKind::GREY_ALPHA},
        {"grey + alpha 16-bit", greys, PngKind::GREY_ALPHA_16},
        {"palette + tRNS", colours, PngKind::PALETTE_TRNS},
        {"RGBA with every alpha 0", unused_alpha, PngKind::RGBA},
        {"palette with every alpha 0", unused_alpha, PngKind::PALETTE_TRNS},
    };
    for (int depth : {32, 16}) {
        set_color_depth(depth);
        for (const auto &c : cases)
            for (bool interlaced : {false, true}) {
                std::string what = std::string(c.what) + (interlaced ? ", interlaced" : "") + " at " +
                                   std::to_string(depth) + " bits";
                BITMAP *image = load(encode_png(c.picture, c.kind, interlaced), IMAGE_PNG);
                expect_keyed(image, c.picture, what);
                // A failure inside expect_keyed does not end this test, so a null image has to be
                // skipped here before it is drawn.
                if (!image)
                    continue;
                // Where the file means see-through, a masked draw leaves
                // the background, whatever the depth.
                const int background = makecol(0, 200, 0);  // in no picture
                BITMAP *canvas = create_bitmap(image->w, image->h);
                clear_to_color(canvas, background);
                masked_blit(image, canvas, 0, 0, 0, 0, image->w, image->h);
                // Row 0 holds one pixel of each kind, which makes it enough to check. The opaque
                // pure magenta pixel leaves the background as the transparent one does, because
                // both have the mask colour. Light magenta is drawn: the decoder leaves it as it
                // is.
                for (int x = 0; x < image->w; x++)
                    EXPECT_EQ(getpixel(canvas, x, 0) == background, getpixel(image, x, 0) == makecol(255, 0, 255))
                        << what << " at " << x;
                destroy_bitmap(canvas);
                destroy_bitmap(image);
            }
    }
}

// Adam7 leaves some passes empty in small pictures; the last row of the
// last pass must still end the picture at every size, and every pixel
// must come from its own pass, at 8 and 16 bits and through a palette.
TEST_F(ImageFile, InterlacedPngOfEverySmallSize)
{
    // Adam7 repeats in 8 x 8 blocks, so sides of 1 to 9 cover each way of cutting a block short
    // and one step into the next. A 1 x 1 picture has pixels in the first pass and in no other.
    for (PngKind kind : {PngKind::RGBA, PngKind::RGBA_16, PngKind::PALETTE_TRNS})
        for (int height = 1; height <= 9; height++)
            for (int width = 1; width <= 9; width++) {
                Picture picture;
                picture.width = width;
                picture.height = height;
                // No two pixels are alike, since blue is 255 - i and i stays below 81. A pixel
                // taken from the wrong pass is therefore seen, and the colours still fit a
                // 256-entry palette.
                for (int i = 0; i < width * height; i++)
                    picture.rgba.insert(picture.rgba.end(),
                                        {uint8_t(i * 7), uint8_t(i * 13), uint8_t(255 - i), 255});
                BITMAP *image = load(encode_png(picture, kind, true), IMAGE_PNG);
                expect_keyed(image, picture,
                             std::to_string(int(kind)) + ": " + std::to_string(width) + "x" + std::to_string(height));
                if (image)
                    destroy_bitmap(image);
            }
}

// 16-bit samples come out rounded, and their transparency is judged on
// the 16-bit values first: a colour a little off the key stays a colour,
// any alpha but 0 is opaque, and a 16-bit tRNS matches its exact value.
TEST_F(ImageFile, SixteenBitPngTransparencyIsJudgedBeforeRounding)
{
    RestoreDepth restore;
    // At 16 bits per pixel 254 and 255 would be packed into the same value, and a colour just off
    // the key could not be told from the key.
    set_color_depth(32);
    using png_fixtures::png_chunk;
    using png_fixtures::samples_16;
    struct Rgb {
        int r, g, b;
    };
    const Rgb key = {255, 0, 255};
    // The 8-bit result is the sample divided by 257 and rounded: 0xFF00 gives 254, 0x00C0 gives 1
    // and 0x1234 gives 18. 0x1233 and 0x1235 give 18 as well, so the grey row passes only if the
    // transparent value is compared at 16 bits. In the same way, 0xFF00, 0, 0xFF00 must stay (254,
    // 0, 254) and not become the key.
    const struct {
        const char *what;
        int colour;                // PNG colour type
        Bytes samples;             // the one row
        Bytes transparency;        // a tRNS chunk, or nothing
        std::vector<Rgb> expected; // the key where the pixel is see-through
    } cases[] = {
        {"RGB near the key", 2,
         samples_16({0xFF00, 0, 0xFF00, 0xFFFF, 0x00C0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0x8080, 0xFFFF}), "",
         {{254, 0, 254}, {255, 1, 255}, key, {255, 128, 255}}},
        {"RGBA, alpha 0, 1, 200, 255 and 65535", 6,
         samples_16({10 * 257, 20 * 257, 30 * 257, 0, 0xFF00, 0, 0xFF00, 1, 40 * 257, 50 * 257, 60 * 257, 200,
                     70 * 257, 80 * 257, 90 * 257, 255, 0x1234, 0x5678, 0x9ABC, 0xFFFF}),
         "", {key, {254, 0, 254}, {40, 50, 60}, {70, 80, 90}, {18, 86, 154}}},
        {"grey + alpha, alpha 0, 1, 200 and 255", 4, samples_16({0x7F7F, 0, 0x7F7F, 1, 0x7F7F, 200, 0xFF00, 255}),
         "", {key, {127, 127, 127}, {127, 127, 127}, {254, 254, 254}}},
        {"grey, tRNS 0x1234", 0, samples_16({0x1234, 0x1235, 0x1233}), png_chunk("tRNS", samples_16({0x1234})),
         {key, {18, 18, 18}, {18, 18, 18}}},
        {"RGB, tRNS near the key", 2, samples_16({0xFF00, 0, 0xFF00, 0xFF01, 0, 0xFF00, 0x0101, 0x0202, 0x0303}),
         png_chunk("tRNS", samples_16({0xFF00, 0, 0xFF00})), {key, {254, 0, 254}, {1, 2, 3}}},
        {"RGBA, every alpha 0", 6, samples_16({0xFF00, 0, 0xFF00, 0, 10 * 257, 20 * 257, 30 * 257, 0}), "",
         {{254, 0, 254}, {10, 20, 30}}},
        {"grey + alpha, every alpha 0", 4, samples_16({0x7F7F, 0, 0xFF00, 0}), "",
         {{127, 127, 127}, {254, 254, 254}}},
    };
    for (const auto &c : cases) {
        // The row is as wide as its list of expected colours, so `samples` must hold that many
        // pixels of the colour type's channels: 1 sample each for grey, 2 for grey with alpha, 3
        // for RGB and 4 for RGBA.
        const int width = int(c.expected.size());
        BITMAP *image = load(png_fixtures::png_of_rows(width, 1, 16, c.colour, c.samples, c.transparency), IMAGE_PNG);
        ASSERT_NE(image, nullptr) << c.what;
        for (int x = 0; x < width; x++) {
            const Rgb &e = c.expected[size_t(x)];
            const int pixel = getpixel(image, x, 0);
            EXPECT_EQ(pixel, makecol(e.r, e.g, e.b))
                << c.what << " at " << x << ": " << getr(pixel) << "," << getg(pixel) << "," << getb(pixel);
        }
        destroy_bitmap(image);
    }
}

// Every 16-bit value comes out as libpng's own rounding (png_set_scale_16)
// makes it.
TEST_F(ImageFile, SixteenBitPngSamplesRoundAsLibpngScalesThem)
{
    RestoreDepth restore;
    set_color_depth(32);
    Bytes samples;
    // 256 x 256 pixels are exactly the 65536 values. Red runs up and green down, and blue
    // multiplies by an odd number modulo 65536, which also meets each value once, in another
    // order. All three channels are thus covered in full, with different values side by side.
    for (unsigned v = 0; v < 65536; v++)
        samples += png_fixtures::samples_16({v, 65535 - v, v * 97 & 0xFFFF});
    const Bytes file = png_fixtures::png_of_rows(256, 256, 16, 2, samples);
    const Picture reference = png_fixtures::read_png_scaled(file);
    BITMAP *image = load(file, IMAGE_PNG);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const uint8_t *p = reference.at(x, y);
            ASSERT_EQ(getpixel(image, x, y), makecol(p[0], p[1], p[2])) << "value " << y * 256 + x;
        }
    destroy_bitmap(image);
}

// A 96 x 72 picture followed in its zlib stream by 8 GiB of zeros: the
// picture comes out whole, and reading stopped within the first few
// kilobytes of an 8 MB file, so nothing after the rows was inflated.
TEST_F(ImageFile, OverlongPngStreamIsReadNoFurtherThanItsPicture)
{
    Picture picture;
    picture.width = 96;
    picture.height = 72;
    for (int i = 0; i < 96 * 72; i++)
        picture.rgba.insert(picture.rgba.end(), {uint8_t(i), uint8_t(i / 96), 200, 255});
    // The count is widened to 64 bits before the shift, as 8 << 30 does not fit in an int.
    const Bytes file = png_fixtures::overlong_png(picture, uint64_t(8) << 30);
    // Makes sure that the zeros really are in the file. With a small file, the limit on the bytes
    // consumed further down would prove nothing.
    ASSERT_GT(file.size(), 8000000u);
    const unsigned char *data = reinterpret_cast<const unsigned char *>(file.data());
    // Data behind the picture's rows is not a fault of the header, so the file has to get past the
    // check and leave the matter to the decoder.
    EXPECT_EQ(image_header_fault(data, file.size(), IMAGE_PNG), "");
    size_t consumed = 0;
    std::string why;
    // The decoder is called directly because it reports how many bytes it took in, which the
    // loader used elsewhere here does not return.
    BITMAP *image = decode_png(data, file.size(), &why, &consumed);
    expect_keyed(image, picture, "overlong stream");
    EXPECT_LT(consumed, 64u * 1024) << "of " << file.size() << " bytes";
    if (image)
        destroy_bitmap(image);
}

// The display falls back to 16-bit colour; pictures follow it.
TEST_F(ImageFile, PicturesComeInTheCurrentDepth)
{
    // Hides the outer type of the same name inside this test, and sets a fixed 32 bits at the end.
    struct RestoreDepth {
        ~RestoreDepth() { set_color_depth(32); }
    } restore;
    set_color_depth(16);
    // One picture of each format, all loaded after the depth was changed, since each decoder has
    // to follow it on its own.
    BITMAP *pictures[] = {
        load(bmp(7, 5, 32), IMAGE_BMP),
        load_checked_image(SEEDS + "image_png/small_rgba.png", IMAGE_PNG),
        load_checked_image(SEEDS + "image_jpeg/small.jpg", IMAGE_JPEG),
    };
    for (BITMAP *picture : pictures) {
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(bitmap_color_depth(picture), 16);
    }
    // In the generated BMP the pixel at (3, 2) has green 2 and blue 3. makecol packs the expected
    // colour for 16 bits as well, so both sides drop the same bits.
    EXPECT_EQ(getpixel(pictures[0], 3, 2), makecol(200, 2, 3));
    EXPECT_EQ(getpixel(pictures[1], 1, 1), makecol(40, 60, 40));
    for (BITMAP *picture : pictures)
        destroy_bitmap(picture);
}

// The line on standard error tells a missing file from one in the way.
TEST_F(ImageFile, WhatIsNotAPlainFileIsNoImage)
{
    const std::string missing = dir.file("missing.bmp"), folder = dir.file("folder.png"), file = dir.file("notes");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    write_file(file, "BM");
    const struct {
        std::string path;
        ImageFormat format;
        const char *reason;
    } cases[] = {
        {missing, IMAGE_BMP, "no such file"},
        {dir.path, IMAGE_BMP, "not a regular file"},
        {folder, IMAGE_PNG, "not a regular file"},
        {file + "/picture.bmp", IMAGE_BMP, "Not a directory"},
    };
    for (const auto &c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_checked_image(c.path, c.format), nullptr) << c.path;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Cannot load the image " + c.path + ": " + c.reason + ".\n");
    }
    // Read as the format asked for, whatever the name says.
    std::string named_png = dir.file("sheet.png");
    write_file(named_png, bmp(2, 2, 24));
    BITMAP *image = load_checked_image(named_png, IMAGE_BMP);
    EXPECT_NE(image, nullptr);
    if (image)
        destroy_bitmap(image);
    EXPECT_EQ(load_checked_image(named_png, IMAGE_PNG), nullptr);
}

#ifndef _WIN32
// A picture the user may not read says so, whoever runs the tests: root is
// spared by no mode bits, so the child first becomes an ordinary user.
TEST_F(ImageFile, PictureTheUserMayNotReadSaysSo)
{
    constexpr uid_t NOBODY = 65534;
    const std::string locked = dir.file("pointer_01.bmp");
    write_file(locked, bmp(2, 2, 24));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    expect_fatal(
        [&] {
            if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
                _exit(2);  // no other user to be: the status fails the test
            load_required_image(locked);
        },
        EXIT_IMAGE_UNREADABLE,
        "Cannot load the image .*/pointer_01\\.bmp: no permission to read it\\.\n.*Cannot load the image "
        ".*/pointer_01\\.bmp\\.  Check");
}
#endif

// The limit in docs/formats.md: 67,110,912 bytes (64 MiB and 2 KiB) are read, one
// byte more is refused unread, even as a sound picture.
TEST_F(ImageFile, FileSizeLimitIsTheReadmes)
{
    constexpr size_t LIMIT = 67110912;
    constexpr uint32_t SIDE = 4096;
    // The largest picture allowed needs 4096 * 4096 * 4 = 67108864 bytes for its pixels. Starting
    // them at the remaining 2048 makes the file end exactly at the limit, with an unused gap
    // behind the 54 header bytes.
    constexpr size_t PIXELS_AT = LIMIT - size_t(SIDE) * SIDE * 4;
    Bytes file = bmp(1, 1, 32);
    // Reuses the header of a 1 x 1 picture and patches in the start of the pixels, the width and
    // the height. The old pixel is cut off first, so that resize fills everything behind the
    // header.
    file = with_le(with_le(with_le(file.substr(0, 54), 10, PIXELS_AT), 18, SIDE), 22, SIDE);
    // Sets the gap and the pixels to 0x40 alike, so each channel of the last pixel must read 0x40.
    file.resize(LIMIT, '\x40');
    BITMAP *image = load(file, IMAGE_BMP);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w, int(SIDE));
    EXPECT_EQ(getpixel(image, 4095, 4095), makecol(0x40, 0x40, 0x40));
    destroy_bitmap(image);

    // The picture described by the header is still complete and sound, so the extra byte is the
    // one thing that can get the file refused.
    file += '\0';
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(file, IMAGE_BMP), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot load the image " + path(IMAGE_BMP) + ": 67110913 bytes, more than 67110912.\n");
}

TEST(ImageFormatForPath, PicksTheFormatByExtension)
{
    // The case of the letters does not matter, and just the last extension counts:
    // "picture.png.txt" is unknown. So is "images.png/picture", where the dot belongs to a folder.
    // In rows that are not known, the format is a filler and is not compared.
    const struct {
        const char *path;
        bool known;
        ImageFormat format;
    } cases[] = {
        {"system/images/fonts/standard.bmp", true, IMAGE_BMP},
        {"a/b/001.PNG", true, IMAGE_PNG},
        {"bg/generic_01.jpg", true, IMAGE_JPEG},
        {"photo.JPeG", true, IMAGE_JPEG},
        {"picture.pcx", false, IMAGE_BMP},
        {"picture", false, IMAGE_BMP},
        {"images.png/picture", false, IMAGE_BMP},
        {"picture.png.txt", false, IMAGE_BMP},
    };
    for (const auto &c : cases) {
        ImageFormat format = IMAGE_BMP;
        EXPECT_EQ(image_format_for_path(c.path, &format), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.path;
        }
    }
}

TEST_F(ImageFile, RefusedFilesKeepTheirCallersMessageAndStatus)
{
    std::string rle = dir.file("standard.bmp");
    write_file(rle, read_required_file(REGRESSIONS + "image_bmp/rle8.bmp"));
    expect_fatal([&] { load_font(1, rle, 8, 8); }, EXIT_IMAGE_UNREADABLE,
                 "Cannot load the font sheet .*/standard\\.bmp\\.");

    std::string huge = dir.file("big_01_u.png");
    write_file(huge, read_required_file(REGRESSIONS + "image_png/huge_size.png"));
    expect_fatal([&] { load_required_image(huge); }, EXIT_IMAGE_UNREADABLE,
                 "Cannot load the image .*/big_01_u\\.png\\.  Check and make sure that it is present and readable\\.");
}

#ifndef _WIN32
// Every allocation on a 4096 x 4096 picture's way in (the file's bytes,
// the decoded rows, the bitmap) may fail: each failure is the caller's
// message and status, never std::bad_alloc. The headroom takes the first
// allocation of 64 MB away, or leaves it and takes the second. Windows has
// no ulimit -v to leave it short.
TEST_F(ImageFile, PicturesTooBigForTheMemoryLeftGiveTheirCallersMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start, so no address-space limit "
                    "can be set under it; the end-to-end font sheet rows cover this build with its own "
                    "allocation limit";
#endif
    const std::string sheet = dir.file("standard.bmp"), button = dir.file("big_01_u.png"),
                      background = dir.file("generic_01.jpg"), progressive = dir.file("generic_02.jpg");
    write_file(sheet, bmp(MAX_IMAGE_SIDE, MAX_IMAGE_SIDE, 32));
    Picture plain;
    plain.width = plain.height = MAX_IMAGE_SIDE;
    plain.rgba.assign(size_t(MAX_IMAGE_SIDE) * MAX_IMAGE_SIDE * 4, 90);
    write_file(button, encode_png(plain, PngKind::RGB));
    // A progressive decoder holds every coefficient, over 24 MB here, before
    // the bitmap is asked for: libjpeg's own allocation is the one that fails.
    image_fixtures::JpegForm passes;
    passes.progressive = true;
    write_file(progressive, image_fixtures::encode_jpeg(plain, passes));
    plain.rgba.clear();
    plain.rgba.shrink_to_fit();
    BITMAP *big = create_bitmap(MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    clear_to_color(big, makecol(90, 90, 90));
    ASSERT_EQ(save_jpg(background.c_str(), big, nullptr), 0);
    destroy_bitmap(big);

    const std::string sheet_failed = "Cannot load the font sheet .*/standard\\.bmp\\.";
    // The reason line comes first, then the box's message.
    const std::string no_room_for_bytes = "Cannot load the image .*/standard\\.bmp: not enough memory\\..*"
                                          "Cannot load the image .*/standard\\.bmp\\.  Check";
    const struct {
        const char *what;
        int headroom_mb;
        std::function<void()> load;
        std::string message;
    } cases[] = {
        {"BMP font sheet, no room for its bytes", 32, [&] { load_font(1, sheet, 8, 8); }, sheet_failed},
        {"BMP font sheet, no room for its bitmap", 100, [&] { load_font(1, sheet, 8, 8); }, sheet_failed},
        {"BMP picture, no room for its bytes", 32, [&] { load_required_image(sheet); }, no_room_for_bytes},
        {"PNG button, no room for its rows", 32, [&] { load_required_image(button); },
         "Cannot load the image .*/big_01_u\\.png\\."},
        {"PNG button, no room for its bitmap", 100, [&] { load_required_image(button); },
         "Cannot load the image .*/big_01_u\\.png\\."},
        {"JPEG background, no room for its bitmap", 32, [&] { load_required_image(background); },
         "Cannot load the image .*/generic_01\\.jpg\\."},
        {"progressive JPEG, no room for libjpeg's own buffers", 32,
         [&] {
             // Not even in what earlier tests left free inside the heap.
             low_memory::leave_only(8 << 20);
             load_required_image(progressive);
         },
         "Cannot load the image .*/generic_02\\.jpg: not enough memory\\..*"
         "Cannot load the image .*/generic_02\\.jpg\\.  Check"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the child `headroom_mb` of address space, as a user's ulimit -v does.
        expect_fatal(
            [&] {
                low_memory::leave_headroom(uint64_t(c.headroom_mb) << 20);
                c.load();
            },
            EXIT_IMAGE_UNREADABLE, c.message);
    }
}
#endif

// Light magenta becomes the key wherever it stands in a font sheet or a
// tileset, the first and last columns and rows too; a colour one step off
// it stays a colour.
TEST(ColourKey, LightMagentaAnywhereInSheetsAndTilesetsBecomesTheKey)
{
    widget_test::GameFolder folder;
    const int light = makecol(255, 128, 255), almost = makecol(255, 127, 255), plain = makecol(10, 20, 30);
    constexpr int W = 64, H = 1248;
    const std::pair<int, int> lights[] = {{0, 0}, {0, H / 2}, {0, H - 1}, {W - 1, 0}, {W - 1, H - 1}, {W / 2, 0}};
    BITMAP *picture = create_bitmap(W, H);
    clear_to_color(picture, plain);
    for (const auto &[x, y] : lights)
        putpixel(picture, x, y, light);
    putpixel(picture, 1, 1, almost);
    ASSERT_EQ(save_bmp("system/images/tilesets/001.bmp", picture, nullptr), 0);
    ASSERT_EQ(save_bmp("sheet.bmp", picture, nullptr), 0);
    destroy_bitmap(picture);
    const struct {
        const char *what;
        BITMAP *(*load)();
    } loaders[] = {
        {"font sheet", [] { load_font(SMALL_FONT, "sheet.bmp", 8, 8); return font_table[SMALL_FONT].sheet; }},
        {"tileset", [] { edited_map.load_tileset("001"); return edited_map.tileset; }},
    };
    for (const auto &loader : loaders) {
        BITMAP *loaded = loader.load();
        ASSERT_NE(loaded, nullptr) << loader.what;
        for (const auto &[x, y] : lights)
            EXPECT_EQ(getpixel(loaded, x, y), makecol(255, 0, 255)) << loader.what << " at " << x << "," << y;
        EXPECT_EQ(getpixel(loaded, 1, 1), almost) << loader.what;
        EXPECT_EQ(getpixel(loaded, 1, 0), plain) << loader.what;
    }
    process_state::reset();
}

TEST(TilesetReload, SecondLoadReplacesTheFirstPicture)
{
    widget_test::GameFolder folder;
    BITMAP *first = widget_test::make_picture(64, 1248, makecol(10, 20, 30));
    ASSERT_EQ(save_png("system/images/tilesets/001.png", first, nullptr), 0);
    destroy_bitmap(first);
    // The map is shared by the whole program, so its present picture is set aside and put back at
    // the end. Starting from null makes the first load the one that fills the slot and the second
    // the one that has to replace it.
    BITMAP *kept = edited_map.tileset;
    edited_map.tileset = nullptr;
    edited_map.load_tileset("001");
    edited_map.load_tileset("001");  // a leak here shows in the sanitizer build
    ASSERT_NE(edited_map.tileset, nullptr);
    EXPECT_EQ(getpixel(edited_map.tileset, 40, 60), makecol(10, 20, 30));
    // Destroys the picture of the second load, which the map still holds. The pointer must then be
    // overwritten with the old one, or it would be left pointing at freed memory.
    destroy_bitmap(edited_map.tileset);
    edited_map.tileset = kept;
}

}  // namespace
