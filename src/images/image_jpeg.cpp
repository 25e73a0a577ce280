// JPEG header check and decoder.
#include "images/image_jpeg.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>  // JPEG decoder; after <cstdio>: it needs FILE

#include "images/image_bytes.h"  // be16, side_ok

namespace {

constexpr unsigned char MARKER_SOF_BASELINE = 0xC0;
constexpr unsigned char MARKER_SOF_PROGRESSIVE = 0xC2;
constexpr unsigned char MARKER_SOS = 0xDA;
constexpr unsigned char MARKER_EOI = 0xD9;
// Each scan of a progressive file is a pass over the whole picture; real
// encoders write about ten.
constexpr int JPEG_MAX_SCANS = 256;

// libjpeg reports errors through this: back to decode_jpeg's setjmp.
struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg sees only this part
    jmp_buf escape;          // set by decode_jpeg
};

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

}  // namespace

// SOI, then marker segments that fit in the file, one supported frame
// header before the first scan, at most JPEG_MAX_SCANS scans, and an EOI.
const char *check_jpeg(const unsigned char *data, size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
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
        // The length field itself must be inside the file.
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

// libjpeg-turbo in place of the JPEG add-on, which crashes on damaged scan
// data behind any header check. Any component layout comes out as 8-bit
// RGB, put into a bitmap of the current depth with makecol as the
// library's own readers do. libjpeg's own memory failures come back
// through jpeg_fail like any damage.
BITMAP *decode_jpeg(const unsigned char *data, size_t size)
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
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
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
        const unsigned char *pixel = row[0];
        for (int x = 0; x < width; x++, pixel += 3)
            putpixel(image, x, y, makecol(pixel[0], pixel[1], pixel[2]));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}
