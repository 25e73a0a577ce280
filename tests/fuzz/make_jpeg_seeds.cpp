// Writes the JPEG seeds Pillow cannot make into the folder given, with the
// tests' libjpeg writer (tests/support). Run by make_image_seeds.py.
#include <cstdio>
#include <string>

#include "image_fixtures.h"

// Encodes one small gradient picture once for each row of a table of JPEG forms and writes each
// result into the existing folder named by the argument, stopping with 1 at the first file it
// cannot write and leaving earlier ones in place.
int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_jpeg_seeds FOLDER\n");
        return 2;
    }
    using image_fixtures::JpegForm;
    png_fixtures::Picture picture;
    // Neither side is a multiple of 8 (19 = 2 * 8 + 3, 11 = 8 + 3), so the right and bottom blocks
    // are partly filled.
    picture.width = 19;
    picture.height = 11;
    // No channel wraps: the largest values are 18 * 13 = 234, 10 * 23 = 230 and 28 * 7 = 196.
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            picture.rgba.insert(picture.rgba.end(),
                                {uint8_t(x * 13), uint8_t(y * 23), uint8_t((x + y) * 7), uint8_t(255)});
    // The values follow JpegForm's field order, so swapped bools would still compile. Quality 10
    // is what makes the first seed an extended frame.
    const struct {
        const char *name;
        JpegForm form;
    } seeds[] = {
        {"extended.jpg", {JCS_YCbCr, true, false, false, 10, 0}},
        {"arithmetic.jpg", {JCS_YCbCr, true, false, true, 90, 0}},
        {"arithmetic_progressive.jpg", {JCS_YCbCr, true, true, true, 90, 0}},
        {"rgb.jpg", {JCS_RGB, true, false, false, 90, 0}},
        {"cmyk_adobe.jpg", {JCS_CMYK, true, false, false, 90, 0}},
        {"cmyk_plain.jpg", {JCS_CMYK, false, false, false, 90, 0}},
        {"ycck.jpg", {JCS_YCCK, true, true, false, 90, 0}},
        {"sampled_4_high.jpg", {JCS_YCbCr, true, false, false, 90, 4}},
    };
    for (const auto &seed : seeds) {
        const std::string bytes = image_fixtures::encode_jpeg(picture, seed.form);
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE *file = fopen(path.c_str(), "wb");
        // Buffered bytes may fail to reach the disk until fclose, so its result counts too.
        if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
            perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
