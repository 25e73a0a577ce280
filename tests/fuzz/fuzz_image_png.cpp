// Fuzzes the checked loader and the libpng decoder behind it with
// any bytes as a .png picture.
#include <cstddef>
#include <cstdint>

#include "image_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return start_image_target(".png"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return load_image_bytes(data, size, IMAGE_PNG);
}
