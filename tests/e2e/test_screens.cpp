// A whole run as a user drives it: the language screen on a first run, the
// editor menu opened and closed with Escape, its Continue and Quit buttons,
// and the button pictures under the pointer.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "images/image_file.h"
#include "app/settings.h"
#include "app/shared.h"
#include "expected.h"
#include "harness.h"
#include "text/fonts.h"
#include "text/text_draw.h"
#include "text/text_tables.h"

namespace {

constexpr int CAPTION_DROP = 10;  // from a menu button's top to its caption's

// The darkened panel, corners included.
constexpr int PANEL_LEFT = 164;
constexpr int PANEL_TOP = 48;
constexpr int PANEL_RIGHT = 475;
constexpr int PANEL_BOTTOM = 431;

// The language button whose left edge is `left`, in English's row.
constexpr Rect language_button(int left)
{
    return {left, ENGLISH_BUTTON.y, ENGLISH_BUTTON.w, ENGLISH_BUTTON.h};
}

// A shipped button picture ("big_01_u"), drawn at the button's place with
// its caption centred on it as the program places captions; an empty
// caption draws none.
Screenshot button_picture(const std::string &picture, const Rect &button, const std::string &caption = "")
{
    load_shipped_assets();
    std::string path = std::string(GAME_DIR) + "/system/images/buttons/" + picture + ".png";
    BITMAP *image = load_bitmap(path.c_str(), nullptr);
    if (!image)
        ADD_FAILURE() << "cannot load " << path;
    Screenshot shot = draw_expected([&] {
        if (image)
            draw_sprite(back_buffer, image, button.x, button.y);
        if (!caption.empty())
            draw_text_centered(LARGE_FONT, CAPTION_X, button.y + CAPTION_DROP, caption, -1);
    });
    if (image)
        destroy_bitmap(image);
    return shot;
}

// The caption a language's shipped text file gives `key`, read with the
// program's own loader.
std::string caption_of(const std::string &language, const std::string &key)
{
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here) || chdir(GAME_DIR) != 0) {
        ADD_FAILURE() << "cannot enter " << GAME_DIR;
        return "";
    }
    settings.language = language;
    load_text_file(editor_texts, "map_editor");
    std::string caption = get_text(editor_texts, key);
    EXPECT_NE(caption, "") << language << " has no caption for " << key;
    if (chdir(here) != 0)
        ADD_FAILURE() << "cannot return to " << here;
    return caption;
}

// Continue at rest with its English caption: the sign that the menu is open.
Screenshot menu_open_picture()
{
    return button_picture("big_01_u", CONTINUE_BUTTON, caption_of("EN", "continue"));
}

// A run of the program in its own X server, with the steps a user takes.
class Screens : public ::testing::Test {
protected:
    void launch(const char *settings_text)
    {
        game = std::make_unique<GameCopy>(settings_text);
        run = start_program(*game, x.display_name());
        ASSERT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
    }

    void start_editor()
    {
        ASSERT_NO_FATAL_FAILURE(launch(WINDOWED_EN));
        ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    }

    void TearDown() override
    {
        run.stop();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
    }

    // Waits until `area` of the screen shows `expected`, described as `what`.
    bool wait_to_show(const Screenshot &expected, const Rect &area, const std::string &what)
    {
        return wait_for_screen(x, what, [&] { return differences_on_screen(x, expected, area); }, WAIT_MS);
    }

    // Waits until the editor shows exactly these cells painted, with the
    // pointer at rest; only the corner under the pointer is not compared.
    bool wait_for_map(const std::vector<PlacedTile> &tiles)
    {
        if (!point_at(x, REST_X, REST_Y))
            return false;
        Screenshot expected = map_with_tiles(tiles);
        const Rect above = {0, 0, SCREEN_WIDTH, RESTING_TOP};
        const Rect left = {0, RESTING_TOP, RESTING_LEFT, SCREEN_HEIGHT - RESTING_TOP};
        std::string what = "the map with " + std::to_string(tiles.size()) + " painted cells";
        return wait_for_screen(
            x, what,
            [&] { return differences_on_screen(x, expected, above) + differences_on_screen(x, expected, left); },
            WAIT_MS);
    }

    bool open_menu()
    {
        if (!point_at(x, REST_X, REST_Y))
            return false;
        x.tap_key("Escape");
        return wait_to_show(menu_open_picture(), inside_corners(CONTINUE_BUTTON), "the menu's Continue button");
    }

    void paint_at(int column, int row)
    {
        EXPECT_TRUE(point_at(x, cell_centre(column), cell_centre(row)));
        x.click(1);
    }

    void tap(const char *keysym, int times)
    {
        for (int i = 0; i < times; i++)
            x.tap_key(keysym);
    }

    // Clicks at (px, py); the pointer stays there until the release has
    // been seen, so the click lands where it was made.
    void click_at(int px, int py)
    {
        EXPECT_TRUE(point_at(x, px, py));
        x.click(1);
    }

    XSession x;
    std::unique_ptr<GameCopy> game;
    ProgramRun run;
};

struct LanguageCase {
    const char *name;
    int button_x;       // left edge of its button on the language screen
    const char *image;  // its image set
    const char *code;   // language whose captions the editor then shows
    const char *settings;  // naming no language: no Language line, or "XX"
};

void PrintTo(const LanguageCase &c, std::ostream *out)
{
    *out << c.name;
}

// Left to right on screen.
const LanguageCase LANGUAGE_CASES[] = {
    {"English", ENGLISH_BUTTON.x, "en", "EN", "WindowedMode ON\nLanguage XX\n"},
    {"Dutch", 120, "du", "DU", NO_LANGUAGE},
    {"Swedish", 224, "sw", "SW", NO_LANGUAGE},
    {"Spanish", 328, "sp", "SP", NO_LANGUAGE},
};

class FirstRun : public Screens, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(FirstRun, ButtonPicksTheLanguageOfTheEditor)
{
    const LanguageCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(launch(c.settings));
    const Rect button = language_button(c.button_x);
    Screenshot button_up = button_picture(std::string(c.image) + "_u", button);
    const std::string what = std::string("the language screen's ") + c.image + " button";
    ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    ASSERT_TRUE(wait_to_show(button_up, inside_corners(button), what));

    click_at(button.centre_x(), button.centre_y());
    ASSERT_TRUE(wait_for_map({})) << "the editor should follow the language screen";

    // The keyboard still works in the editor: step to tile 3 and paint.
    tap("Right", 3);
    paint_at(3, 2);
    EXPECT_TRUE(wait_for_map({{3, 2, 3}}));

    Screenshot menu = button_picture("big_01_u", CONTINUE_BUTTON, caption_of(c.code, "continue"));
    x.tap_key("Escape");
    EXPECT_TRUE(wait_to_show(menu, inside_corners(CONTINUE_BUTTON), std::string("the menu captioned in ") + c.code));

    // The choice lasts for this run only: the settings file is left as it
    // was, and the next start asks again.
    run.stop();
    EXPECT_EQ(read_file(game->path("data/settings.ini")), c.settings);
    run = start_program(*game, x.display_name());
    ASSERT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
    ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    EXPECT_TRUE(wait_to_show(button_up, inside_corners(button), what + " on the second start"));
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstRun, ::testing::ValuesIn(LANGUAGE_CASES),
                         [](const ::testing::TestParamInfo<LanguageCase> &info) { return info.param.name; });

// A line of text on the language screen, as it must stand.
struct ScreenText {
    int font;       // SMALL_FONT or LARGE_FONT
    int x;          // centre (centred) or left edge, pixels
    int y;          // top, pixels
    bool centred;   // centred on x, else from x
    const char *text;
};

const ScreenText LANGUAGE_SCREEN_TEXTS[] = {
    {LARGE_FONT, SCREEN_MIDDLE_X, 100, true, "Welcome to Brindlewick!"},
    {LARGE_FONT, SCREEN_MIDDLE_X, 132, true, "Please select a language."},
    {LARGE_FONT, SCREEN_MIDDLE_X, 148, true,
     "You may change this setting later by selecting \"Options\" from the main menu."},
    {SMALL_FONT, 16, 440, false, "Brindlewick"},
    {SMALL_FONT, 16, 448, false, "Ver. 0.3.0"},
    {SMALL_FONT, 16, 456, false, "\xA9 2026 Brindlewick Team"},
};

// The bands the texts stand in: the three lines at the top, whole width,
// and the footer, left of where the resting pointer is drawn.
const Rect LANGUAGE_TEXT_BANDS[] = {
    {0, 100, SCREEN_WIDTH, 16},
    {0, 132, SCREEN_WIDTH, 32},
    {0, 440, 400, 24},
};

TEST_F(Screens, LanguageScreenShowsItsTextsWhereTheyStand)
{
    load_shipped_assets();
    BITMAP *background = load_checked_image(std::string(GAME_DIR) + "/system/images/bg/generic_01.jpg", IMAGE_JPEG);
    ASSERT_NE(background, nullptr);
    Screenshot expected = draw_expected([&] {
        blit(background, back_buffer, 0, 0, 0, 0, background->w, background->h);
        for (const ScreenText &line : LANGUAGE_SCREEN_TEXTS) {
            if (line.centred)
                draw_text_centered(line.font, line.x, line.y, line.text, -1);
            else
                draw_text(line.font, line.x, line.y, line.text, -1, -1);
        }
    });
    destroy_bitmap(background);

    ASSERT_NO_FATAL_FAILURE(launch(NO_LANGUAGE));
    ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    auto wrong = [&] {
        long count = 0;
        for (const Rect &band : LANGUAGE_TEXT_BANDS)
            count += differences_on_screen(x, expected, band);
        return count;
    };
    EXPECT_TRUE(wait_for_screen(x, "the language screen's texts", wrong, WAIT_MS));
}

TEST_F(Screens, EscapeOnTheLanguageScreenLeavesWithoutALanguage)
{
    ASSERT_NO_FATAL_FAILURE(launch(NO_LANGUAGE));
    ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    ASSERT_TRUE(wait_to_show(button_picture("en_u", ENGLISH_BUTTON), inside_corners(ENGLISH_BUTTON),
                             "the language screen's en button"));

    x.key_down("Escape");
    std::optional<std::string> box = take_message_box(run.pid, WINDOW_MS);
    x.key_up("Escape");
    ASSERT_TRUE(box.has_value()) << run.output();
    // The library ends the box's text with a line break of its own.
    std::string shown = *box;
    if (!shown.empty() && shown.back() == '\n')
        shown.pop_back();
    EXPECT_EQ(shown, "Cannot find the system/text/XX/map_editor.txt file.  Check and make sure that it is present.");
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    EXPECT_EQ(*run.exit_status, 255);
}

// Whether `dimmed` is `full` at about half brightness, channel by channel.
bool about_half(uint32_t dimmed, uint32_t full)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = (dimmed >> shift) & 0xFF, f = (full >> shift) & 0xFF;
        if (d < f * 128 / 255 - 2 || d > f * 128 / 255 + 2)
            return false;
    }
    return true;
}

TEST_F(Screens, EscapeOpensTheMenuOverTheDarkenedMapAndEscapeClosesIt)
{
    ASSERT_NO_FATAL_FAILURE(start_editor());
    // Grass is opaque. Cell (5, 5) straddles the panel's left edge; cell
    // (7, 11) lies in the panel between Quit and Continue.
    tap("Right", 1);
    paint_at(5, 5);
    paint_at(7, 11);
    const std::vector<PlacedTile> painted = {{5, 5, 1}, {7, 11, 1}};
    ASSERT_TRUE(wait_for_map(painted));
    Screenshot full = x.grab();

    ASSERT_TRUE(open_menu());
    Screenshot menu = x.grab();
    const Rect cells[] = {{5 * CELL, 5 * CELL - CELL / 2, CELL, CELL + CELL / 2},
                          {7 * CELL, QUIT_BUTTON.y + QUIT_BUTTON.h, CELL,
                           CONTINUE_BUTTON.y - QUIT_BUTTON.y - QUIT_BUTTON.h}};
    int wrong = 0;
    for (const Rect &area : cells)
        for (int py = area.y; py < area.y + area.h; py++)
            for (int px = area.x; px < area.x + area.w; px++) {
                bool in_panel = px >= PANEL_LEFT && px <= PANEL_RIGHT && py >= PANEL_TOP && py <= PANEL_BOTTOM;
                bool ok = in_panel ? about_half(menu.at(px, py), full.at(px, py))
                                   : menu.at(px, py) == full.at(px, py);
                if (!ok && wrong++ < 5)
                    ADD_FAILURE() << "(" << px << ", " << py << ") shows " << hex_colour(menu.at(px, py))
                                  << " over " << hex_colour(full.at(px, py));
            }
    EXPECT_EQ(wrong, 0);

    x.tap_key("Escape");
    EXPECT_TRUE(wait_for_map(painted)) << "the panel and buttons should be gone";
    paint_at(2, 2);
    EXPECT_TRUE(wait_for_map({{5, 5, 1}, {7, 11, 1}, {2, 2, 1}})) << "the selected tile should be kept";
}

TEST_F(Screens, ContinueReturnsToTheMapAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(start_editor());
    tap("Right", 4);
    paint_at(3, 2);
    paint_at(12, 8);  // under the panel
    ASSERT_TRUE(wait_for_map({{3, 2, 4}, {12, 8, 4}}));

    ASSERT_TRUE(open_menu());
    click_at(CAPTION_X, CONTINUE_BUTTON.centre_y());
    EXPECT_TRUE(wait_for_map({{3, 2, 4}, {12, 8, 4}}));
    paint_at(6, 9);
    EXPECT_TRUE(wait_for_map({{3, 2, 4}, {12, 8, 4}, {6, 9, 4}}));
}

TEST_F(Screens, ArrowReleasedInTheMenuDoesNotChangeTheSelectedTile)
{
    ASSERT_NO_FATAL_FAILURE(start_editor());
    tap("Right", 5);
    ASSERT_TRUE(open_menu());
    x.tap_key("Right");
    x.tap_key("Escape");
    ASSERT_TRUE(wait_for_map({}));
    paint_at(4, 4);
    EXPECT_TRUE(wait_for_map({{4, 4, 5}}));
}

struct QuitCase {
    const char *name;
    int openings_before;  // times the menu is opened and closed first
};

void PrintTo(const QuitCase &c, std::ostream *out)
{
    *out << c.name;
}

const QuitCase QUIT_CASES[] = {
    {"AtOnce", 0},
    {"AfterReopeningTheMenu", 20},
};

class Quitting : public Screens, public ::testing::WithParamInterface<QuitCase> {};

// A normal exit also runs the leak check of a sanitizer build.
TEST_P(Quitting, QuitEndsTheProgramWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(start_editor());
    for (int i = 0; i < GetParam().openings_before; i++) {
        ASSERT_TRUE(open_menu()) << "opening " << i + 1;
        x.tap_key("Escape");
        ASSERT_TRUE(wait_for_map({})) << "closing " << i + 1;
    }
    ASSERT_TRUE(open_menu());
    click_at(CAPTION_X, QUIT_BUTTON.centre_y());
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running after Quit";
    EXPECT_EQ(*run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, Quitting, ::testing::ValuesIn(QUIT_CASES),
                         [](const ::testing::TestParamInfo<QuitCase> &info) { return info.param.name; });

struct MenuButtonCase {
    const char *name;
    Rect button;       // where it stands
    const char *key;   // its caption's key
    bool closes_menu;  // a click on it leaves the menu
};

void PrintTo(const MenuButtonCase &c, std::ostream *out)
{
    *out << c.name;
}

const MenuButtonCase MENU_BUTTON_CASES[] = {
    {"Continue", CONTINUE_BUTTON, "continue", true},
    {"Save", SAVE_BUTTON, "save", false},
    {"Help", HELP_BUTTON, "help", false},
};

class MenuButton : public Screens, public ::testing::WithParamInterface<MenuButtonCase> {};

// Pressing, dragging off and releasing clicks nothing; dragging back while
// held and releasing there clicks.
TEST_P(MenuButton, ShowsHoverAndDownPicturesAndClicksOnlyOnARelease)
{
    const MenuButtonCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_TRUE(open_menu());

    std::string caption = caption_of("EN", c.key);
    auto look = [&](const char *suffix) {
        return button_picture(std::string("big_01") + suffix, c.button, caption);
    };
    // Over the button's left end; the arrow covers the 32 pixels right of
    // and below its tip, so the comparison starts past it.
    const Rect inside = inside_corners(c.button);
    const int over_x = inside.x, over_y = c.button.centre_y();
    const int compared_x = over_x + CELL + 4;
    const Rect clear_of_arrow = {compared_x, inside.y, inside.x + inside.w - compared_x, inside.h};
    const Screenshot up = look("_u"), hover = look("_h"), down = look("_d");

    ASSERT_TRUE(point_at(x, over_x, over_y));
    EXPECT_TRUE(wait_to_show(hover, clear_of_arrow, "the hover picture"));
    x.button_down(1);
    EXPECT_TRUE(wait_to_show(down, clear_of_arrow, "the down picture"));
    ASSERT_TRUE(point_at(x, REST_X, REST_Y));
    EXPECT_TRUE(wait_to_show(up, inside, "the up picture, dragged off"));
    x.button_up(1);
    x.wait_frames(SETTLE_FRAMES, "the release off the button");
    EXPECT_EQ(differences_on_screen(x, menu_open_picture(), inside_corners(CONTINUE_BUTTON)), 0)
        << "a release off the button must not act";

    ASSERT_TRUE(point_at(x, over_x, over_y));
    x.button_down(1);
    ASSERT_TRUE(wait_to_show(down, clear_of_arrow, "the down picture"));
    ASSERT_TRUE(point_at(x, REST_X, REST_Y));
    ASSERT_TRUE(wait_to_show(up, inside, "the up picture, dragged off"));
    ASSERT_TRUE(point_at(x, over_x, over_y));
    ASSERT_TRUE(wait_to_show(down, clear_of_arrow, "the down picture, dragged back"));
    x.button_up(1);
    if (c.closes_menu) {
        EXPECT_TRUE(wait_for_map({})) << "the click should close the menu";
    } else {
        EXPECT_TRUE(wait_to_show(hover, clear_of_arrow, "the hover picture after the click"));
        x.wait_frames(SETTLE_FRAMES, "the click on a button without an action");
        EXPECT_EQ(differences_on_screen(x, menu_open_picture(), inside_corners(CONTINUE_BUTTON)), 0)
            << "a button without an action must leave the menu open";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MenuButton, ::testing::ValuesIn(MENU_BUTTON_CASES),
                         [](const ::testing::TestParamInfo<MenuButtonCase> &info) { return info.param.name; });

}  // namespace
