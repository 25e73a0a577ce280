// Fuzzes draw_text and draw_text_centered: any text, reveal count, wrap
// limit, position and font slot (empty and out-of-range slots included),
// drawn into a memory back buffer with the shipped font sheets.
#include <allegro.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/shared.h"
#include "text/fonts.h"
#include "text/text_draw.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        abort();
    set_color_depth(32);
    back_buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    load_font(1, GAME_DIR "/system/images/fonts/standard.bmp", 8, 8);
    load_font(2, GAME_DIR "/system/images/fonts/lat16w.bmp", 16, 16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    bool centred = input.ConsumeBool();
    int font = input.ConsumeIntegralInRange(-2, MAX_FONTS + 1);
    // Positions well off the buffer on every side; drawing there is clipped.
    int x = input.ConsumeIntegralInRange(-1000, 1640);
    int y = input.ConsumeIntegralInRange(-1000, 1480);
    int wrap_x = input.ConsumeIntegral<int16_t>();
    int count = input.ConsumeIntegral<int32_t>();
    std::string text = input.ConsumeRemainingBytesAsString();
    if (centred)
        draw_text_centered(font, x, y, text, count);
    else
        draw_text(font, x, y, text, wrap_x, count);
    return 0;
}
