// The font sheets and caption files that ship with the program: every
// printable Latin-1 glyph has a width, and every language names the menu's
// buttons with captions that fit on them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/settings.h"
#include "process_state.h"
#include "text/fonts.h"
#include "text/text_tables.h"
#include "text_fixtures.h"

namespace {

// Captions are drawn in the large font on buttons of this width.
constexpr int CAPTION_ROOM = 240;

TEST(ShippedText, SheetsAndCaptions)
{
    const std::string game = GAME_DIR;
    load_font(1, game + "/system/images/fonts/standard.bmp", 8, 8);
    load_font(2, game + "/system/images/fonts/lat16w.bmp", 16, 16);
    for (int slot : {1, 2}) {
        for (int g = 32; g < 256; g++) {
            if (g < 127 || g >= 160) {
                EXPECT_GT(font_table[slot].widths[g], 0) << "font " << slot << " glyph " << g;
            }
        }
    }

    text_fixtures::WorkingFolder inside(game);
    auto table = std::make_unique<TextTable>();
    for (const char *language : {"EN", "SW", "DU", "SP"}) {
        settings.language = language;
        load_text_file(*table, "map_editor");
        for (const char *key : {"prop_ed", "save", "restore", "faction_ed", "prep_ed", "help", "quit", "continue"}) {
            std::string caption = get_text(*table, key);
            EXPECT_FALSE(caption.empty()) << language << " " << key;
            EXPECT_LT(text_width(2, caption), CAPTION_ROOM) << language << " " << key << ": " << caption;
        }
    }
    process_state::reset();
}

}  // namespace
