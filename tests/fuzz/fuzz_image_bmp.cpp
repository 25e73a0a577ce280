// Fuzzes the checked loader and the library's BMP reader behind it with
// any bytes as a .bmp picture.
#include <cstddef>
#include <cstdint>

#include "image_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return start_image_target(".bmp"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return load_image_bytes(data, size, IMAGE_BMP);
}
