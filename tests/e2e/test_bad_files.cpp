// Every file the program reads, damaged in each way a user's copy can be:
// missing, empty, cut short, random bytes, a folder in its place, huge, for
// images absurd sizes in the header, and for the tileset a changed byte
// only its chunk's CRC shows. Each row names the message and exit
// status it must end with (or, where the file is not needed, that the
// program runs on), and no row may end by a signal, a hang or a sanitizer
// report. One X server serves a whole table. The settings and text files
// also come too big, endless or waiting, and at exactly their size limit.
// Beside them: pictures saved
// the ways paint programs save transparency, or with gigabytes of
// compressed zeros after their rows, must draw like the plain RGB file and
// as quickly; font sheets and a background saved by other tools (other BMP
// headers, a palette, CMYK) and a tileset saved as an RLE8 BMP must draw
// exactly; and a font sheet too big for
// the address space left must end with its message. Every picture that is
// not loaded leaves its reason on standard error.
#include <allegro.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shared.h"
#include "bytes.h"
#include "editor/tile_map.h"
#include "expected.h"
#include "files.h"
#include "harness.h"
#include "image_fixtures.h"
#include "images/image_file.h"
#include "platform/fatal.h"
#include "png_fixtures.h"
#include "text/text_tables.h"

namespace {

constexpr size_t HUGE_SIZE = 52u << 20;  // bytes

// A file of the shipped game folder.
std::string shipped(const std::string &relative)
{
    return test_files::read_required_file(std::string(GAME_DIR) + "/" + relative);
}

// The same bytes on every run.
std::string junk(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// `block` repeated until the whole is at least HUGE_SIZE bytes.
std::string repeated_to_huge(const std::string &block)
{
    std::string bytes;
    bytes.reserve(HUGE_SIZE + block.size());
    while (bytes.size() < HUGE_SIZE)
        bytes += block;
    return bytes;
}

// What the run must come to.
enum class Ending {
    MESSAGE,             // a message box by itself, then the status
    LANGUAGE_SCREEN,     // the language screen runs; Escape leaves it, then the message
    RUNS_ON,             // the editor runs; Quit from the menu ends it with status 0
};

struct Row {
    std::string what;
    std::string settings;                               // data/settings.ini
    std::function<void(const GameCopy &game)> damage;   // breaks the copy
    Ending ending;
    std::string message;  // expected in the box (or, for RUNS_ON, in the output)
    int status;
    std::string reason_line = "";  // a refused picture's line on standard error, or its start; "" for none
};

void replace_with_folder(const GameCopy &game, const std::string &relative)
{
    game.remove_file(relative);
    mkdir(game.path(relative).c_str(), 0755);
}

// `head`, then a sparse tail of NULs to `size` bytes, which takes no room.
void write_sparse(const GameCopy &game, const std::string &relative, const std::string &head, uint64_t size)
{
    game.write_file(relative, head);
    ASSERT_EQ(truncate(game.path(relative).c_str(), off_t(size)), 0) << relative;
}

// Blank lines before `tail`, so that the whole is exactly `size` bytes.
std::string padded_to(size_t size, const std::string &tail)
{
    return std::string(size - tail.size(), '\n') + tail;
}

using test_bytes::put_be;
using test_bytes::put_le;

// The shipped picture with its header claiming a size no decoder can hold:
// 100000 pixels a side (BMP, PNG), 65535 (JPEG's largest).
std::string absurd_size(std::string bytes, ImageFormat format)
{
    switch (format) {
    case IMAGE_BMP:
        put_le(bytes, 18, 100000, 4);  // width
        put_le(bytes, 22, 100000, 4);  // height
        break;
    case IMAGE_PNG: {
        // The header chunk's body, written again with its CRC so that only the size is wrong.
        std::string header = bytes.substr(16, 13);
        put_be(header, 0, 100000, 4);  // width
        put_be(header, 4, 100000, 4);  // height
        bytes = png_fixtures::with_chunk_replaced(bytes, "IHDR", png_fixtures::png_chunk("IHDR", header));
        break;
    }
    case IMAGE_JPEG:
        // The first start-of-frame segment: height and width after the precision.
        for (size_t i = 2; i + 9 < bytes.size(); i++) {
            unsigned char marker = static_cast<unsigned char>(bytes[i + 1]);
            if (bytes[i] == '\xFF' && marker >= 0xC0 && marker <= 0xC2) {
                put_be(bytes, i + 5, 0xFFFF, 2);
                put_be(bytes, i + 7, 0xFFFF, 2);
                break;
            }
        }
        break;
    case IMAGE_FORMAT_COUNT:
        throw std::logic_error("no such format");
    }
    return bytes;
}

// The reason a picture of the format cut in half gives.
const char *cut_short_reason(ImageFormat format)
{
    switch (format) {
    case IMAGE_BMP:
        return "BMP pixel data cut short";
    case IMAGE_PNG:
        return "PNG file cut short";
    case IMAGE_JPEG:
        return "JPEG file cut short";
    case IMAGE_FORMAT_COUNT:
        break;
    }
    throw std::logic_error("no such format");
}

// The line on standard error that names a picture and why it was not
// loaded; without a reason, the start of any such line.
std::string reason_line(const std::string &file, const std::string &reason = "")
{
    const std::string start = "Cannot load the image " + file + ": ";
    return reason.empty() ? start : start + reason + ".\n";
}

// The seven rows of one picture; every damaged copy must end the same way,
// each with its reason on standard error.
std::vector<Row> image_rows(const std::string &file, ImageFormat format, const std::string &settings,
                            Ending ending, const std::string &message, int status)
{
    const std::string whole = shipped(file);
    auto write = [file](std::string bytes) {
        return [file, bytes](const GameCopy &g) { g.write_file(file, bytes); };
    };
    const std::string absurd = format == IMAGE_JPEG ? "65535 pixels wide, more than 4096"
                                                    : "100000 pixels wide, more than 4096";
    auto line = [file](const std::string &reason) { return reason_line(file, reason); };
    return {
        {file + " missing", settings, [file](const GameCopy &g) { g.remove_file(file); }, ending, message, status,
         line("no such file")},
        {file + " empty", settings, write(""), ending, message, status, line("empty file")},
        {file + " truncated", settings, write(whole.substr(0, whole.size() / 2)), ending, message, status,
         line(cut_short_reason(format))},
        {file + " random bytes", settings, write(junk(4096, 3)), ending, message, status,
         line("not a PNG, JPEG or BMP file")},
        {file + " a folder", settings, [file](const GameCopy &g) { replace_with_folder(g, file); }, ending, message,
         status, line("not a regular file")},
        {file + " huge, the signature and 52 MB of junk", settings,
         [file, format](const GameCopy &g) {
             g.write_file(file, image_format_signature(format) + junk(HUGE_SIZE, 4));
         },
         ending, message, status, line("")},
        {file + " absurd size in the header", settings, write(absurd_size(whole, format)), ending, message, status,
         line(absurd)},
    };
}

class BadFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x = new XSession(); }
    static void TearDownTestSuite()
    {
        delete x;
        x = nullptr;
    }

    void run_rows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            run_row(row);
        }
    }

    void run_row(const Row &row)
    {
        GameCopy game(row.settings);
        row.damage(game);
        ProgramRun run = start_program(game, x->display_name());
        std::optional<std::string> box;
        switch (row.ending) {
        case Ending::MESSAGE:
            box = take_message_box(run.pid, START_MS);
            break;
        case Ending::LANGUAGE_SCREEN:
            ASSERT_TRUE(wait_for_language_screen(*x, run));
            x->key_down("Escape");
            box = take_message_box(run.pid, START_MS);
            x->key_up("Escape");
            break;
        case Ending::RUNS_ON:
            ASSERT_TRUE(x->wait_for_cursor_at(REST_X, REST_Y, START_MS)) << "no editor; output:\n" << run.output();
            quit_through_menu(*x, run);
            break;
        }
        if (row.ending == Ending::RUNS_ON) {
            EXPECT_NE(run.output().find(row.message), std::string::npos) << run.output();
        } else {
            ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
            EXPECT_EQ(box->substr(0, row.message.size()), row.message);
        }
        ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running; output:\n" << run.output();
        EXPECT_EQ(*run.exit_status, row.status) << run.output();
        EXPECT_NE(run.output().find(row.reason_line), std::string::npos) << run.output();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
    }

    static XSession *x;
};

XSession *BadFiles::x = nullptr;

// The settings are read before anything else; without a Language the
// language screen runs, and leaving it with Escape asks for language "XX".
TEST_F(BadFiles, SettingsFile)
{
    const std::string settings_failed = "Cannot find the settings.ini file, or it may be corrupt.";
    const std::string no_language = "Cannot find the system/text/XX/map_editor.txt file.";
    auto keep = [](const GameCopy &) {};
    run_rows({
        {"missing", "", [](const GameCopy &g) { g.remove_file("data/settings.ini"); }, Ending::MESSAGE,
         settings_failed, 255},
        {"empty", "", keep, Ending::LANGUAGE_SCREEN, no_language, 255},
        {"truncated in the language's value", "WindowedMode ON\nLanguage E", keep, Ending::MESSAGE,
         "Cannot find the system/text/E/map_editor.txt file.", 255},
        {"random bytes", junk(4096, 1), keep, Ending::LANGUAGE_SCREEN, no_language, 255},
        {"a folder", "", [](const GameCopy &g) { replace_with_folder(g, "data/settings.ini"); }, Ending::MESSAGE,
         settings_failed, 255},
        {"huge, the settings after 52 MB of other words: over the size limit", "",
         [](const GameCopy &g) {
             g.write_file("data/settings.ini", repeated_to_huge("Windowed Mode ON # no\n") + WINDOWED_EN);
         },
         Ending::MESSAGE, settings_failed, 255},
        {"exactly the size limit, the settings at its end", padded_to(MAX_SETTINGS_FILE_BYTES, WINDOWED_EN), keep,
         Ending::RUNS_ON, "", 0},
    });
}

// Language EN is set, so the text file is read right before the editor opens.
TEST_F(BadFiles, TextFile)
{
    const std::string file = "system/text/EN/map_editor.txt";
    const std::string failed =
        "Cannot find the system/text/EN/map_editor.txt file.  Check and make sure that it is present.";
    const std::string whole = shipped(file);
    run_rows({
        {"missing", WINDOWED_EN, [&](const GameCopy &g) { g.remove_file(file); }, Ending::MESSAGE, failed, 255},
        {"empty", WINDOWED_EN, [&](const GameCopy &g) { g.write_file(file, ""); }, Ending::RUNS_ON, "", 0},
        {"truncated", WINDOWED_EN, [&](const GameCopy &g) { g.write_file(file, whole.substr(0, whole.size() / 2)); },
         Ending::RUNS_ON, "", 0},
        {"random bytes", WINDOWED_EN, [&](const GameCopy &g) { g.write_file(file, junk(4096, 2)); },
         Ending::RUNS_ON, "", 0},
        {"a folder", WINDOWED_EN, [&](const GameCopy &g) { replace_with_folder(g, file); }, Ending::MESSAGE, failed,
         255},
        {"huge, 52 MB of entries: over the size limit", WINDOWED_EN,
         [&](const GameCopy &g) { g.write_file(file, whole + repeated_to_huge("[k]v^")); }, Ending::MESSAGE, failed,
         255},
        {"exactly the size limit, the entries at its end", WINDOWED_EN,
         [&](const GameCopy &g) { g.write_file(file, padded_to(MAX_TEXT_FILE_BYTES, whole)); }, Ending::RUNS_ON, "",
         0},
        // A key or value that never ends must not grow in memory without bound.
        {"a key that never ends: [ then 2 GiB", WINDOWED_EN,
         [&](const GameCopy &g) { write_sparse(g, file, "[", uint64_t(2) << 30); }, Ending::MESSAGE, failed, 255},
        {"a value that never ends: [quit] then 2 GiB of NULs", WINDOWED_EN,
         [&](const GameCopy &g) { write_sparse(g, file, "[quit] ", uint64_t(2) << 30); }, Ending::MESSAGE, failed,
         255},
        {"a language without its folder", "WindowedMode ON\nLanguage FR\n", [](const GameCopy &) {},
         Ending::MESSAGE,
         "Cannot find the system/text/FR/map_editor.txt file.  Check and make sure that it is present.", 255},
    });
}

}  // namespace

namespace {

// The font sheets are read right after the display opens.
TEST_F(BadFiles, FontSheets)
{
    for (const char *name : {"standard", "lat16w"}) {
        std::string file = std::string("system/images/fonts/") + name + ".bmp";
        const std::string failed = "Cannot load the font sheet " + file + ".";
        std::vector<Row> rows = image_rows(file, IMAGE_BMP, WINDOWED_EN, Ending::MESSAGE, failed, 1);
        rows.push_back({file + " another format under the name", WINDOWED_EN,
                        [file](const GameCopy &g) { g.write_file(file, "GIF89a not a bitmap"); }, Ending::MESSAGE,
                        failed, 1, reason_line(file, "not a PNG, JPEG or BMP file")});
        const std::string rle =
            test_files::read_required_file(std::string(SOURCE_DIR) + "/tests/fuzz/regressions/image_bmp/rle8.bmp");
        rows.push_back({file + " RLE8 with a delta past its picture", WINDOWED_EN,
                        [file, rle](const GameCopy &g) { g.write_file(file, rle); }, Ending::MESSAGE, failed, 1,
                        reason_line(file, "damaged data (RLE delta past the picture)")});
        run_rows(rows);
    }
}

// Without its pointer picture the program runs on with the library's arrow.
TEST_F(BadFiles, MousePointer)
{
    const std::string file = "system/images/mouse/pointer_01.bmp";
    run_rows(image_rows(file, IMAGE_BMP, WINDOWED_EN, Ending::RUNS_ON,
                        "Cannot load the mouse pointer " + file + "; using the default arrow.", 0));
}

// A language's pictures are read when the language screen opens; the menu's
// before the editor's first frame.
TEST_F(BadFiles, ButtonPictures)
{
    const std::string language = "system/images/buttons/en_u.png";
    run_rows(image_rows(language, IMAGE_PNG, NO_LANGUAGE, Ending::MESSAGE, "Cannot load the image " + language + ".",
                        1));
    // Every picture of every language's button is read, not only English's.
    const std::string other = "system/images/buttons/sp_d.png";
    run_rows({{other + " missing", NO_LANGUAGE, [other](const GameCopy &g) { g.remove_file(other); },
               Ending::MESSAGE, "Cannot load the image " + other + ".", 1, reason_line(other, "no such file")}});
    const std::string menu = "system/images/buttons/big_01_u.png";
    run_rows(image_rows(menu, IMAGE_PNG, WINDOWED_EN, Ending::MESSAGE, "Cannot load the image " + menu + ".", 1));
}

TEST_F(BadFiles, Background)
{
    const std::string file = "system/images/bg/generic_01.jpg";
    const std::string failed = "Cannot load the image " + file + ".";
    std::vector<Row> rows = image_rows(file, IMAGE_JPEG, NO_LANGUAGE, Ending::MESSAGE, failed, 1);
    rows.push_back({file + " cut short right after its start marker", NO_LANGUAGE,
                    [file](const GameCopy &g) { g.write_file(file, "\xFF\xD8 cut short"); }, Ending::MESSAGE, failed,
                    1, reason_line(file, "broken JPEG marker")});
    // The first frame header's precision, after its marker and length.
    std::string twelve_bit = shipped(file);
    twelve_bit[twelve_bit.find("\xFF\xC0") + 4] = 12;
    rows.push_back({file + " with 12-bit samples", NO_LANGUAGE,
                    [file, twelve_bit](const GameCopy &g) { g.write_file(file, twelve_bit); }, Ending::MESSAGE, failed,
                    1, reason_line(file, "12-bit JPEG samples")});
    run_rows(rows);
}

// The tileset stored uncompressed in two image data chunks, with one pixel
// byte changed in the second: the rows still inflate, to a wrong colour,
// and only that chunk's CRC tells.
std::string tileset_with_a_changed_pixel(const std::string &file)
{
    const png_fixtures::Picture picture = png_fixtures::read_png(shipped(file));
    std::string rows;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            rows.append(reinterpret_cast<const char *>(picture.at(x, y)), 3);
    std::string bytes = png_fixtures::png_of_rows(picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, rows, "", 2,
                                                  Z_NO_COMPRESSION, 16);
    bytes[png_fixtures::find_chunk(bytes, "IDAT", true) + 8] ^= 0x01;
    return bytes;
}

// Without 001.png as a file (missing, or a folder) the tileset is looked
// for as 001.bmp, which the copy lacks.
TEST_F(BadFiles, Tileset)
{
    const std::string file = "system/images/tilesets/001.png";
    const std::string failed = "Cannot load the image " + file + ".";
    std::vector<Row> rows = image_rows(file, IMAGE_PNG, WINDOWED_EN, Ending::MESSAGE, failed, 1);
    for (Row &row : rows)
        if (row.what == file + " missing" || row.what == file + " a folder") {
            row.message = "Cannot find the map tiles requested.\n"
                          "system/images/tilesets/001.bmp does not appear to exist.\n\n"
                          "Currently, the engine is not able to handle this error.";
            row.reason_line = "";  // looked for, never loaded
        }
    const std::string changed = tileset_with_a_changed_pixel(file);
    rows.push_back({file + " a pixel byte changed in its last image data chunk", WINDOWED_EN,
                    [file, changed](const GameCopy &g) { g.write_file(file, changed); }, Ending::MESSAGE, failed, 1,
                    reason_line(file, "damaged data (CRC)")});
    run_rows(rows);
}

}  // namespace

namespace {

// Things that are no regular file, each made at an absolute path.
void make_fifo(const std::string &path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

void make_zero_link(const std::string &path)
{
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
}

// The socket is closed again at once; its file stays.
void make_socket(const std::string &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    close(fd);
    ASSERT_EQ(bound, 0) << path;
}

// `head`, then a sparse tail of NULs to 1 TiB.
void make_terabyte(const std::string &path, const std::string &head)
{
    test_files::write_file(path, head);
    ASSERT_EQ(truncate(path.c_str(), off_t(uint64_t(1) << 40)), 0) << path;
}

// A FIFO, /dev/zero or a socket in place of the settings file or the text
// file could block an open or a read for ever; so could regular files that
// are endless (/proc/self/pagemap), wait for data (/proc/kmsg) or take
// hours (1 TiB after a real start: for the text file, a full table of
// entries, after which nothing more can be stored). Each must get that
// file's message and status straight away; a missing file runs first as
// the yardstick for the times printed.
TEST_F(BadFiles, SpecialFiles)
{
    struct Kind {
        const char *what;
        std::function<void(const std::string &path, const std::string &head)> make;
    };
    std::vector<Kind> kinds = {
        {"missing", [](const std::string &, const std::string &) {}},
        {"a FIFO", [](const std::string &path, const std::string &) { make_fifo(path); }},
        {"a symlink to /dev/zero", [](const std::string &path, const std::string &) { make_zero_link(path); }},
        {"a unix socket", [](const std::string &path, const std::string &) { make_socket(path); }},
        {"a symlink to /proc/self/pagemap",
         [](const std::string &path, const std::string &) {
             ASSERT_EQ(symlink("/proc/self/pagemap", path.c_str()), 0) << path;
         }},
        {"1 TiB, sparse, after a real start", make_terabyte},
    };
    int kmsg = open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (kmsg >= 0) {
        close(kmsg);
        kinds.push_back({"a symlink to /proc/kmsg", [](const std::string &path, const std::string &) {
                             ASSERT_EQ(symlink("/proc/kmsg", path.c_str()), 0) << path;
                         }});
    } else {
        printf("special file: a symlink to /proc/kmsg skipped: it cannot be opened here (%s)\n", strerror(errno));
    }
    std::string full_table;
    for (int i = 0; i < MAX_TEXTS; i++)
        full_table += "[k" + std::to_string(i) + "]v^";
    struct File {
        const char *relative;
        const char *message;
        std::string head;  // the real start of the 1 TiB file
    };
    const File files[] = {
        {"data/settings.ini", "Cannot find the settings.ini file, or it may be corrupt.", WINDOWED_EN},
        {"system/text/EN/map_editor.txt",
         "Cannot find the system/text/EN/map_editor.txt file.  Check and make sure that it is present.", full_table},
    };
    for (const File &file : files) {
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(std::string(file.relative) + " " + kind.what);
            GameCopy game(WINDOWED_EN);
            game.remove_file(file.relative);
            kind.make(game.path(file.relative), file.head);
            if (::testing::Test::HasFatalFailure())
                return;
            auto start = std::chrono::steady_clock::now();
            ProgramRun run = start_program(game, x->display_name());
            std::optional<std::string> box = take_message_box(run.pid, START_MS);
            int box_ms = ms_since(start);
            ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
            // The library ends the box's text with a line end.
            EXPECT_EQ(*box, std::string(file.message) + "\n");
            ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running; output:\n" << run.output();
            int exit_ms = ms_since(start);
            EXPECT_EQ(*run.exit_status, 255) << run.output();
            EXPECT_EQ(sanitizer_reports(run.output()), "");
            printf("special file: %s as %s: message after %d ms, status %d after %d ms\n", kind.what,
                   file.relative, box_ms, *run.exit_status, exit_ms);
        }
    }
}

using png_fixtures::encode_png;
using png_fixtures::Picture;
using png_fixtures::PngKind;

const std::string TILESET = "system/images/tilesets/001.png";
const std::string LANGUAGE_BUTTON = "system/images/buttons/en_u.png";
// The painted cell, clear of the pointer at rest.
constexpr int PAINT_COLUMN = 3;
constexpr int PAINT_ROW = 2;
// Reading past the picture may cost no more than this over a plain file.
constexpr int SLOWER_AT_MOST_MS = 2000;
constexpr uint64_t EIGHT_GIB = uint64_t(8) << 30;

bool is_key_colour(const uint8_t *p)
{
    return p[0] == 255 && (p[1] == 0 || p[1] == 128) && p[2] == 255;
}

// The picture with `change` applied to every pixel.
Picture with_pixels(Picture picture, const std::function<void(uint8_t *)> &change)
{
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        change(&picture.rgba[i]);
    return picture;
}

// Key colours made fully transparent, as a paint program's eraser leaves
// them: black under alpha 0.
Picture erased_keys(const Picture &picture)
{
    return with_pixels(picture, [](uint8_t *p) {
        if (is_key_colour(p))
            p[0] = p[1] = p[2] = p[3] = 0;
    });
}

// Key colours kept under alpha 0, as a palette's tRNS entry marks them.
Picture transparent_keys(const Picture &picture)
{
    return with_pixels(picture, [](uint8_t *p) { p[3] = is_key_colour(p) ? 0 : 255; });
}

// Grey (in all three channels) but for the key colours.
Picture greyed(const Picture &picture)
{
    return with_pixels(picture, [](uint8_t *p) {
        if (!is_key_colour(p))
            p[0] = p[1] = p[2] = uint8_t((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
    });
}

// At most 6 levels a channel (216 colours) but for the key colours, so any
// picture fits a palette.
Picture quantised(const Picture &picture)
{
    return with_pixels(picture, [](uint8_t *p) {
        if (!is_key_colour(p))
            for (int c = 0; c < 3; c++)
                p[c] = uint8_t((p[c] + 25) / 51 * 51);
    });
}

// One picture file and the RGB file it must draw exactly like.
struct KeyedRow {
    std::string what;
    std::string file;       // the picture as the user saved it
    std::string reference;  // the same picture as an RGB file with magenta keys
    bool overlong = false;  // its zlib stream runs on after the rows
};

// A row per colour type carrying transparency, and the 8 GiB stream.
std::vector<KeyedRow> keyed_rows(const std::string &relative)
{
    const std::string shipped_file = shipped(relative);
    const Picture picture = png_fixtures::read_png(shipped_file);
    const Picture grey = greyed(picture), few = quantised(picture);
    return {
        {"RGBA, magenta left opaque", encode_png(picture, PngKind::RGBA), shipped_file},
        {"RGBA 16-bit, keys erased to alpha 0", encode_png(erased_keys(picture), PngKind::RGBA_16), shipped_file},
        {"grey + alpha, keys erased to alpha 0", encode_png(erased_keys(grey), PngKind::GREY_ALPHA),
         encode_png(grey, PngKind::RGB)},
        {"palette + tRNS", encode_png(transparent_keys(few), PngKind::PALETTE_TRNS), encode_png(few, PngKind::RGB)},
        {"8 GiB of zeros after the rows in one zlib stream", png_fixtures::overlong_png(picture, EIGHT_GIB),
         shipped_file, true},
    };
}

// What one run showed, and how long it took to show it.
struct Shown {
    Screenshot screen;
    int ready_ms = -1;  // from start to the first frame that shows the picture
};

// Files put in place of shipped ones: path, bytes.
using Replacements = std::vector<std::pair<std::string, std::string>>;

class KeyedPictures : public BadFiles {
protected:
    // The language screen with `bytes` as the English button's "up" picture.
    Shown language_screen_with(const std::string &bytes)
    {
        return language_screen_with(Replacements{{LANGUAGE_BUTTON, bytes}});
    }

    // The language screen with `files` in place of the shipped ones.
    Shown language_screen_with(const Replacements &files)
    {
        GameCopy game(NO_LANGUAGE);
        for (const auto &file : files)
            game.write_file(file.first, file.second);
        x->move_pointer(630, 470);  // off every button: no hover picture
        auto start = std::chrono::steady_clock::now();
        ProgramRun run = start_program(game, x->display_name());
        Shown shown;
        EXPECT_TRUE(wait_for_language_screen(*x, run));
        shown.ready_ms = ms_since(start);
        // The first lit pixel may come from a frame still being copied out.
        EXPECT_TRUE(x->wait_frames(SETTLE_FRAMES, "the language screen to settle"));
        shown.screen = x->grab();
        run.stop();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
        return shown;
    }

    // The editor with `bytes` as its tileset, tile 1 painted into one cell.
    // A tileset `as` another file than the PNG takes the PNG's place.
    Shown painted_with(const std::string &bytes, const std::string &as = TILESET)
    {
        GameCopy game(WINDOWED_EN);
        if (as != TILESET)
            game.remove_file(TILESET);
        game.write_file(as, bytes);
        auto start = std::chrono::steady_clock::now();
        ProgramRun run = start_program(game, x->display_name());
        Shown shown;
        bool ready = x->wait_for_cursor_at(REST_X, REST_Y, START_MS);
        shown.ready_ms = ms_since(start);
        EXPECT_TRUE(ready) << "no editor; output:\n" << run.output();
        x->tap_key("Right");
        EXPECT_TRUE(point_at(*x, cell_centre(PAINT_COLUMN), cell_centre(PAINT_ROW)));
        x->click(1);
        EXPECT_TRUE(point_at(*x, REST_X, REST_Y));
        EXPECT_TRUE(x->wait_frames(SETTLE_FRAMES, "the painted cell to settle"));
        shown.screen = x->grab();
        run.stop();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
        return shown;
    }
};

// The map as the program draws it with the reference tileset, drawn here
// with the program's own code; the test's own tileset is put back after.
Screenshot map_drawn_with(const std::string &reference, const std::string &scratch_path)
{
    load_shipped_assets();
    test_files::write_file(scratch_path, reference);
    BITMAP *tileset = load_checked_image(scratch_path, IMAGE_PNG);
    if (!tileset)
        return Screenshot();
    replace_color(tileset, makecol(255, 128, 255), makecol(255, 0, 255));
    BITMAP *kept = edited_map.tileset;
    edited_map.tileset = tileset;
    Screenshot expected = map_with_tile(PAINT_COLUMN, PAINT_ROW, 1);
    edited_map.tileset = kept;
    destroy_bitmap(tileset);
    return expected;
}

// Tileset saved as RGBA, 16-bit RGBA, grey + alpha, palette + tRNS, or
// with gigabytes of zeros after its rows: the painted cell and its
// overhang into the cell above look exactly as with the RGB file.
TEST_F(KeyedPictures, TilesetDrawsLikeItsRgbFile)
{
    std::vector<KeyedRow> rows = keyed_rows(TILESET);
    int plain_ms = START_MS;
    for (const KeyedRow &row : rows) {
        SCOPED_TRACE(row.what);
        Shown shown = painted_with(row.file);
        GameCopy scratch("");
        Screenshot expected = map_drawn_with(row.reference, scratch.path("reference.png"));
        ASSERT_EQ(expected.width, 640);
        const Rect cell = {PAINT_COLUMN * CELL, PAINT_ROW * CELL - OVERHANG, CELL, CELL + OVERHANG};
        EXPECT_EQ(count_differences(shown.screen, expected, cell), 0);
        if (row.overlong)
            EXPECT_LT(shown.ready_ms, plain_ms + SLOWER_AT_MOST_MS) << "ready after " << shown.ready_ms << " ms";
        else
            plain_ms = std::min(plain_ms, shown.ready_ms);
        printf("[   TIME   ] %s: editor ready after %d ms\n", row.what.c_str(), shown.ready_ms);
    }
}

// The tileset as an RLE8 BMP (001.bmp, read when there is no 001.png):
// the painted cell and its overhang look exactly as with its RGB file.
TEST_F(KeyedPictures, RleTilesetDrawsLikeItsRgbFile)
{
    const Picture few = quantised(png_fixtures::read_png(shipped(TILESET)));
    image_fixtures::BmpForm rle8;
    rle8.bits = 8;
    rle8.rle = true;
    const std::string bmp = image_fixtures::encode_bmp(few, rle8);
    ASSERT_EQ(bmp[30], 1) << "not RLE8";
    Shown shown = painted_with(bmp, "system/images/tilesets/001.bmp");
    GameCopy scratch("");
    Screenshot expected = map_drawn_with(encode_png(few, PngKind::RGB), scratch.path("reference.png"));
    ASSERT_EQ(expected.width, 640);
    const Rect cell = {PAINT_COLUMN * CELL, PAINT_ROW * CELL - OVERHANG, CELL, CELL + OVERHANG};
    EXPECT_EQ(count_differences(shown.screen, expected, cell), 0);
}

// The same for a button picture, on the language screen over its background.
TEST_F(KeyedPictures, ButtonDrawsLikeItsRgbFile)
{
    std::vector<KeyedRow> rows = keyed_rows(LANGUAGE_BUTTON);
    std::map<std::string, Shown> references;
    for (const KeyedRow &row : rows) {
        SCOPED_TRACE(row.what);
        if (!references.count(row.reference))
            references[row.reference] = language_screen_with(row.reference);
        const Shown &reference = references[row.reference];
        Shown shown = language_screen_with(row.file);
        EXPECT_EQ(count_differences(shown.screen, reference.screen, ENGLISH_BUTTON), 0);
        EXPECT_LT(shown.ready_ms, reference.ready_ms + SLOWER_AT_MOST_MS) << "ready after " << shown.ready_ms << " ms";
        printf("[   TIME   ] %s: language screen after %d ms (its RGB file %d ms)\n", row.what.c_str(),
               shown.ready_ms, reference.ready_ms);
    }
}

// A 24-bit BMP as written by the tools that made the shipped sheets
// (40-byte header, bottom-up rows), as 8-bit RGBA.
Picture picture_of_bmp(const std::string &bmp)
{
    using test_bytes::get_le;
    Picture picture;
    picture.width = int(get_le(bmp, 18));
    picture.height = int(get_le(bmp, 22));
    const size_t stride = (size_t(picture.width) * 3 + 3) / 4 * 4;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            const size_t at = get_le(bmp, 10) + size_t(picture.height - 1 - y) * stride + size_t(x) * 3;
            picture.rgba.insert(picture.rgba.end(),
                                {uint8_t(bmp[at + 2]), uint8_t(bmp[at + 1]), uint8_t(bmp[at]), 255});
        }
    return picture;
}

// Font sheets saved by today's tools (ImageMagick's 124-byte header,
// netpbm's palette of a few colours under the OS/2 header) draw the
// language screen exactly as the shipped sheets do; a CMYK background
// shows, wherever the shipped one shows through, as libjpeg decodes it.
TEST_F(KeyedPictures, PicturesSavedByOtherToolsDrawExactly)
{
    const std::string standard = "system/images/fonts/standard.bmp", large = "system/images/fonts/lat16w.bmp";
    const std::string background = "system/images/bg/generic_01.jpg";
    auto sheets_as = [&](image_fixtures::BmpForm form) {
        return Replacements{{standard, image_fixtures::encode_bmp(picture_of_bmp(shipped(standard)), form)},
                            {large, image_fixtures::encode_bmp(picture_of_bmp(shipped(large)), form)}};
    };
    image_fixtures::BmpForm v5, os2_palette;
    v5.header = 124;
    os2_palette.header = 12;
    os2_palette.bits = 4;
    const Shown reference = language_screen_with(Replacements{});
    const Rect screen = {0, 0, 640, 480};
    for (const auto &row : {std::make_pair("124-byte header", v5), std::make_pair("OS/2 header, 4-bit", os2_palette)}) {
        SCOPED_TRACE(std::string("font sheets with a ") + row.first);
        EXPECT_EQ(count_differences(language_screen_with(sheets_as(row.second)).screen, reference.screen, screen), 0);
    }

    const std::string shipped_background = shipped(background);
    Picture picture;
    picture.width = 640;
    picture.height = 480;
    for (uint32_t rgb : image_fixtures::reference_rgb(shipped_background))
        picture.rgba.insert(picture.rgba.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
    image_fixtures::JpegForm cmyk;
    cmyk.file_space = JCS_CMYK;
    const std::string cmyk_background = image_fixtures::encode_jpeg(picture, cmyk);
    const std::vector<uint32_t> expected = image_fixtures::reference_rgb(cmyk_background);
    const std::vector<uint32_t> plain = image_fixtures::reference_rgb(shipped_background);
    const Shown shown = language_screen_with(Replacements{{background, cmyk_background}});
    int compared = 0, differing = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (reference.screen.at(x, y) == plain[size_t(y) * 640 + size_t(x)]) {
                compared++;
                differing += shown.screen.at(x, y) != expected[size_t(y) * 640 + size_t(x)];
            }
    EXPECT_GT(compared, 640 * 480 / 2) << "too little of the background shows";
    EXPECT_EQ(differing, 0) << "of " << compared << " background pixels";
}

// A valid 4096 x 4096 32-bit font sheet with the address space cut to
// 100000 or 153600 KiB: the sheet's message and status 1, every time.
// The sanitizer build cannot run under an address-space limit (its shadow
// memory alone is terabytes); there its allocator is made to fail every
// allocation above 32 MB instead, which the sheet's bytes are.
TEST_F(BadFiles, FontSheetTooBigForTheMemoryLeft)
{
    const std::string file = "system/images/fonts/standard.bmp";
    const std::string message = "Cannot load the font sheet " + file + ".";
    constexpr int RUNS = 10;
    const std::string sheet = [] {
        Picture black;
        black.width = black.height = MAX_IMAGE_SIDE;
        black.rgba.assign(size_t(MAX_IMAGE_SIDE) * MAX_IMAGE_SIDE * 4, 0);
        image_fixtures::BmpForm plain_32;
        plain_32.bits = 32;
        return image_fixtures::encode_bmp(black, plain_32);
    }();
#if defined(__SANITIZE_ADDRESS__)
    const char *inherited = getenv("ASAN_OPTIONS");
    const std::vector<std::string> limits = {"max_allocation_size_mb=32"};
#else
    const std::vector<std::string> limits = {"100000", "153600"};
#endif
    for (const std::string &limit : limits)
        for (int i = 0; i < RUNS; i++) {
            SCOPED_TRACE("limit " + limit + ", run " + std::to_string(i + 1));
            GameCopy game(WINDOWED_EN);
            game.write_file(file, sheet);
#if defined(__SANITIZE_ADDRESS__)
            ProgramRun run = start_program(
                game, x->display_name(),
                {"ASAN_OPTIONS=" + std::string(inherited ? inherited : "") + ":allocator_may_return_null=1:" + limit});
#else
            ProgramRun run = start_process("/bin/sh", {"-c", "ulimit -v " + limit + " && exec " MAP_EDITOR_PATH},
                                           game.dir, game.path("program_output.txt"), x->display_name(), {});
#endif
            std::optional<std::string> box = take_message_box(run.pid, START_MS);
            ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
            EXPECT_NE(box->find(message), std::string::npos) << *box;
            ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running; output:\n" << run.output();
            EXPECT_EQ(*run.exit_status, EXIT_IMAGE_UNREADABLE) << run.output();
            std::string reports = sanitizer_reports(run.output());
#if defined(__SANITIZE_ADDRESS__)
            // The refused allocation is the one report the limit must cause.
            const std::string refused = "WARNING: AddressSanitizer failed to allocate";
            std::istringstream lines(reports);
            reports.clear();
            bool limit_hit = false;
            for (std::string line; std::getline(lines, line);)
                if (line.find(refused) != std::string::npos)
                    limit_hit = true;
                else
                    reports += line + "\n";
            EXPECT_TRUE(limit_hit) << run.output();
#endif
            EXPECT_EQ(reports, "");
        }
}

}  // namespace
