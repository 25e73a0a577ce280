// Key release latches, the overlay's Tab latch, FPS counting and the box.
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/frame_cycle.h"
#include "app/settings.h"
#include "app/shared.h"
#include "process_state.h"
#include "text_fixtures.h"

namespace {

// Keys down while a frame's latches are sampled, and what the screen asks
// after it.
struct LatchFrame {
    std::set<int> down;
    bool clear_before = false;  // clear_key_latches() before this frame
    std::vector<int> ask;       // key_released(code) for each, in order
    std::vector<bool> expect;
};

struct LatchCase {
    const char *name;
    std::vector<LatchFrame> frames;
};

void PrintTo(const LatchCase &c, std::ostream *out)
{
    *out << c.name;
}

const LatchCase LATCH_CASES[] = {
    {"ReleaseReportedOnce",
     {{{KEY_LEFT}, false, {KEY_LEFT}, {false}},
      {{}, false, {KEY_LEFT, KEY_LEFT}, {true, false}},
      {{}, false, {KEY_LEFT}, {false}}}},
    {"HeldKeyReportsNothingUntilLetGo",
     {{{KEY_ESC}, false, {KEY_ESC}, {false}}, {{KEY_ESC}, false, {KEY_ESC}, {false}}, {{}, false, {KEY_ESC}, {true}}}},
    {"KeyNeverSampledDownIsNotReported", {{{}, false, {KEY_RIGHT}, {false}}, {{}, false, {KEY_RIGHT}, {false}}}},
    {"SeveralReleasesInOneFrame",
     {{{KEY_LEFT, KEY_RIGHT, KEY_ESC}, false, {}, {}},
      {{}, false, {KEY_ESC, KEY_RIGHT, KEY_LEFT}, {true, true, true}}}},
    {"ReleaseUnaskedStaysLatched", {{{KEY_LEFT}, false, {}, {}}, {{}, false, {}, {}}, {{}, false, {KEY_LEFT}, {true}}}},
    {"KeyHeldThroughClearStillReports",
     {{{KEY_ESC}, false, {}, {}}, {{KEY_ESC}, true, {}, {}}, {{}, false, {KEY_ESC}, {true}}}},
    {"LatchedReleaseIsWipedByClear", {{{KEY_ESC}, false, {}, {}}, {{}, false, {}, {}}, {{}, true, {KEY_ESC}, {false}}}},
};

class KeyLatches : public ::testing::TestWithParam<LatchCase> {};

TEST_P(KeyLatches, ReportEachReleaseOnce)
{
    int number = 0;
    for (const LatchFrame &frame : GetParam().frames) {
        for (int k = 0; k < KEY_MAX; k++)
            key[k] = frame.down.count(k) ? 1 : 0;
        if (frame.clear_before)
            clear_key_latches();
        update_key_latches();
        for (size_t i = 0; i < frame.ask.size(); i++)
            EXPECT_EQ(key_released(frame.ask[i]), frame.expect[i]) << "frame " << number << ", question " << i;
        number++;
    }
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
}

INSTANTIATE_TEST_SUITE_P(FrameCycle, KeyLatches, ::testing::ValuesIn(LATCH_CASES),
                         [](const ::testing::TestParamInfo<LatchCase> &info) { return info.param.name; });

class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Settings{};
        set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
        clear_bitmap(back_buffer);
    }
    void TearDown() override { process_state::reset(); }

    // One overlay step with Tab down or up; `tick` makes a clock tick pending.
    void frame(bool tab, bool tick = false)
    {
        key[KEY_TAB] = tab;
        if (tick)
            clock_ticks = 1;
        draw_debug_overlay();
    }
};

TEST_F(Overlay, TabTogglesOnTheFrameItsReleaseIsSeen)
{
    frame(true);
    frame(true);
    EXPECT_FALSE(settings.debug_mode) << "holding Tab changes nothing";
    frame(false);
    EXPECT_TRUE(settings.debug_mode);
    frame(false);
    EXPECT_TRUE(settings.debug_mode);
    frame(true);
    frame(false);
    EXPECT_FALSE(settings.debug_mode);
}

TEST_F(Overlay, SteadySixtyFramesShowFiftyNine)
{
    EXPECT_EQ(fps_shown, 0) << "before the first clock tick";
    frame(false, true);  // consumes the ticks piled up during start-up
    for (int second = 0; second < 3; second++) {
        for (int i = 0; i < 59; i++)
            frame(false);
        frame(false, true);
        EXPECT_EQ(fps_shown, 59);
    }
}

// The first second of a run, in a process started afresh for it: the
// counters as the program starts, not as earlier tests put them back. The
// overlay shows 0 until the first clock tick, then the 59 frames before it.
TEST_F(Overlay, FirstSecondOfARunShowsZeroThenFiftyNine)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
    EXPECT_EXIT(
        {
            for (int i = 0; i < 59; i++)
                frame(false);
            const int32_t before_the_tick = fps_shown;
            frame(false, true);
            fprintf(stderr, "shown %ld, then %ld\n", static_cast<long>(before_the_tick), static_cast<long>(fps_shown));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "shown 0, then 59\n");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(Overlay, SeveralPendingClockTicksCountAsOne)
{
    clock_ticks = 5;
    EXPECT_TRUE(clock_tick_elapsed());
    EXPECT_FALSE(clock_tick_elapsed());
    EXPECT_EQ(clock_ticks, 0);
}

// The box's corners are (8, 457) and (46, 472), both inside it.
TEST_F(Overlay, BoxIsDrawnTranslucentOnlyInDebugMode)
{
    const int red = makecol(200, 0, 0);
    clear_to_color(back_buffer, red);
    frame(false);
    EXPECT_EQ(getpixel(back_buffer, 8, 457), red);

    settings.debug_mode = true;
    frame(false);
    // Blue mixed at 127/255 over red.
    int blended = getpixel(back_buffer, 8, 457);
    EXPECT_NEAR(getr(blended), 100, 2);
    EXPECT_NEAR(getb(blended), 127, 2);
    for (const auto &[x, y] : {std::pair{46, 457}, {8, 472}, {46, 472}})
        EXPECT_EQ(getpixel(back_buffer, x, y), blended) << "corner " << x << ", " << y;
    for (const auto &[x, y] : {std::pair{7, 457}, {8, 456}, {47, 472}, {46, 473}, {7, 465}, {47, 465}})
        EXPECT_EQ(getpixel(back_buffer, x, y), red) << "beside the box at " << x << ", " << y;
}

// With every glyph 8 wide, "FPS: 0" is 48 wide: centred on x = 28 it starts
// at x = 4, its top at y = 461.
TEST_F(Overlay, FigureIsDrawnFromTheFirstFrame)
{
    text_fixtures::ScratchDir dir;
    text_fixtures::SheetBuilder sheet(8, 8);
    sheet.dot_every_glyph();
    sheet.load_into(SMALL_FONT, dir);
    settings.debug_mode = true;

    frame(false);
    EXPECT_EQ(text_fixtures::drawn_glyphs(), "F@4,461 P@12,461 S@20,461 :@28,461 _@36,461 0@44,461")
        << "before the first clock tick";
    for (int i = 0; i < 12; i++)
        frame(false);
    clear_bitmap(back_buffer);
    frame(false, true);
    EXPECT_EQ(text_fixtures::drawn_glyphs(), "F@0,461 P@8,461 S@16,461 :@24,461 _@32,461 1@40,461 3@48,461")
        << "after 13 frames and a clock tick";
}

// The library's own keyboard input without a keyboard: presses and releases
// go the way a driver reports them, setting `key` and filling the key buffer,
// so that Tab read from the buffer rather than sampled would show up.
class LibraryKeyboard {
public:
    LibraryKeyboard() { keyboard_driver = &driver_; }
    ~LibraryKeyboard()
    {
        clear_keybuf();
        keyboard_driver = nullptr;
    }
    LibraryKeyboard(const LibraryKeyboard &) = delete;
    LibraryKeyboard &operator=(const LibraryKeyboard &) = delete;

    static void press_tab() { _handle_key_press('\t', KEY_TAB); }
    static void release_tab() { _handle_key_release(KEY_TAB); }

private:
    static int none() { return 0; }
    static void nothing() {}
    static inline KEYBOARD_DRIVER driver_ = {0,       "",      "",      "still", 0,       none,    nothing,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// What Tab does while a frame is presented and while the next tick is awaited.
enum class Tab { Stays, Down, Up, Tapped };

struct TabFrame {
    Tab at_present;
    Tab at_wait;
};

struct TabCase {
    const char *name;
    std::vector<TabFrame> frames;
    int first_frame_shown;  // first frame that shows the overlay, -1 for none
};

void PrintTo(const TabCase &c, std::ostream *out)
{
    *out << c.name;
}

const TabCase TAB_CASES[] = {
    {"TappedWhileWaiting", {{Tab::Stays, Tab::Tapped}, {Tab::Stays, Tab::Stays}, {Tab::Stays, Tab::Stays}}, -1},
    {"DownAfterTheOverlayUpBeforeTheNextFrame",
     {{Tab::Down, Tab::Up}, {Tab::Stays, Tab::Stays}, {Tab::Stays, Tab::Stays}},
     -1},
    {"TappedInEveryFrame", std::vector<TabFrame>(6, {Tab::Tapped, Tab::Tapped}), -1},
    {"HeldAcrossOneFrame", {{Tab::Stays, Tab::Down}, {Tab::Stays, Tab::Up}, {Tab::Stays, Tab::Stays}}, 2},
};

void move_tab(Tab what)
{
    if (what == Tab::Down || what == Tab::Tapped)
        LibraryKeyboard::press_tab();
    if (what == Tab::Up || what == Tab::Tapped)
        LibraryKeyboard::release_tab();
}

// Whole frames through run_frame, with Tab moved from the frame hooks: the
// overlay sees Tab only as it is when the frame samples it.
class TabWithinFrames : public ::testing::TestWithParam<TabCase> {
protected:
    void TearDown() override { process_state::reset(); }

    static inline const TabCase *running = nullptr;
    static inline int frame = 0;
    static inline std::vector<bool> shown;
};

TEST_P(TabWithinFrames, ToggleOnlyWhenHeldAcrossAFrame)
{
    const TabCase &c = GetParam();
    LibraryKeyboard keyboard;
    running = &c;
    frame = 0;
    shown.clear();
    frame_hooks.present = [] {
        // The overlay's blue over a red backdrop.
        shown.push_back(getb(getpixel(back_buffer, 8, 457)) > 0);
        move_tab(running->frames[frame].at_present);
    };
    frame_hooks.wait = [] {
        move_tab(running->frames[frame].at_wait);
        frame++;
        clear_to_color(back_buffer, makecol(200, 0, 0));
    };
    clear_to_color(back_buffer, makecol(200, 0, 0));
    for (size_t f = 0; f < c.frames.size(); f++)
        run_frame();

    std::vector<bool> expected(c.frames.size(), false);
    for (int f = c.first_frame_shown; f >= 0 && f < static_cast<int>(expected.size()); f++)
        expected[f] = true;
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(settings.debug_mode, c.first_frame_shown >= 0);
}

INSTANTIATE_TEST_SUITE_P(Overlay, TabWithinFrames, ::testing::ValuesIn(TAB_CASES),
                         [](const ::testing::TestParamInfo<TabCase> &info) { return info.param.name; });

TEST(FrameWait, TicksMissedByASlowFrameAreDropped)
{
    frame_ticks = 7;
    wait_for_tick();
    EXPECT_EQ(frame_ticks, 0);
}

}  // namespace
