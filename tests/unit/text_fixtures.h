// Helpers for the text tests: a scratch folder, font sheets built pixel by
// pixel and loaded through the real loader, and a reading of which glyphs
// landed where on back_buffer.
#pragma once

#include <allegro.h>
#ifdef _WIN32
#include <fcntl.h>  // _O_RDONLY, _O_BINARY
#include <io.h>     // _open_osfhandle
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/shared.h"
#include "folders.h"
#include "text/fonts.h"
#include "windows_api.h"

namespace text_fixtures {

using test_folders::ScratchDir;
using test_folders::WorkingFolder;

// A stream holding `bytes`, at its start; null if none could be made.
// Close it with fclose.
inline FILE *open_holding(const std::string &bytes)
{
#ifdef _WIN32
    // Windows' tmpfile makes its file in the root of the drive, which a user
    // may not write to. 'D' removes the file when it is closed.
    char path[MAX_PATH];
    if (!GetTempFileNameA(std::filesystem::temp_directory_path().string().c_str(), "ut", 0, path))
        return nullptr;
    FILE *file = fopen(path, "w+bD");
    if (!file)
        remove(path);
#else
    FILE *file = tmpfile();
#endif
    if (file) {
        fwrite(bytes.data(), 1, bytes.size(), file);
        rewind(file);
    }
    return file;
}

// A read-only stream that gives `bytes` and then fails, as a disk or network
// file can halfway through. Close it with fclose.
inline FILE *open_failing_after(const std::string &bytes)
{
#ifdef _WIN32
    // A message pipe read a byte at a time: each byte is a message of its
    // own, and a last one of two bytes cannot be read into one, which the C
    // runtime reports as a read error. The messages fit the pipe's buffer,
    // so no writer has to wait for the reader.
    static int pipes_made = 0;
    const std::string name =
        "\\\\.\\pipe\\unit_test_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(pipes_made++);
    HANDLE writer = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE, 1, 65536, 0, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_READMODE_MESSAGE;
    bool written = reader != INVALID_HANDLE_VALUE && SetNamedPipeHandleState(reader, &mode, nullptr, nullptr);
    DWORD count;
    for (size_t i = 0; written && i < bytes.size(); i++)
        written = WriteFile(writer, &bytes[i], 1, &count, nullptr);
    written = written && WriteFile(writer, "..", 2, &count, nullptr);
    CloseHandle(writer);
    int fd = written ? _open_osfhandle(reinterpret_cast<intptr_t>(reader), _O_RDONLY | _O_BINARY) : -1;
    FILE *file = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0)
            _close(fd);
        else if (reader != INVALID_HANDLE_VALUE)
            CloseHandle(reader);
        return nullptr;
    }
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
#else
    struct Source {
        std::string bytes;
        size_t at = 0;
    };
    cookie_io_functions_t io = {};
    io.read = [](void *cookie, char *buffer, size_t size) -> ssize_t {
        Source &source = *static_cast<Source *>(cookie);
        if (source.at == source.bytes.size()) {
            errno = EIO;
            return -1;
        }
        size_t n = std::min(size, source.bytes.size() - source.at);
        source.bytes.copy(buffer, n, source.at);
        source.at += n;
        return static_cast<ssize_t>(n);
    };
    io.close = [](void *cookie) {
        delete static_cast<Source *>(cookie);
        return 0;
    };
    return fopencookie(new Source{bytes}, "rb", io);
#endif
}

// Glyph ink of the dotted fixture fonts: one dot at the top-left of the
// cell, its red channel the glyph number, so drawn_glyphs can read it back.
constexpr int DOT_GREEN = 200;
constexpr int DOT_BLUE = 100;
inline int dot_colour(int glyph)
{
    return makecol(glyph, DOT_GREEN, DOT_BLUE);
}

// A font sheet of the full 16 x 16 layout, pure magenta all over until the
// test puts glyph ink and blue width markers where it wants them.
class SheetBuilder {
public:
    SheetBuilder(int cell_width, int cell_height, int width = 0, int height = 0)
        : w(cell_width), h(cell_height)
    {
        bitmap = create_bitmap(width ? width : (SHEET_GRID + 1) * w,
                               height ? height : (SHEET_GRID + 1) * h + SHEET_GRID);
        clear_to_color(bitmap, makecol(255, 0, 255));
    }
    ~SheetBuilder() { destroy_bitmap(bitmap); }
    SheetBuilder(const SheetBuilder &) = delete;
    SheetBuilder &operator=(const SheetBuilder &) = delete;

    int cell_x(int glyph) const { return w * (glyph % SHEET_GRID + 1); }
    int cell_y(int glyph) const { return h + (glyph / SHEET_GRID) * (h + 1) + 1; }
    int marker_y(int glyph) const { return cell_y(glyph) - 1; }

    void mark(int glyph, int offset, int colour = makecol(0, 0, 255))
    {
        putpixel(bitmap, cell_x(glyph) + offset, marker_y(glyph), colour);
    }
    void ink(int glyph, int dx, int dy, int colour)
    {
        putpixel(bitmap, cell_x(glyph) + dx, cell_y(glyph) + dy, colour);
    }
    void dot_every_glyph()
    {
        for (int g = 0; g < GLYPH_COUNT; g++)
            ink(g, 0, 0, dot_colour(g));
    }
    // Saves the sheet as a BMP and loads it into `slot` with load_font.
    void load_into(int slot, const ScratchDir &dir) const
    {
        std::string path = dir.file("sheet_" + std::to_string(slot) + ".bmp");
        save_bmp(path.c_str(), bitmap, nullptr);
        load_font(slot, path, w, h);
    }

    int w;           // cell width, pixels
    int h;           // cell height, pixels
    BITMAP *bitmap;  // the sheet being built, 32-bit
};

// Every glyph dot on back_buffer, top to bottom and left to right, as words
// "c@x,y"; a space is written '_', bytes outside 33..126 as "#n".
inline std::string drawn_glyphs()
{
    std::string out;
    for (int y = 0; y < back_buffer->h; y++) {
        for (int x = 0; x < back_buffer->w; x++) {
            int pixel = getpixel(back_buffer, x, y);
            if (getg(pixel) != DOT_GREEN || getb(pixel) != DOT_BLUE)
                continue;
            int glyph = getr(pixel);
            std::string name = glyph == ' ' ? "_"
                               : glyph > ' ' && glyph < 127 ? std::string(1, static_cast<char>(glyph))
                                                            : "#" + std::to_string(glyph);
            out += (out.empty() ? "" : " ") + name + "@" + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return out;
}

}  // namespace text_fixtures
