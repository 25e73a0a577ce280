// The image file reader and the format table.
#include "images/image_file.h"

#include <strings.h>   // strcasecmp
#include <sys/stat.h>  // fstat

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "images/image_bmp.h"
#include "images/image_jpeg.h"
#include "images/image_png.h"
#include "platform/fatal.h"         // fatal_error
#include "platform/regular_file.h"  // open_regular_file

namespace {

// One entry per ImageFormat: the names it goes by, its check and its decoder.
struct ImageReader {
    const char *name;                                              // as a user knows the format
    const char *extensions[2];                                     // lower case, nullptr-padded
    const char *magic;                                             // the bytes every such file starts with
    size_t magic_size;                                             // bytes in magic
    std::string (*check)(const unsigned char *data, size_t size);  // see image_header_fault
    // Only bytes the check passed; nullptr on failure, with the reason in `why`.
    BITMAP *(*decode)(const unsigned char *data, size_t size, std::string *why);
};

BITMAP *decode_png_file(const unsigned char *data, size_t size, std::string *why)
{
    return decode_png(data, size, why);
}

const ImageReader readers[] = {
    {"BMP", {".bmp", nullptr}, "BM", 2, check_bmp, decode_bmp},
    {"PNG", {".png", nullptr}, "\x89PNG\r\n\x1A\n", 8, check_png, decode_png_file},
    {"JPEG", {".jpg", ".jpeg"}, "\xFF\xD8", 2, check_jpeg, decode_jpeg},
};
static_assert(sizeof readers / sizeof readers[0] == IMAGE_FORMAT_COUNT, "one reader per ImageFormat");

// A file's bytes. Taken without throwing: a picture too big for the memory
// left is a load failure like any other, not the end of the program.
struct FileBytes {
    std::unique_ptr<unsigned char[]> data;  // nullptr until read
    size_t size = 0;                        // bytes in data
};

// Why a file could not be opened, from the errno open_regular_file left.
std::string open_fault(int error)
{
    switch (error) {
    case 0:  // opened, but no regular file
        return "not a regular file";
    case ENOENT:
        return "no such file";
    case EACCES:
        return "no permission to read it";
    default:
        return strerror(error);
    }
}

// The whole of a regular file of at most MAX_IMAGE_FILE_BYTES; false, with
// the reason in `why`, for anything else (missing, a directory, a read
// error, too large, no memory).
bool read_image_file(const std::string &path, FileBytes *bytes, std::string *why)
{
    errno = 0;
    FILE *file = open_regular_file(path.c_str());
    if (!file) {
        *why = open_fault(errno);
        return false;
    }
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        *why = strerror(errno);
    else if (info.st_size > MAX_IMAGE_FILE_BYTES)
        *why = std::to_string(info.st_size) + " bytes, more than " + std::to_string(MAX_IMAGE_FILE_BYTES);
    if (why->empty()) {
        // One byte more than fstat promised tells a file that grew meanwhile.
        const size_t expected = size_t(info.st_size);
        bytes->data.reset(new (std::nothrow) unsigned char[expected + 1]);
        if (!bytes->data) {
            *why = "not enough memory";
        } else {
            bytes->size = fread(bytes->data.get(), 1, expected + 1, file);
            if (ferror(file))
                *why = "read error";
            else if (bytes->size != expected)
                *why = "the file changed while it was read";
        }
    }
    fclose(file);
    return why->empty();
}

bool known_format(ImageFormat format)
{
    return int(format) >= 0 && int(format) < IMAGE_FORMAT_COUNT;
}

bool starts_with(const unsigned char *data, size_t size, const ImageReader &reader)
{
    return memcmp(data, reader.magic, std::min(size, reader.magic_size)) == 0;
}

// Reads, checks and decodes; the reason for a nullptr in `why`.
BITMAP *read_picture(const std::string &path, ImageFormat format, std::string *why)
{
    FileBytes bytes;
    if (!read_image_file(path, &bytes, why))
        return nullptr;
    *why = image_header_fault(bytes.data.get(), bytes.size, format);
    if (!why->empty())
        return nullptr;
    return readers[format].decode(bytes.data.get(), bytes.size, why);
}

void report(const std::string &path, const std::string &why)
{
    fprintf(stderr, "Cannot load the image %s: %s.\n", path.c_str(), why.c_str());
}

}  // namespace

const char *image_format_name(ImageFormat format)
{
    return known_format(format) ? readers[format].name : "";
}

std::string image_format_signature(ImageFormat format)
{
    return known_format(format) ? std::string(readers[format].magic, readers[format].magic_size) : std::string();
}

const char *image_format_extension(ImageFormat format)
{
    return known_format(format) ? readers[format].extensions[0] : "";
}

// A file of one format read as another says so, rather than that its
// first bytes are wrong.
std::string image_header_fault(const unsigned char *data, size_t size, ImageFormat format)
{
    if (!known_format(format))
        return "unknown image format";
    if (size == 0)
        return "empty file";
    if (!starts_with(data, size, readers[format])) {
        for (const ImageReader &other : readers)
            if (size >= other.magic_size && starts_with(data, size, other))
                return std::string("a ") + other.name + " file, not a " + readers[format].name;
        return "not a PNG, JPEG or BMP file";
    }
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
    std::string why;
    BITMAP *image = read_picture(path, format, &why);
    if (!image)
        report(path, why.empty() ? "not decoded" : why);
    return image;
}

BITMAP *load_required_image(const std::string &path)
{
    // Picked by extension as load_bitmap would; any other name is no image.
    ImageFormat format;
    BITMAP *image = nullptr;
    if (image_format_for_path(path, &format))
        image = load_checked_image(path, format);
    else
        report(path, "a name ending in none of .bmp, .png, .jpg and .jpeg");
    if (!image)
        fatal_error(EXIT_IMAGE_UNREADABLE, "Cannot load the image " + path +
                                               ".  Check and make sure that it is present and readable.");
    return image;
}
