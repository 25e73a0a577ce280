// Every file the program reads, damaged in each way a user's copy can be:
// missing, empty, cut short, random bytes, a folder in its place, huge, and
// for images absurd sizes in the header. Each row names the message and exit
// status it must end with (or, where the file is not needed, that the
// program runs on), and no row may end by a signal, a hang or a sanitizer
// report. One X server serves a whole table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const char *const WINDOWED_EN = "WindowedMode ON\nLanguage EN\n";
const char *const NO_LANGUAGE = "WindowedMode ON\n";

constexpr size_t HUGE_SIZE = 52u << 20;  // bytes
constexpr int START_MS = 20000;          // generous: a sanitizer build reads 52 MB slowly
constexpr int EXIT_MS = 10000;

// Where the editor menu's Quit button is, and a pixel of its picture that the
// empty map under the menu never lights.
constexpr int QUIT_X = 320;
constexpr int QUIT_Y = 317;
constexpr int REST_X = 19 * 32 + 16;
constexpr int REST_Y = 14 * 32 + 16;
// The English button of the language screen, opaque in its middle.
constexpr int LANGUAGE_BUTTON_X = 64;
constexpr int LANGUAGE_BUTTON_Y = 286;

std::string shipped(const std::string &relative)
{
    std::ifstream in(std::string(GAME_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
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
    MESSAGE_AT_MENU,     // the editor runs; Escape opens the menu, whose pictures fail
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
};

void replace_with_folder(const GameCopy &game, const std::string &relative)
{
    game.remove_file(relative);
    mkdir(game.path(relative).c_str(), 0755);
}

enum class Format { BMP, PNG, JPEG };

void put_le32(std::string &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void put_be(std::string &bytes, size_t at, uint32_t value, int length)
{
    for (int i = 0; i < length; i++)
        bytes[at + i] = static_cast<char>(value >> (8 * (length - 1 - i)));
}

// The CRC of a PNG chunk, so a changed header still passes the decoder's own check.
uint32_t png_crc(const std::string &bytes, size_t from, size_t to)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < to; i++) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// The shipped picture with its header claiming a size no decoder can hold:
// 100000 pixels a side (BMP, PNG), 65535 (JPEG's largest).
std::string absurd_size(std::string bytes, Format format)
{
    switch (format) {
    case Format::BMP:
        put_le32(bytes, 18, 100000);  // width
        put_le32(bytes, 22, 100000);  // height
        break;
    case Format::PNG:
        put_be(bytes, 16, 100000, 4);  // IHDR width
        put_be(bytes, 20, 100000, 4);  // IHDR height
        put_be(bytes, 29, png_crc(bytes, 12, 29), 4);
        break;
    case Format::JPEG:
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
    }
    return bytes;
}

// The bytes every file of the format starts with.
std::string signature(Format format)
{
    switch (format) {
    case Format::BMP:
        return "BM";
    case Format::PNG:
        return "\x89PNG\r\n\x1A\n";
    case Format::JPEG:
        return "\xFF\xD8\xFF";
    }
    return "";
}

// The seven rows of one picture; every damaged copy must end the same way.
std::vector<Row> image_rows(const std::string &file, Format format, const std::string &settings, Ending ending,
                            const std::string &message, int status)
{
    const std::string whole = shipped(file);
    auto write = [file](std::string bytes) {
        return [file, bytes](const GameCopy &g) { g.write_file(file, bytes); };
    };
    return {
        {file + " missing", settings, [file](const GameCopy &g) { g.remove_file(file); }, ending, message, status},
        {file + " empty", settings, write(""), ending, message, status},
        {file + " truncated", settings, write(whole.substr(0, whole.size() / 2)), ending, message, status},
        {file + " random bytes", settings, write(junk(4096, 3)), ending, message, status},
        {file + " a folder", settings, [file](const GameCopy &g) { replace_with_folder(g, file); }, ending, message,
         status},
        {file + " huge, the signature and 52 MB of junk", settings,
         [file, format](const GameCopy &g) { g.write_file(file, signature(format) + junk(HUGE_SIZE, 4)); }, ending,
         message, status},
        {file + " absurd size in the header", settings, write(absurd_size(whole, format)), ending, message, status},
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
        case Ending::MESSAGE_AT_MENU:
            ASSERT_TRUE(x->wait_for_cursor_at(REST_X, REST_Y, START_MS)) << run.output();
            x->tap_key("Escape");
            box = take_message_box(run.pid, START_MS);
            break;
        case Ending::LANGUAGE_SCREEN:
            ASSERT_TRUE(wait_until([&] { return x->grab(LANGUAGE_BUTTON_X, LANGUAGE_BUTTON_Y, 1, 1).at(0, 0) != 0; },
                                   START_MS))
                << "no language screen; output:\n"
                << run.output();
            x->key_down("Escape");
            box = take_message_box(run.pid, START_MS);
            x->key_up("Escape");
            break;
        case Ending::RUNS_ON:
            ASSERT_TRUE(x->wait_for_cursor_at(REST_X, REST_Y, START_MS)) << "no editor; output:\n" << run.output();
            quit_from_menu(run);
            break;
        }
        if (row.ending == Ending::RUNS_ON) {
            EXPECT_NE(run.output().find(row.message), std::string::npos) << run.output();
        } else {
            ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
            EXPECT_NE(box->find(row.message), std::string::npos) << *box;
        }
        ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running; output:\n" << run.output();
        EXPECT_EQ(*run.exit_status, row.status) << run.output();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
    }

    // Escape, then Quit once the menu shows and lights Quit under the pointer.
    static void quit_from_menu(ProgramRun &run)
    {
        x->tap_key("Escape");
        EXPECT_TRUE(wait_until([&] { return x->grab(QUIT_X - 100, QUIT_Y, 1, 1).at(0, 0) != 0; }, START_MS))
            << "the menu did not open";
        // Left of the pointer's tip, clear of its picture.
        auto quit_pixel = [&] { return x->grab(QUIT_X - 70, QUIT_Y, 1, 1).at(0, 0); };
        const uint32_t at_rest = quit_pixel();
        // Motion the library has not read yet may be undone by its warp, so
        // it is sent again until the button shows the pointer over it.
        EXPECT_TRUE(wait_until(
            [&] {
                x->move_pointer(QUIT_X + 1, QUIT_Y);
                x->move_pointer(QUIT_X, QUIT_Y);
                return quit_pixel() != at_rest;
            },
            START_MS))
            << "Quit does not light under the pointer";
        x->click(1);
        EXPECT_TRUE(run.wait_exit(EXIT_MS)) << "still running after Quit";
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
        {"truncated in the language's value", std::string(WINDOWED_EN).substr(0, 26), keep, Ending::MESSAGE,
         "Cannot find the system/text/E/map_editor.txt file.", 255},
        {"random bytes", junk(4096, 1), keep, Ending::LANGUAGE_SCREEN, no_language, 255},
        {"a folder", "", [](const GameCopy &g) { replace_with_folder(g, "data/settings.ini"); }, Ending::MESSAGE,
         settings_failed, 255},
        {"huge, the settings after 52 MB of other words", "",
         [](const GameCopy &g) {
             g.write_file("data/settings.ini", repeated_to_huge("Windowed Mode ON # no\n") + WINDOWED_EN);
         },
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
        {"huge, 52 MB of entries", WINDOWED_EN,
         [&](const GameCopy &g) { g.write_file(file, whole + repeated_to_huge("[k]v^")); }, Ending::RUNS_ON, "", 0},
    });
}

}  // namespace

namespace {

// The font sheets are read right after the display opens.
TEST_F(BadFiles, FontSheets)
{
    for (const char *name : {"standard", "lat16w"}) {
        std::string file = std::string("system/images/fonts/") + name + ".bmp";
        run_rows(image_rows(file, Format::BMP, WINDOWED_EN, Ending::MESSAGE, "Cannot load the font sheet " + file + ".",
                            1));
    }
}

// Without its pointer picture the program runs on with the library's arrow.
TEST_F(BadFiles, MousePointer)
{
    const std::string file = "system/images/mouse/pointer_01.bmp";
    run_rows(image_rows(file, Format::BMP, WINDOWED_EN, Ending::RUNS_ON,
                        "Cannot load the mouse pointer " + file + "; using the default arrow.", 0));
}

// A language's pictures are read when the language screen opens; the menu's
// when the menu opens.
TEST_F(BadFiles, ButtonPictures)
{
    const std::string language = "system/images/buttons/en_u.png";
    run_rows(image_rows(language, Format::PNG, NO_LANGUAGE, Ending::MESSAGE, "Cannot load the image " + language + ".",
                        1));
    const std::string menu = "system/images/buttons/big_01_u.png";
    run_rows(
        image_rows(menu, Format::PNG, WINDOWED_EN, Ending::MESSAGE_AT_MENU, "Cannot load the image " + menu + ".", 1));
}

TEST_F(BadFiles, Background)
{
    const std::string file = "system/images/bg/generic_01.jpg";
    run_rows(image_rows(file, Format::JPEG, NO_LANGUAGE, Ending::MESSAGE, "Cannot load the image " + file + ".", 1));
}

// Without 001.png as a file (missing, or a folder) the tileset is looked
// for as 001.bmp, which the copy lacks.
TEST_F(BadFiles, Tileset)
{
    const std::string file = "system/images/tilesets/001.png";
    std::vector<Row> rows =
        image_rows(file, Format::PNG, WINDOWED_EN, Ending::MESSAGE, "Cannot load the image " + file + ".", 1);
    for (Row &row : rows)
        if (row.what == file + " missing" || row.what == file + " a folder")
            row.message = "Cannot find the map tiles requested.\nsystem/images/tilesets/001.bmp does not appear to exist.";
    run_rows(rows);
}

}  // namespace
