// What the image files and their format readers share: byte order and the
// picture size the program takes. Includes nothing of the program, so the
// readers and the one way in (image_file) both stand above it.
//
// State: none.
#pragma once

#include <cstdint>
#include <string>
#include <utility>  // std::pair

// Far above anything shipped (the largest picture is 640 x 480).
constexpr int MAX_IMAGE_SIDE = 4096;

// Unsigned fields read from a file's bytes: little-endian (BMP) and
// big-endian (PNG, JPEG), 16 and 32 bits. The caller checks the bytes are there.
inline uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char *p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
inline uint16_t be16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const unsigned char *p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }

// The one size check of every reader. Why a picture of `width` by `height`
// pixels is refused, in a user's words ("4097 pixels wide, more than 4096",
// "0 pixels high"), the width judged first; "" when each side is 1 to
// MAX_IMAGE_SIDE.
inline std::string size_fault(int64_t width, int64_t height)
{
    const std::pair<int64_t, const char *> sides[] = {{width, "wide"}, {height, "high"}};
    for (const auto &[side, dimension] : sides) {
        if (side >= 1 && side <= MAX_IMAGE_SIDE)
            continue;
        std::string fault = std::to_string(side) + " pixels " + dimension;
        return side > MAX_IMAGE_SIDE ? fault + ", more than " + std::to_string(MAX_IMAGE_SIDE) : fault;
    }
    return "";
}
