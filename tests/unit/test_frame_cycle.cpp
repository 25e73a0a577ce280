// Key release latches, the overlay's Tab latch, FPS counting and the box.
#include <allegro.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/frame_cycle.h"
#include "app/settings.h"
#include "app/shared.h"
#include "process_state.h"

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
        set_trans_blender(0, 0, 0, 127);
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

TEST_F(Overlay, SeveralPendingClockTicksCountAsOne)
{
    clock_ticks = 5;
    EXPECT_TRUE(clock_tick_elapsed());
    EXPECT_FALSE(clock_tick_elapsed());
    EXPECT_EQ(clock_ticks, 0);
}

TEST_F(Overlay, BoxIsDrawnTranslucentOnlyInDebugMode)
{
    clear_to_color(back_buffer, makecol(200, 0, 0));
    frame(false);
    EXPECT_EQ(getpixel(back_buffer, OVERLAY_LEFT, OVERLAY_TOP), makecol(200, 0, 0));

    settings.debug_mode = true;
    frame(false);
    // Blue mixed at 127/255 over red, corners included.
    int blended = getpixel(back_buffer, OVERLAY_LEFT, OVERLAY_TOP);
    EXPECT_NEAR(getr(blended), 100, 2);
    EXPECT_NEAR(getb(blended), 127, 2);
    EXPECT_EQ(getpixel(back_buffer, OVERLAY_RIGHT, OVERLAY_BOTTOM), blended);
    EXPECT_EQ(getpixel(back_buffer, OVERLAY_LEFT - 1, OVERLAY_TOP), makecol(200, 0, 0));
    EXPECT_EQ(getpixel(back_buffer, OVERLAY_RIGHT + 1, OVERLAY_BOTTOM), makecol(200, 0, 0));
    EXPECT_EQ(getpixel(back_buffer, OVERLAY_RIGHT, OVERLAY_BOTTOM + 1), makecol(200, 0, 0));
}

TEST(FrameWait, TicksMissedByASlowFrameAreDropped)
{
    frame_ticks = 7;
    wait_for_tick();
    EXPECT_EQ(frame_ticks, 0);
}

}  // namespace
