// JPEG header check and decoder.
#include "images/image_jpeg.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>  // JPEG decoder; after <cstdio>: it needs FILE
#include <jerror.h>   // JERR_OUT_OF_MEMORY

#include "images/image_bytes.h"  // be16, size_fault

namespace {

// Markers: 0xFF, then one of these.
constexpr unsigned char MARKER_PREFIX = 0xFF;  // also fill before a marker
constexpr unsigned char STUFFED_ZERO = 0x00;   // an 0xFF data byte inside a scan
constexpr unsigned char MARKER_TEM = 0x01;     // stands alone
constexpr unsigned char MARKER_SOF_BASELINE = 0xC0;
constexpr unsigned char MARKER_SOF_EXTENDED = 0xC1;
constexpr unsigned char MARKER_SOF_PROGRESSIVE = 0xC2;
constexpr unsigned char MARKER_SOF_LOSSLESS = 0xC3;
constexpr unsigned char MARKER_DHT = 0xC4;  // in the frame range, but Huffman tables
constexpr unsigned char MARKER_JPG = 0xC8;  // reserved, in the frame range
constexpr unsigned char MARKER_SOF_ARITHMETIC = 0xC9;
constexpr unsigned char MARKER_SOF_ARITHMETIC_PROGRESSIVE = 0xCA;
constexpr unsigned char MARKER_SOF_ARITHMETIC_LOSSLESS = 0xCB;
constexpr unsigned char MARKER_DAC = 0xCC;  // in the frame range, but arithmetic tables
constexpr unsigned char MARKER_SOF_LAST = 0xCF;
constexpr unsigned char MARKER_RST_FIRST = 0xD0;  // restarts stand alone, 0xD0 to 0xD7
constexpr unsigned char MARKER_RST_LAST = 0xD7;
constexpr unsigned char MARKER_SOI = 0xD8;
constexpr unsigned char MARKER_EOI = 0xD9;
constexpr unsigned char MARKER_SOS = 0xDA;

// A frame header, from its length field.
constexpr size_t SOF_PRECISION_AT = 2;
constexpr size_t SOF_HEIGHT_AT = 3;
constexpr size_t SOF_WIDTH_AT = 5;
constexpr size_t SOF_COMPONENT_COUNT_AT = 7;
constexpr size_t SOF_COMPONENTS_AT = 8;  // each: id, sampling, quantisation table
constexpr size_t SOF_COMPONENT_BYTES = 3;
constexpr size_t COMPONENT_SAMPLING_AT = 1;  // horizontal factor << 4 | vertical factor
constexpr size_t COMPONENT_TABLE_AT = 2;
constexpr unsigned JPEG_SAMPLE_BITS = 8;
constexpr unsigned MAX_SAMPLING = 4;
constexpr unsigned MAX_QUANT_TABLE = 3;
constexpr size_t SEGMENT_LENGTH_BYTES = 2;
// Each scan of a progressive file is a pass over the whole picture; real
// encoders write about ten.
constexpr int JPEG_MAX_SCANS = 256;
constexpr int RGB_BYTES = 3;
constexpr int CMYK_BYTES = 4;

// libjpeg reports errors through this: back to decode_jpeg's setjmp.
struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg sees only this part
    jmp_buf escape;          // set by decode_jpeg
    std::string *why;        // the first reason given; decode_jpeg's caller owns it
};

bool is_restart(unsigned char marker) { return marker >= MARKER_RST_FIRST && marker <= MARKER_RST_LAST; }

// Skips the entropy-coded data of a scan: up to the first marker that is
// neither a stuffed zero, a restart nor fill. Returns the position of that
// marker's 0xFF, or `size` when the file ends first.
size_t skip_scan(const unsigned char *data, size_t size, size_t pos)
{
    while (pos + 1 < size) {
        if (data[pos] != MARKER_PREFIX) {
            pos++;
            continue;
        }
        unsigned char next = data[pos + 1];
        if (next == STUFFED_ZERO || is_restart(next))
            pos += 2;
        else if (next == MARKER_PREFIX)
            pos++;
        else
            return pos;
    }
    return size;
}

bool is_frame(unsigned char marker)
{
    return marker >= MARKER_SOF_BASELINE && marker <= MARKER_SOF_LAST && marker != MARKER_DHT &&
           marker != MARKER_JPG && marker != MARKER_DAC;
}

// Checks one frame header (SOF segment of `length` bytes at `seg`, its
// length field first): the codings libjpeg-turbo decodes, 8-bit samples,
// grey, three-component colour or four-component CMYK/YCCK.
std::string check_jpeg_frame(unsigned char marker, const unsigned char *seg, size_t length)
{
    if (marker == MARKER_SOF_LOSSLESS || marker == MARKER_SOF_ARITHMETIC_LOSSLESS)
        return "lossless JPEG";
    if (marker != MARKER_SOF_BASELINE && marker != MARKER_SOF_EXTENDED && marker != MARKER_SOF_PROGRESSIVE &&
        marker != MARKER_SOF_ARITHMETIC && marker != MARKER_SOF_ARITHMETIC_PROGRESSIVE)
        return "hierarchical JPEG";
    if (length < SOF_COMPONENTS_AT)
        return "damaged JPEG frame header";
    if (seg[SOF_PRECISION_AT] != JPEG_SAMPLE_BITS)
        return std::to_string(seg[SOF_PRECISION_AT]) + "-bit JPEG samples";
    if (std::string fault = size_fault(be16(seg + SOF_WIDTH_AT), be16(seg + SOF_HEIGHT_AT)); !fault.empty())
        return fault;
    const unsigned components = seg[SOF_COMPONENT_COUNT_AT];
    if (components != 1 && components != 3 && components != 4)
        return "JPEG with " + std::to_string(components) + " colour components";
    if (length != SOF_COMPONENTS_AT + SOF_COMPONENT_BYTES * components)
        return "damaged JPEG frame header";
    for (unsigned c = 0; c < components; c++) {
        const unsigned char *comp = seg + SOF_COMPONENTS_AT + SOF_COMPONENT_BYTES * c;
        const unsigned h = comp[COMPONENT_SAMPLING_AT] >> 4, v = comp[COMPONENT_SAMPLING_AT] & 0x0F;
        if (h < 1 || h > MAX_SAMPLING || v < 1 || v > MAX_SAMPLING || comp[COMPONENT_TABLE_AT] > MAX_QUANT_TABLE)
            return "damaged JPEG frame header";
    }
    return "";
}

// Keeps libjpeg's reason, unless one was given already. Returns before
// jpeg_fail jumps, so no string is alive across the jump.
void note_failure(j_common_ptr cinfo)
{
    JpegErrors *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    if (!errors->why->empty())
        return;
    if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) {
        *errors->why = "not enough memory";
        return;
    }
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    *errors->why = std::string("damaged data (") + text + ")";
}

[[noreturn]] void jpeg_fail(j_common_ptr cinfo)
{
    note_failure(cinfo);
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

// One ink's share of the light: `ink` and `black` as the file holds them,
// inverted when an Adobe marker says so (Adobe's own writers invert).
int cmyk_channel(int ink, int black, bool inverted)
{
    if (!inverted) {
        ink = 255 - ink;
        black = 255 - black;
    }
    return (ink * black + 127) / 255;
}

}  // namespace

// SOI, then marker segments that fit in the file, one supported frame
// header before the first scan, at most JPEG_MAX_SCANS scans, and an EOI.
std::string check_jpeg(const unsigned char *data, size_t size)
{
    if (size == 0)
        return "empty file";
    if (data[0] != MARKER_PREFIX || (size > 1 && data[1] != MARKER_SOI))
        return "not a JPEG file";
    bool frame = false;
    int scans = 0;
    size_t pos = 2;
    while (true) {
        if (pos >= size)
            return "JPEG file cut short";
        if (data[pos] != MARKER_PREFIX)
            return "broken JPEG marker";
        while (pos < size && data[pos] == MARKER_PREFIX)
            pos++;
        if (pos >= size)
            return "JPEG file cut short";
        unsigned char marker = data[pos++];
        if (marker == MARKER_EOI)
            return scans > 0 ? "" : "JPEG without image data";
        if (marker == MARKER_TEM || is_restart(marker))
            continue;
        if (marker == STUFFED_ZERO || marker == MARKER_SOI)
            return "broken JPEG marker";
        // The length field itself must be inside the file.
        if (size - pos < SEGMENT_LENGTH_BYTES)
            return "JPEG file cut short";
        size_t length = be16(data + pos);
        if (length < SEGMENT_LENGTH_BYTES || length > size - pos)
            return "JPEG file cut short";
        if (is_frame(marker)) {
            if (frame)
                return "JPEG with more than one frame";
            if (std::string fault = check_jpeg_frame(marker, data + pos, length); !fault.empty())
                return fault;
            frame = true;
        }
        pos += length;
        if (marker == MARKER_SOS) {
            if (!frame)
                return "JPEG scan before its frame header";
            if (++scans > JPEG_MAX_SCANS)
                return "JPEG with more than " + std::to_string(JPEG_MAX_SCANS) + " scans";
            pos = skip_scan(data, size, pos);
        }
    }
}

// libjpeg-turbo in place of the JPEG add-on, which crashes on damaged scan
// data behind any header check. Grey, YCbCr and RGB come out as 8-bit RGB,
// CMYK and YCCK as CMYK turned into RGB here; the pixels go into a bitmap
// of the current depth with makecol as the library's own readers do.
// libjpeg's own memory failures come back through jpeg_fail like any
// damage.
BITMAP *decode_jpeg(const unsigned char *data, size_t size, std::string *why)
{
    why->clear();
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_message;
    errors.manager.output_message = jpeg_silent;
    errors.why = why;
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
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    const int pixel_bytes = cmyk ? CMYK_BYTES : RGB_BYTES;
    jpeg_start_decompress(&cinfo);
    int width = int(cinfo.output_width), height = int(cinfo.output_height);
    if (!size_fault(width, height).empty() || cinfo.output_components != pixel_bytes) {
        *why = "damaged data (unexpected picture layout)";
        jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    image = create_bitmap(width, height);
    if (!image) {
        *why = "not enough memory";
        jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    // Freed with the decompressor, on the error path too.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                JDIMENSION(width) * JDIMENSION(pixel_bytes), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = int(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        const unsigned char *pixel = row[0];
        for (int x = 0; x < width; x++, pixel += pixel_bytes) {
            const int colour = cmyk ? makecol(cmyk_channel(pixel[0], pixel[3], inverted),
                                              cmyk_channel(pixel[1], pixel[3], inverted),
                                              cmyk_channel(pixel[2], pixel[3], inverted))
                                    : makecol(pixel[0], pixel[1], pixel[2]);
            putpixel(image, x, y, colour);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}
