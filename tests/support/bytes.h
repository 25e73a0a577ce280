// Whole numbers in byte strings, as the picture formats store them: BMP
// little-endian, PNG and JPEG big-endian. The tests' one way to write a
// field into a file they build or damage, and to read one back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace test_bytes {

// Writes the low `size` bytes (1 to 4) of `value` at `at`, lowest first;
// the string grows if the field runs past its end.
inline void put_le(std::string &bytes, size_t at, uint32_t value, int size)
{
    if (at > bytes.size() || size < 1 || size > 4)
        throw std::out_of_range("no such field in the bytes");
    char field[4];
    for (int i = 0; i < size; i++)
        field[i] = char(value >> (8 * i));
    bytes.replace(at, size_t(size), field, size_t(size));
}

// The same, highest byte first.
inline void put_be(std::string &bytes, size_t at, uint32_t value, int size)
{
    if (at > bytes.size() || size < 1 || size > 4)
        throw std::out_of_range("no such field in the bytes");
    char field[4];
    for (int i = 0; i < size; i++)
        field[i] = char(value >> (8 * (size - 1 - i)));
    bytes.replace(at, size_t(size), field, size_t(size));
}

// `value` as a field of its own, highest byte first.
inline std::string be(uint32_t value, int size = 4)
{
    std::string field;
    put_be(field, 0, value, size);
    return field;
}

// The `size`-byte field at `at`, lowest byte first.
inline uint32_t get_le(const std::string &bytes, size_t at, int size = 4)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; i--)
        value = value << 8 | uint8_t(bytes.at(at + size_t(i)));
    return value;
}

// The same, highest byte first.
inline uint32_t get_be(const std::string &bytes, size_t at, int size = 4)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value = value << 8 | uint8_t(bytes.at(at + size_t(i)));
    return value;
}

}  // namespace test_bytes
