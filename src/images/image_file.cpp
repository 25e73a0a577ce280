// The image file reader and the format table.
#include "images/image_file.h"

#include <strings.h>   // strcasecmp
#include <sys/stat.h>  // fstat

#include <cstdio>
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
    const char *extensions[2];                                    // lower case, nullptr-padded
    const char *(*check)(const unsigned char *data, size_t size);  // see image_header_fault
    BITMAP *(*decode)(const unsigned char *data, size_t size);     // only bytes the check passed; nullptr on failure
};

BITMAP *decode_png_file(const unsigned char *data, size_t size) { return decode_png(data, size, nullptr); }

const ImageReader readers[] = {
    {{".bmp", nullptr}, check_bmp, decode_bmp},
    {{".png", nullptr}, check_png, decode_png_file},
    {{".jpg", ".jpeg"}, check_jpeg, decode_jpeg},
};
static_assert(sizeof readers / sizeof readers[0] == IMAGE_FORMAT_COUNT, "one reader per ImageFormat");

// A file's bytes. Taken without throwing: a picture too big for the memory
// left is a load failure like any other, not the end of the program.
struct FileBytes {
    std::unique_ptr<unsigned char[]> data;  // nullptr until read
    size_t size = 0;                        // bytes in data
};

// The whole of a regular file of at most MAX_IMAGE_FILE_BYTES; false for
// anything else (missing, a directory, a read error, too large, no memory).
bool read_image_file(const std::string &path, FileBytes *bytes)
{
    FILE *file = open_regular_file(path.c_str());
    if (!file)
        return false;
    struct stat info;
    bool ok = fstat(fileno(file), &info) == 0 && info.st_size <= MAX_IMAGE_FILE_BYTES;
    // One byte more than fstat promised tells a file that grew meanwhile.
    size_t expected = ok ? size_t(info.st_size) : 0;
    if (ok)
        bytes->data.reset(new (std::nothrow) unsigned char[expected + 1]);
    if (ok && bytes->data) {
        bytes->size = fread(bytes->data.get(), 1, expected + 1, file);
        ok = !ferror(file) && bytes->size == expected;
    } else {
        ok = false;
    }
    fclose(file);
    return ok;
}

// The library's BMP reader may answer in the file's own depth; the
// program draws in the current one.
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
    BITMAP *image = nullptr;
    {
        FileBytes bytes;
        if (!read_image_file(path, &bytes) || image_header_fault(bytes.data.get(), bytes.size, format))
            return nullptr;
        image = readers[format].decode(bytes.data.get(), bytes.size);
    }
    // The file's bytes are gone by now, which leaves room for a conversion.
    return in_current_depth(image);
}

BITMAP *load_required_image(const std::string &path)
{
    // Picked by extension as load_bitmap would; any other name is no image.
    ImageFormat format;
    BITMAP *image = image_format_for_path(path, &format) ? load_checked_image(path, format) : nullptr;
    if (!image)
        fatal_error(EXIT_IMAGE_UNREADABLE, "Cannot load the image " + path +
                                               ".  Check and make sure that it is present and readable.");
    return image;
}
