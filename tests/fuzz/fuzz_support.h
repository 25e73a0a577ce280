// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The input as a read-only FILE, as if it were the file on disk; null only
// when the C library cannot make the stream.
inline FILE *open_bytes(const uint8_t *data, size_t size)
{
    // fmemopen needs a buffer even for an empty stream.
    static uint8_t empty;
    return fmemopen(size ? const_cast<uint8_t *>(data) : &empty, size, "rb");
}
