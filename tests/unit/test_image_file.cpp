// The checked image loader: which headers are refused before a decoder
// sees them, what the accepted files decode to, and that the callers keep
// their message and status for a refused file.
#include <allegro.h>
#include <gtest/gtest.h>
#include <jpgalleg.h>
#include <loadpng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/image_file.h"
#include "app/shared.h"
#include "editor/tile_map.h"
#include "text/fonts.h"
#include "text_fixtures.h"
#include "widget_test_support.h"

namespace {

using Bytes = std::string;
using text_fixtures::ScratchDir;
using text_fixtures::write_file;

const std::string IMAGES = std::string(GAME_DIR) + "/system/images/";
const std::string REGRESSIONS = std::string(GAME_DIR) + "/../tests/fuzz/regressions/";

Bytes read_bytes(const std::string &path)
{
    Bytes bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot read " + path);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

void put_le(Bytes &b, size_t at, uint32_t value, int size)
{
    Bytes field;
    for (int i = 0; i < size; i++)
        field += char(value >> (8 * i));
    b.replace(at, size_t(size), field);
}

void put_be(Bytes &b, size_t at, uint32_t value, int size)
{
    Bytes field;
    for (int i = size - 1; i >= 0; i--)
        field += char(value >> (8 * i));
    b.replace(at, size_t(size), field);
}

// An uncompressed bottom-up BMP; pixel (x, y) of the picture has blue x,
// green y, red 200 (and alpha 255 in 32-bit files).
Bytes bmp(int w, int h, int bits)
{
    int stride = (w * bits + 31) / 32 * 4;
    Bytes b(54 + size_t(stride) * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put_le(b, 2, uint32_t(b.size()), 4);
    put_le(b, 10, 54, 4);
    put_le(b, 14, 40, 4);
    put_le(b, 18, uint32_t(w), 4);
    put_le(b, 22, uint32_t(h), 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, uint32_t(bits), 2);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            size_t at = 54 + size_t(h - 1 - y) * stride + size_t(x) * (bits / 8);
            b[at] = char(x);
            b[at + 1] = char(y);
            b[at + 2] = char(200);
            if (bits == 32)
                b[at + 3] = char(255);
        }
    return b;
}

Bytes with_le(Bytes b, size_t at, uint32_t value, int size = 4)
{
    put_le(b, at, value, size);
    return b;
}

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

// Offset of the first marker segment `marker` in a JPEG (of its 0xFF).
size_t jpeg_segment(const Bytes &b, unsigned char marker)
{
    size_t pos = 2;
    while (static_cast<unsigned char>(b[pos + 1]) != marker)
        pos += 2 + (static_cast<unsigned char>(b[pos + 2]) << 8 | static_cast<unsigned char>(b[pos + 3]));
    return pos;
}

const char *extension(ImageFormat format)
{
    static const char *const names[IMAGE_FORMAT_COUNT] = {".bmp", ".png", ".jpg"};
    return names[format];
}

struct HeaderCase {
    const char *what;
    ImageFormat format;
    Bytes bytes;
    int width;  // expected decoded size; 0: refused
    int height;
};

class ImageFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_png_file_type();
        jpgalleg_init();
    }
    // Writes `bytes` as a file of `format` and loads it through the check.
    BITMAP *load(const Bytes &bytes, ImageFormat format)
    {
        std::string path = dir.file(std::string("picture") + extension(format));
        write_file(path, bytes);
        return load_checked_image(path, format);
    }
    ScratchDir dir;
};

TEST_F(ImageFile, HeadersAreCheckedBeforeDecoding)
{
    const Bytes bmp24 = bmp(5, 3, 24);
    const Bytes sheet = read_bytes(IMAGES + "fonts/standard.bmp");
    const Bytes png = read_bytes(IMAGES + "buttons/big_01_u.png");
    const Bytes jpeg = read_bytes(IMAGES + "bg/generic_01.jpg");
    const size_t sof = jpeg_segment(jpeg, 0xC0);
    const size_t sos = jpeg_segment(jpeg, 0xDA);
    const size_t idat = png.find("IDAT") - 4;

    const std::vector<HeaderCase> cases = {
        {"BMP 24-bit", IMAGE_BMP, bmp24, 5, 3},
        {"BMP 32-bit", IMAGE_BMP, bmp(3, 4, 32), 3, 4},
        {"BMP shipped sheet", IMAGE_BMP, sheet, 136, 152},
        {"BMP colour table before the pixels", IMAGE_BMP,
         with_le(with_le(bmp24.substr(0, 54) + Bytes(8, '\0') + bmp24.substr(54), 10, 62), 46, 2), 5, 3},
        {"BMP empty file", IMAGE_BMP, "", 0, 0},
        {"BMP header cut", IMAGE_BMP, cut(bmp24, 53), 0, 0},
        {"BMP pixels cut", IMAGE_BMP, cut(bmp24, bmp24.size() - 1), 0, 0},
        {"BMP first half of a sheet", IMAGE_BMP, cut(sheet, sheet.size() / 2), 0, 0},
        {"BMP wrong magic", IMAGE_BMP, with_byte(bmp24, 1, 'A'), 0, 0},
        {"BMP zero width", IMAGE_BMP, with_le(bmp24, 18, 0), 0, 0},
        {"BMP zero height", IMAGE_BMP, with_le(bmp24, 22, 0), 0, 0},
        {"BMP top-down", IMAGE_BMP, with_le(bmp24, 22, uint32_t(-3)), 0, 0},
        {"BMP width above the limit", IMAGE_BMP, with_le(bmp24, 18, MAX_IMAGE_SIDE + 1), 0, 0},
        {"BMP 100000 square", IMAGE_BMP, read_bytes(REGRESSIONS + "image_bmp/huge_size.bmp"), 0, 0},
        {"BMP RLE8 (issue reproducer)", IMAGE_BMP, read_bytes(REGRESSIONS + "image_bmp/rle8.bmp"), 0, 0},
        {"BMP 24-bit marked RLE8", IMAGE_BMP, with_le(bmp24, 30, 1), 0, 0},
        {"BMP 24-bit marked RLE4", IMAGE_BMP, with_le(bmp24, 30, 2), 0, 0},
        {"BMP bit fields", IMAGE_BMP, with_le(bmp(3, 4, 32), 30, 3), 0, 0},
        {"BMP 8-bit", IMAGE_BMP, with_le(bmp24, 28, 8, 2), 0, 0},
        {"BMP 16-bit", IMAGE_BMP, with_le(bmp24, 28, 16, 2), 0, 0},
        {"BMP OS/2 header", IMAGE_BMP, with_le(bmp24, 14, 12), 0, 0},
        {"BMP version 5 header", IMAGE_BMP, with_le(bmp24, 14, 124), 0, 0},
        {"BMP pixel offset 0x7FFFFFFF", IMAGE_BMP, with_le(sheet, 10, 0x7FFFFFFF), 0, 0},
        {"BMP pixel offset inside the header", IMAGE_BMP, with_le(bmp24, 10, 20), 0, 0},
        {"BMP colour count too large", IMAGE_BMP, with_le(bmp24, 46, 100000), 0, 0},

        {"PNG shipped button", IMAGE_PNG, png, 256, 34},
        {"PNG empty file", IMAGE_PNG, "", 0, 0},
        {"PNG header cut", IMAGE_PNG, cut(png, 30), 0, 0},
        {"PNG cut in its image data", IMAGE_PNG, cut(png, idat + 20), 0, 0},
        {"PNG without its end chunk", IMAGE_PNG, cut(png, png.size() - 12), 0, 0},
        {"PNG wrong signature", IMAGE_PNG, with_byte(png, 1, 'p'), 0, 0},
        {"PNG first chunk not the header", IMAGE_PNG, with_byte(png, 12, 'X'), 0, 0},
        {"PNG zero width", IMAGE_PNG, with_be(png, 16, 0), 0, 0},
        {"PNG zero height", IMAGE_PNG, with_be(png, 20, 0), 0, 0},
        {"PNG height above the limit", IMAGE_PNG, with_be(png, 20, MAX_IMAGE_SIDE + 1), 0, 0},
        {"PNG 100000 square (issue reproducer)", IMAGE_PNG, read_bytes(REGRESSIONS + "image_png/huge_size.png"), 0,
         0},
        {"PNG RGB at 4 bits", IMAGE_PNG, with_byte(png, 24, 4), 0, 0},
        {"PNG colour type 5", IMAGE_PNG, with_byte(png, 25, 5), 0, 0},
        {"PNG interlace method 2", IMAGE_PNG, with_byte(png, 28, 2), 0, 0},
        {"PNG chunk length past the end", IMAGE_PNG, with_be(png, idat, 0x7FFFFFF0), 0, 0},
        {"PNG no image data", IMAGE_PNG, png.substr(0, 33) + png.substr(png.size() - 12), 0, 0},

        {"JPEG shipped background", IMAGE_JPEG, jpeg, 640, 480},
        {"JPEG empty file", IMAGE_JPEG, "", 0, 0},
        {"JPEG wrong magic", IMAGE_JPEG, with_byte(jpeg, 1, 0xD9), 0, 0},
        {"JPEG cut in its frame header", IMAGE_JPEG, cut(jpeg, sof + 6), 0, 0},
        {"JPEG cut in its scan", IMAGE_JPEG, cut(jpeg, jpeg.size() / 2), 0, 0},
        {"JPEG zero height", IMAGE_JPEG, with_be(jpeg, sof + 5, 0, 2), 0, 0},
        {"JPEG zero width", IMAGE_JPEG, with_be(jpeg, sof + 7, 0, 2), 0, 0},
        {"JPEG 60000 square", IMAGE_JPEG, read_bytes(REGRESSIONS + "image_jpeg/huge_size.jpg"), 0, 0},
        {"JPEG 12-bit samples", IMAGE_JPEG, with_byte(jpeg, sof + 4, 12), 0, 0},
        {"JPEG lossless coding", IMAGE_JPEG, with_byte(jpeg, sof + 1, 0xC3), 0, 0},
        {"JPEG arithmetic coding", IMAGE_JPEG, with_byte(jpeg, sof + 1, 0xC9), 0, 0},
        {"JPEG four components", IMAGE_JPEG, with_byte(jpeg, sof + 9, 4), 0, 0},
        {"JPEG sampling factor 0", IMAGE_JPEG, with_byte(jpeg, sof + 11, 0x01), 0, 0},
        {"JPEG scan before its frame", IMAGE_JPEG, with_byte(jpeg, sof + 1, 0xFE), 0, 0},
        {"JPEG segment length past the end", IMAGE_JPEG, with_be(jpeg, sos + 2, 0xFFFF, 2), 0, 0},
        {"JPEG without its end marker", IMAGE_JPEG, cut(jpeg, jpeg.size() - 2), 0, 0},
    };
    for (const HeaderCase &c : cases) {
        const unsigned char *data = reinterpret_cast<const unsigned char *>(c.bytes.data());
        const char *fault = image_header_fault(data, c.bytes.size(), c.format);
        BITMAP *image = load(c.bytes, c.format);
        if (c.width == 0) {
            EXPECT_NE(fault, nullptr) << c.what;
            EXPECT_EQ(image, nullptr) << c.what;
        } else {
            EXPECT_EQ(fault, nullptr) << c.what << ": " << fault;
            ASSERT_NE(image, nullptr) << c.what;
            EXPECT_EQ(image->w, c.width) << c.what;
            EXPECT_EQ(image->h, c.height) << c.what;
            EXPECT_EQ(bitmap_color_depth(image), get_color_depth()) << c.what;
        }
        if (image)
            destroy_bitmap(image);
    }
}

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

// The decoders behind the check are the library's own: every shipped
// picture comes out exactly as load_bitmap reads it.
TEST_F(ImageFile, ShippedPicturesDecodeAsTheLibraryReadsThem)
{
    const char *const shipped[] = {
        "fonts/standard.bmp",   "fonts/lat16w.bmp",       "mouse/pointer_01.bmp", "tilesets/001.png",
        "buttons/big_01_u.png", "buttons/big_01_h.png",   "buttons/big_01_d.png", "buttons/en_u.png",
        "buttons/sw_d.png",     "buttons/du_h.png",       "buttons/sp_u.png",     "bg/generic_01.jpg",
    };
    for (const char *name : shipped) {
        std::string path = IMAGES + name;
        ImageFormat format;
        ASSERT_TRUE(image_format_for_path(path, &format)) << name;
        BITMAP *checked = load_checked_image(path, format);
        BITMAP *direct = load_bitmap(path.c_str(), nullptr);
        ASSERT_NE(checked, nullptr) << name;
        ASSERT_NE(direct, nullptr) << name;
        ASSERT_EQ(checked->w, direct->w) << name;
        ASSERT_EQ(checked->h, direct->h) << name;
        int differing = 0;
        for (int y = 0; y < checked->h; y++)
            for (int x = 0; x < checked->w; x++)
                differing += getpixel(checked, x, y) != getpixel(direct, x, y);
        EXPECT_EQ(differing, 0) << name;
        destroy_bitmap(checked);
        destroy_bitmap(direct);
    }
}

TEST_F(ImageFile, WhatIsNotAPlainFileIsNoImage)
{
    EXPECT_EQ(load_checked_image(dir.file("missing.bmp"), IMAGE_BMP), nullptr);
    EXPECT_EQ(load_checked_image(dir.path, IMAGE_BMP), nullptr) << "a directory";
    std::string folder = dir.file("folder.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(load_checked_image(folder, IMAGE_PNG), nullptr);
    // Read as the format asked for, whatever the name says.
    std::string named_png = dir.file("sheet.png");
    write_file(named_png, bmp(2, 2, 24));
    BITMAP *image = load_checked_image(named_png, IMAGE_BMP);
    EXPECT_NE(image, nullptr);
    if (image)
        destroy_bitmap(image);
    EXPECT_EQ(load_checked_image(named_png, IMAGE_PNG), nullptr);
}

TEST(ImageFormatForPath, PicksTheFormatByExtension)
{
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

// allegro_message writes to stdout under the null system driver; the death
// tests read stderr.
void with_message_on_stderr(const std::function<void()> &load)
{
    dup2(STDERR_FILENO, STDOUT_FILENO);
    load();
}

TEST_F(ImageFile, RefusedFilesKeepTheirCallersMessageAndStatus)
{
    std::string rle = dir.file("standard.bmp");
    write_file(rle, read_bytes(REGRESSIONS + "image_bmp/rle8.bmp"));
    EXPECT_EXIT(with_message_on_stderr([&] { load_font(1, rle, 8, 8); }),
                ::testing::ExitedWithCode(EXIT_IMAGE_FAILED), "Cannot load the font sheet .*/standard\\.bmp\\.");

    std::string huge = dir.file("big_01_u.png");
    write_file(huge, read_bytes(REGRESSIONS + "image_png/huge_size.png"));
    EXPECT_EXIT(with_message_on_stderr([&] { load_required_image(huge); }),
                ::testing::ExitedWithCode(EXIT_IMAGE_FAILED),
                "Cannot load the image .*/big_01_u\\.png\\.  Check and make sure that it is present and readable\\.");
}

TEST(TilesetReload, SecondLoadReplacesTheFirstPicture)
{
    widget_test::GameFolder folder;
    BITMAP *first = widget_test::make_picture(64, 1248, makecol(10, 20, 30));
    ASSERT_EQ(save_png("system/images/tilesets/001.png", first, nullptr), 0);
    destroy_bitmap(first);
    BITMAP *kept = edited_map.tileset;
    edited_map.tileset = nullptr;
    edited_map.load_tileset("001");
    edited_map.load_tileset("001");  // a leak here shows in the sanitizer build
    ASSERT_NE(edited_map.tileset, nullptr);
    EXPECT_EQ(getpixel(edited_map.tileset, 40, 60), makecol(10, 20, 30));
    destroy_bitmap(edited_map.tileset);
    edited_map.tileset = kept;
}

}  // namespace
