// Header checks per image format, the file reader and the decoder table.
#include "app/image_file.h"

#include <png.h>       // PNG decoder
#include <strings.h>   // strcasecmp
#include <sys/stat.h>  // stat, S_ISREG

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>  // JPEG decoder; after <cstdio>: it needs FILE

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t BMP_FILE_HEADER = 14;
constexpr size_t BMP_INFO_HEADER = 40;  // the only variant we read
constexpr size_t BMP_HEADERS = BMP_FILE_HEADER + BMP_INFO_HEADER;
constexpr uint32_t BMP_MAX_COLOURS = 256;  // optional table before true-colour pixels

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t PNG_IHDR_LENGTH = 13;
constexpr uint32_t PNG_MAX_CHUNK = 0x7FFFFFFF;
constexpr size_t PNG_CHUNK_FRAME = 12;  // length, type, CRC

constexpr unsigned char MARKER_SOF_BASELINE = 0xC0;
constexpr unsigned char MARKER_SOF_PROGRESSIVE = 0xC2;
constexpr unsigned char MARKER_SOS = 0xDA;
constexpr unsigned char MARKER_EOI = 0xD9;
// Each scan of a progressive file is a pass over the whole picture; real
// encoders write about ten.
constexpr int JPEG_MAX_SCANS = 256;

// One entry per ImageFormat: the names it goes by, its check and its decoder.
struct ImageReader {
    const char *extensions[2];                                    // lower case, nullptr-padded
    const char *(*check)(const unsigned char *data, size_t size);  // see image_header_fault
    BITMAP *(*decode)(Bytes &bytes);  // only bytes the check passed; nullptr on failure
};

uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
uint16_t be16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char *p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }

bool side_ok(int64_t side) { return side >= 1 && side <= MAX_IMAGE_SIDE; }

// Plain uncompressed 24- or 32-bit BMP with the 40-byte header, bottom-up.
// The library's reader crashes on RLE data and on sizes it cannot
// allocate, and walks a palette of any length the offset implies.
const char *check_bmp(const unsigned char *data, size_t size)
{
    if (size < BMP_HEADERS)
        return "too short for a BMP header";
    if (data[0] != 'B' || data[1] != 'M')
        return "not a BMP file";
    if (le32(data + 14) != BMP_INFO_HEADER)
        return "unsupported BMP header variant";
    int64_t width = int32_t(le32(data + 18));
    int64_t height = int32_t(le32(data + 22));
    if (!side_ok(width) || !side_ok(height))
        return "BMP size out of range";
    uint16_t bits = le16(data + 28);
    if (bits != 24 && bits != 32)
        return "unsupported BMP bit depth";
    if (le32(data + 30) != 0)
        return "compressed BMP";
    if (le32(data + 46) > BMP_MAX_COLOURS)
        return "BMP colour table too large";
    uint64_t offset = le32(data + 10);
    if (offset < BMP_HEADERS || offset > BMP_HEADERS + 4 * BMP_MAX_COLOURS)
        return "BMP pixel offset out of range";
    uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    if (offset + stride * uint64_t(height) > size)
        return "BMP pixel data truncated";
    return nullptr;
}

// Valid PNG bit depths per colour type, as bit sets (bit n: depth n).
bool png_depth_ok(unsigned colour_type, unsigned depth)
{
    static const uint32_t depths[7] = {
        1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16,  // 0 grey
        0,
        1u << 8 | 1u << 16,                      // 2 RGB
        1u << 1 | 1u << 2 | 1u << 4 | 1u << 8,   // 3 palette
        1u << 8 | 1u << 16,                      // 4 grey + alpha
        0,
        1u << 8 | 1u << 16,                      // 6 RGBA
    };
    return colour_type < 7 && depth < 32 && (depths[colour_type] >> depth & 1);
}

// Signature, IHDR first and sound, then an intact chain of chunks with
// image data up to IEND: a cut file never reaches the decoder.
const char *check_png(const unsigned char *data, size_t size)
{
    if (size < sizeof PNG_SIGNATURE + PNG_CHUNK_FRAME + PNG_IHDR_LENGTH)
        return "too short for a PNG header";
    for (size_t i = 0; i < sizeof PNG_SIGNATURE; i++)
        if (data[i] != PNG_SIGNATURE[i])
            return "not a PNG file";
    const unsigned char *ihdr = data + sizeof PNG_SIGNATURE;
    if (be32(ihdr) != PNG_IHDR_LENGTH || std::string(reinterpret_cast<const char *>(ihdr + 4), 4) != "IHDR")
        return "PNG does not start with its header chunk";
    if (!side_ok(be32(ihdr + 8)) || !side_ok(be32(ihdr + 12)))
        return "PNG size out of range";
    if (!png_depth_ok(ihdr[17], ihdr[16]))
        return "invalid PNG bit depth or colour type";
    if (ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
        return "invalid PNG compression, filter or interlace method";

    bool image_data = false;
    size_t pos = sizeof PNG_SIGNATURE;
    while (true) {
        if (size - pos < PNG_CHUNK_FRAME)
            return "PNG truncated";
        uint32_t length = be32(data + pos);
        if (length > PNG_MAX_CHUNK || length > size - pos - PNG_CHUNK_FRAME)
            return "PNG truncated";
        std::string type(reinterpret_cast<const char *>(data + pos + 4), 4);
        if (type == "IDAT")
            image_data = true;
        pos += PNG_CHUNK_FRAME + length;
        if (type == "IEND")
            return image_data ? nullptr : "PNG has no image data";
    }
}

// Skips the entropy-coded data of a scan: up to the first marker that is
// neither a stuffed zero, a restart nor fill. Returns the position of that
// marker's 0xFF, or `size` when the file ends first.
size_t skip_scan(const unsigned char *data, size_t size, size_t pos)
{
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {
            pos++;
            continue;
        }
        unsigned char next = data[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            pos += 2;
        else if (next == 0xFF)
            pos++;
        else
            return pos;
    }
    return size;
}

// Checks one frame header (SOF segment of `length` bytes at `seg`, after
// its length field).
const char *check_jpeg_frame(unsigned char marker, const unsigned char *seg, size_t length)
{
    if (marker != MARKER_SOF_BASELINE && marker != MARKER_SOF_PROGRESSIVE)
        return "unsupported JPEG coding";
    if (length < 8)
        return "JPEG frame header truncated";
    if (seg[2] != 8)
        return "unsupported JPEG sample precision";
    if (!side_ok(be16(seg + 3)) || !side_ok(be16(seg + 5)))
        return "JPEG size out of range";
    unsigned components = seg[7];
    if (components != 1 && components != 3)
        return "unsupported JPEG component count";
    if (length != 8 + 3 * components)
        return "JPEG frame header length wrong";
    for (unsigned c = 0; c < components; c++) {
        const unsigned char *comp = seg + 8 + 3 * c;
        unsigned h = comp[1] >> 4, v = comp[1] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4 || comp[2] > 3)
            return "invalid JPEG component";
    }
    return nullptr;
}

// SOI, then marker segments that fit in the file, one supported frame
// header before the first scan, at most JPEG_MAX_SCANS scans, and an EOI.
const char *check_jpeg(const unsigned char *data, size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return "not a JPEG file";
    bool frame = false;
    int scans = 0;
    size_t pos = 2;
    while (true) {
        if (pos >= size || data[pos] != 0xFF)
            return pos >= size ? "JPEG truncated" : "broken JPEG marker";
        while (pos < size && data[pos] == 0xFF)
            pos++;
        if (pos >= size)
            return "JPEG truncated";
        unsigned char marker = data[pos++];
        if (marker == MARKER_EOI)
            return scans > 0 ? nullptr : "JPEG has no image data";
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0x00 || marker == 0xD8)
            return "broken JPEG marker";
        if (size - pos < 2)
            return "JPEG truncated";
        size_t length = be16(data + pos);
        if (length < 2 || length > size - pos)
            return "JPEG truncated";
        bool is_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (is_frame) {
            if (frame)
                return "JPEG has more than one frame";
            if (const char *fault = check_jpeg_frame(marker, data + pos, length))
                return fault;
            frame = true;
        }
        pos += length;
        if (marker == MARKER_SOS) {
            if (!frame)
                return "JPEG scan before its frame header";
            if (++scans > JPEG_MAX_SCANS)
                return "JPEG has too many scans";
            pos = skip_scan(data, size, pos);
        }
    }
}

// A read-only PACKFILE over bytes in memory, for the BMP reader.
struct MemoryFile {
    const Bytes *bytes;  // not owned
    size_t pos;          // next byte to read
};

int memory_fclose(void *) { return 0; }
int memory_getc(void *userdata)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    return f->pos < f->bytes->size() ? (*f->bytes)[f->pos++] : EOF;
}
int memory_ungetc(int c, void *userdata)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    if (f->pos == 0)
        return EOF;
    f->pos--;
    return c;
}
long memory_fread(void *p, long n, void *userdata)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    size_t count = std::min(size_t(std::max(n, 0L)), f->bytes->size() - f->pos);
    std::copy_n(f->bytes->data() + f->pos, count, static_cast<unsigned char *>(p));
    f->pos += count;
    return long(count);
}
int memory_putc(int, void *) { return EOF; }
long memory_fwrite(const void *, long, void *) { return 0; }
int memory_fseek(void *userdata, int offset)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    if (offset < 0 || size_t(offset) > f->bytes->size() - f->pos)
        return -1;
    f->pos += size_t(offset);
    return 0;
}
int memory_feof(void *userdata)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    return f->pos >= f->bytes->size();
}
int memory_ferror(void *) { return 0; }

const PACKFILE_VTABLE memory_vtable = {memory_fclose, memory_getc,  memory_ungetc,
                                       memory_fread,  memory_putc,  memory_fwrite,
                                       memory_fseek,  memory_feof,  memory_ferror};

BITMAP *decode_bmp(Bytes &bytes)
{
    MemoryFile file = {&bytes, 0};
    PACKFILE *packfile = pack_fopen_vtable(&memory_vtable, &file);
    if (!packfile)
        return nullptr;
    BITMAP *image = load_bmp_pf(packfile, nullptr);
    pack_fclose(packfile);
    return image;
}

// Puts one decoded row of 8-bit RGB (3 bytes a pixel) or RGBA (4) into
// row y, coloured with makecol as the library's own readers do; the alpha
// is kept (makeacol32) only when `keep_alpha`.
void put_row(BITMAP *image, int y, const unsigned char *row, int channels, bool keep_alpha)
{
    for (int x = 0; x < image->w; x++, row += channels)
        putpixel(image, x, y,
                 keep_alpha ? makeacol32(row[0], row[1], row[2], row[3]) : makecol(row[0], row[1], row[2]));
}

// libpng reads from the checked bytes through this.
struct PngSource {
    const Bytes *bytes;  // not owned
    size_t pos;          // next byte to hand out
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t count)
{
    PngSource *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (count > source->bytes->size() - source->pos)
        png_error(png, "file ends early");
    memcpy(out, source->bytes->data() + source->pos, count);
    source->pos += count;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Trouble in ancillary chunks: libpng drops the chunk and goes on.
void png_ignore(png_structp, png_const_charp) {}

// Fills `pixels` with the picture as 8-bit RGBA rows. The storage belongs
// to the caller, so the longjmp of an error skips no destructor.
bool read_png_rgba(png_structp png, png_infop info, const Bytes &bytes, std::vector<unsigned char> &pixels,
                   std::vector<png_bytep> &rows, int *width, int *height, bool *alpha)
{
    PngSource source = {&bytes, 0};
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, png_read_bytes);
    png_read_info(png, info);
    *width = int(png_get_image_width(png, info));
    *height = int(png_get_image_height(png, info));
    if (!side_ok(*width) || !side_ok(*height))
        return false;
    *alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t stride = size_t(*width) * 4;
    if (png_get_rowbytes(png, info) != stride)
        return false;
    pixels.resize(stride * size_t(*height));
    rows.resize(size_t(*height));
    for (int y = 0; y < *height; y++)
        rows[size_t(y)] = pixels.data() + stride * size_t(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);  // the rest of the file must be sound too
    return true;
}

// libpng in place of the PNG add-on, which leaks its bitmap whenever
// libpng stops on damaged data. The alpha is kept in 32-bit colour when the
// file has transparency, as the add-on does; palette colours come through
// exactly.
BITMAP *decode_png(Bytes &bytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<unsigned char> pixels;
    std::vector<png_bytep> rows;
    int width = 0, height = 0;
    bool alpha = false;
    bool ok = info && read_png_rgba(png, info, bytes, pixels, rows, &width, &height, &alpha);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return nullptr;
    BITMAP *image = create_bitmap(width, height);
    if (!image)
        return nullptr;
    bool keep_alpha = alpha && bitmap_color_depth(image) == 32;
    for (int y = 0; y < height; y++)
        put_row(image, y, rows[size_t(y)], 4, keep_alpha);
    return image;
}

// libjpeg reports errors through this: back to decode_jpeg's setjmp.
struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg sees only this part
    jmp_buf escape;          // set by decode_jpeg
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegErrors *>(cinfo->err)->escape, 1);
}

// Warnings are corrupt data that libjpeg would paper over with grey: a
// damaged picture is refused, never shown half right.
void jpeg_message(j_common_ptr cinfo, int level)
{
    if (level < 0)
        jpeg_fail(cinfo);
}

void jpeg_silent(j_common_ptr) {}

// libjpeg-turbo in place of the JPEG add-on, which crashes on damaged scan
// data behind any header check. Any component layout comes out as 8-bit
// RGB, put into a bitmap of the current depth.
BITMAP *decode_jpeg(Bytes &bytes)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_message;
    errors.manager.output_message = jpeg_silent;
    BITMAP *volatile image = nullptr;  // kept across the longjmp
    if (setjmp(errors.escape)) {
        if (image)
            destroy_bitmap(image);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    int width = int(cinfo.output_width), height = int(cinfo.output_height);
    if (!side_ok(width) || !side_ok(height) || cinfo.output_components != 3)
        jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
    image = create_bitmap(width, height);
    if (!image)
        jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
    // Freed with the decompressor, on the error path too.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                JDIMENSION(width) * 3, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = int(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        put_row(image, y, row[0], 3, false);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

const ImageReader readers[] = {
    {{".bmp", nullptr}, check_bmp, decode_bmp},
    {{".png", nullptr}, check_png, decode_png},
    {{".jpg", ".jpeg"}, check_jpeg, decode_jpeg},
};
static_assert(sizeof readers / sizeof readers[0] == IMAGE_FORMAT_COUNT, "one reader per ImageFormat");

// The whole of a regular file of at most MAX_IMAGE_FILE_BYTES; false for
// anything else (missing, a directory, a read error, too large).
bool read_image_file(const std::string &path, Bytes *bytes)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_IMAGE_FILE_BYTES)
        return false;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // One byte more than stat promised tells a file that grew meanwhile.
    size_t expected = size_t(info.st_size);
    bytes->resize(expected + 1);
    size_t got = fread(bytes->data(), 1, bytes->size(), file);
    bool ok = !ferror(file) && got == expected;
    fclose(file);
    bytes->resize(got);
    return ok;
}

// The decoders may answer in the file's own depth; the program draws in
// the current one.
BITMAP *in_current_depth(BITMAP *image)
{
    if (!image || bitmap_color_depth(image) == get_color_depth())
        return image;
    BITMAP *converted = create_bitmap(image->w, image->h);
    if (converted)
        blit(image, converted, 0, 0, 0, 0, image->w, image->h);
    destroy_bitmap(image);
    return converted;
}

}  // namespace

const char *image_header_fault(const unsigned char *data, size_t size, ImageFormat format)
{
    if (int(format) < 0 || int(format) >= IMAGE_FORMAT_COUNT)
        return "unknown image format";
    return readers[format].check(data, size);
}

bool image_format_for_path(const std::string &path, ImageFormat *format)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    const char *extension = path.c_str() + dot;
    for (int f = 0; f < IMAGE_FORMAT_COUNT; f++)
        for (const char *name : readers[f].extensions)
            if (name && strcasecmp(extension, name) == 0) {
                *format = ImageFormat(f);
                return true;
            }
    return false;
}

BITMAP *load_checked_image(const std::string &path, ImageFormat format)
{
    Bytes bytes;
    if (!read_image_file(path, &bytes) || image_header_fault(bytes.data(), bytes.size(), format))
        return nullptr;
    return in_current_depth(readers[format].decode(bytes));
}
