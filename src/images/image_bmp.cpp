// BMP header check and decoder.
#include "images/image_bmp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "images/image_bytes.h"  // le16, le32, side_ok

namespace {

constexpr size_t BMP_FILE_HEADER = 14;
constexpr size_t BMP_INFO_HEADER = 40;  // the only variant we read
constexpr size_t BMP_HEADERS = BMP_FILE_HEADER + BMP_INFO_HEADER;
constexpr uint32_t BMP_MAX_COLOURS = 256;  // optional table before true-colour pixels

// A read-only PACKFILE over bytes in memory, for the library's reader.
struct MemoryFile {
    const unsigned char *data;  // not owned
    size_t size;                // of data
    size_t pos;                 // next byte to read
};

int memory_fclose(void *) { return 0; }
int memory_getc(void *userdata)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    return f->pos < f->size ? f->data[f->pos++] : EOF;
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
    size_t count = std::min(size_t(std::max(n, 0L)), f->size - f->pos);
    std::copy_n(f->data + f->pos, count, static_cast<unsigned char *>(p));
    f->pos += count;
    return long(count);
}
int memory_putc(int, void *) { return EOF; }
long memory_fwrite(const void *, long, void *) { return 0; }
int memory_fseek(void *userdata, int offset)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    if (offset < 0 || size_t(offset) > f->size - f->pos)
        return -1;
    f->pos += size_t(offset);
    return 0;
}
int memory_feof(void *userdata)
{
    MemoryFile *f = static_cast<MemoryFile *>(userdata);
    return f->pos >= f->size;
}
int memory_ferror(void *) { return 0; }

const PACKFILE_VTABLE memory_vtable = {memory_fclose, memory_getc,  memory_ungetc,
                                       memory_fread,  memory_putc,  memory_fwrite,
                                       memory_fseek,  memory_feof,  memory_ferror};

}  // namespace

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

// The library's reader answers nullptr when it cannot get its bitmap, and
// drops the unused fourth byte itself, so magenta comes out as makecol's.
BITMAP *decode_bmp(const unsigned char *data, size_t size)
{
    MemoryFile file = {data, size, 0};
    PACKFILE *packfile = pack_fopen_vtable(&memory_vtable, &file);
    if (!packfile)
        return nullptr;
    BITMAP *image = load_bmp_pf(packfile, nullptr);
    pack_fclose(packfile);
    return image;
}
