// Helpers for running the screens and buttons headless: a throw-away game
// folder with generated pictures, and a frame script that feeds input to a
// screen loop one frame at a time through the frame hooks.
#pragma once

#include <allegro.h>
#include <jpgalleg.h>
#include <loadpng.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame_cycle.h"
#include "app/shared.h"
#include "folders.h"
#include "rect.h"
#include "text/labels.h"
#include "text/text_draw.h"
#include "widgets/buttons.h"

namespace widget_test {

// A temporary folder laid out like the game's, made the working directory
// for the life of the object.
class GameFolder {
public:
    GameFolder()
    {
        register_png_file_type();
        jpgalleg_init();
        const std::filesystem::path root = root_.path;
        std::filesystem::create_directories(root / "system/images/buttons");
        std::filesystem::create_directories(root / "system/images/bg");
        std::filesystem::create_directories(root / "system/images/tilesets");
        inside_.emplace(root_.path);
    }
    GameFolder(const GameFolder &) = delete;
    GameFolder &operator=(const GameFolder &) = delete;

private:
    test_folders::ScratchDir root_;                       // removed last
    std::optional<test_folders::WorkingFolder> inside_;   // left first
};

// A w x h picture of one colour with a pure magenta top-left pixel.
inline BITMAP *make_picture(int w, int h, int colour)
{
    BITMAP *picture = create_bitmap(w, h);
    clear_to_color(picture, colour);
    putpixel(picture, 0, 0, makecol(255, 0, 255));
    return picture;
}

// The three colours of an image set's pictures.
struct SetColours {
    int up;     // "_u.png"
    int hover;  // "_h.png"
    int down;   // "_d.png"
};

inline std::string button_path(const std::string &set, const char *suffix)
{
    return "system/images/buttons/" + set + suffix;
}

// Writes system/images/buttons/<set>_u/_h/_d.png, each w x h of one colour.
inline void write_image_set(const std::string &set, int w, int h, SetColours colours)
{
    const std::pair<const char *, int> files[] = {
        {"_u.png", colours.up}, {"_h.png", colours.hover}, {"_d.png", colours.down}};
    for (const auto &[suffix, colour] : files) {
        BITMAP *picture = make_picture(w, h, colour);
        if (save_png(button_path(set, suffix).c_str(), picture, nullptr) != 0)
            throw std::runtime_error("cannot write " + button_path(set, suffix));
        destroy_bitmap(picture);
    }
}

inline void write_background(int colour)
{
    BITMAP *picture = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    clear_to_color(picture, colour);
    if (save_jpg("system/images/bg/generic_01.jpg", picture, nullptr) != 0)
        throw std::runtime_error("cannot write the background");
    destroy_bitmap(picture);
}

// The input in force while one frame is built, and after it until the next.
struct FrameInput {
    int x = 0;               // mouse_x
    int y = 0;               // mouse_y
    int buttons = 0;         // mouse_b
    bool escape = false;      // key[KEY_ESC]
    bool left_arrow = false;  // key[KEY_LEFT]
    bool right_arrow = false; // key[KEY_RIGHT]
};

inline void apply_input(const FrameInput &input)
{
    mouse_x = input.x;
    mouse_y = input.y;
    mouse_b = input.buttons;
    key[KEY_ESC] = input.escape;
    key[KEY_LEFT] = input.left_arrow;
    key[KEY_RIGHT] = input.right_arrow;
}

// Runs a screen against a list of per-frame inputs: entry n is applied
// before frame n is built (entry 0 by start). Presenting a frame with no
// entry left throws, so a screen that does not close when its script says
// fails instead of hanging.
struct FrameScript {
    std::vector<FrameInput> inputs;          // one per frame the screen should draw
    std::function<void(int)> inspect;        // called with the frame number at present
    int presented = 0;                       // frames presented so far
    int applied = 0;                         // entry currently in force
};

inline FrameScript *running_script = nullptr;

inline void scripted_present()
{
    FrameScript &script = *running_script;
    if (script.presented >= static_cast<int>(script.inputs.size()))
        throw std::runtime_error("the screen drew more frames than its script holds");
    if (script.inspect)
        script.inspect(script.presented);
    script.presented++;
}

inline void scripted_wait()
{
    FrameScript &script = *running_script;
    if (script.applied + 1 < static_cast<int>(script.inputs.size()))
        apply_input(script.inputs[++script.applied]);
}

inline void start_script(FrameScript &script)
{
    running_script = &script;
    script.presented = 0;
    script.applied = 0;
    apply_input(script.inputs.empty() ? FrameInput{} : script.inputs[0]);
    frame_hooks.present = scripted_present;
    frame_hooks.wait = scripted_wait;
}

inline void stop_script()
{
    frame_hooks = {nullptr, nullptr};
    running_script = nullptr;
    apply_input(FrameInput{});
}

// The red, green and blue parts of a back_buffer pixel.
struct Rgb {
    int r, g, b;
};

inline Rgb pixel_at_of(BITMAP *bitmap, int x, int y)
{
    int c = getpixel(bitmap, x, y);
    return {getr(c), getg(c), getb(c)};
}

inline Rgb pixel_at(int x, int y)
{
    return pixel_at_of(back_buffer, x, y);
}

// A copy of a frame as presented, for reading after the screen has closed.
using Frame = std::unique_ptr<BITMAP, void (*)(BITMAP *)>;

inline Frame copy_frame()
{
    Frame copy(create_bitmap(back_buffer->w, back_buffer->h), destroy_bitmap);
    blit(back_buffer, copy.get(), 0, 0, 0, 0, back_buffer->w, back_buffer->h);
    return copy;
}

// Where pictures of one colour show in `frame`: one rectangle per band of
// rows holding that colour, so pictures stacked with a gap between them
// come out one each, top to bottom.
inline std::vector<Rect> find_pictures(BITMAP *frame, int colour)
{
    std::vector<Rect> found;
    bool in_band = false;
    for (int y = 0; y < frame->h; y++) {
        int left = frame->w, right = -1;
        for (int x = 0; x < frame->w; x++)
            if (getpixel(frame, x, y) == colour) {
                left = std::min(left, x);
                right = x;
            }
        if (right < 0) {
            in_band = false;
            continue;
        }
        if (!in_band)
            found.push_back({left, y, right - left + 1, 0});
        Rect &band = found.back();
        int band_right = std::max(band.x + band.w, right + 1);
        band.x = std::min(band.x, left);
        band.w = band_right - band.x;
        band.h = y - band.y + 1;
        in_band = true;
    }
    return found;
}

// One pixel of drawn text.
struct InkPixel {
    int x, y, colour;
};

// The pixels the real font in `font` draws for `text` on a line whose top is
// row 0: from x when `centred` is false, else centred on x. Uses back_buffer
// and leaves it cleared.
inline std::vector<InkPixel> ink_of(int font, int x, const std::string &text, bool centred)
{
    const int ground = makecol(1, 2, 3);  // in no font sheet
    clear_to_color(back_buffer, ground);
    if (centred)
        draw_text_centered(font, x, 0, text, ALL_CHARACTERS);
    else
        draw_text(font, x, 0, text, NO_WRAP, ALL_CHARACTERS);
    std::vector<InkPixel> ink;
    for (int py = 0; py < back_buffer->h; py++)
        for (int px = 0; px < back_buffer->w; px++)
            if (getpixel(back_buffer, px, py) != ground)
                ink.push_back({px, py, getpixel(back_buffer, px, py)});
    clear_bitmap(back_buffer);
    return ink;
}

// Whether `frame` shows every pixel of `ink` moved by (dx, dy).
inline bool shows_ink(BITMAP *frame, const std::vector<InkPixel> &ink, int dx, int dy)
{
    for (const InkPixel &p : ink)
        if (getpixel(frame, p.x + dx, p.y + dy) != p.colour)
            return false;
    return !ink.empty();
}

// A place where a frame shows some ink: how far it is moved.
struct Shift {
    int dx, dy;
};

// Every shift, down by 0 .. the frame's height and right by 0 .. `max_dx`,
// at which `frame` shows `ink`.
inline std::vector<Shift> places_showing(BITMAP *frame, const std::vector<InkPixel> &ink, int max_dx)
{
    std::vector<Shift> places;
    for (int dy = 0; dy < frame->h; dy++)
        for (int dx = 0; dx <= max_dx; dx++)
            if (shows_ink(frame, ink, dx, dy))
                places.push_back({dx, dy});
    return places;
}

// A mouse pointer that show_mouse draws into memory bitmaps, for the life of
// the object. The null system has no mouse and no timer: the library's own
// "no mouse" driver stands in for the one, and a timer that never fires for
// the other, so the pointer is drawn and taken off only by show_mouse, in
// step with the frames. The sprite is 64 x 64 with its tip at the centre,
// like the shipped pointer: a white square on see-through magenta.
class HeadlessPointer {
public:
    static constexpr int SIZE = 64;
    static constexpr int INK = 8;  // half the white square's side

    HeadlessPointer(int x, int y)
    {
        if (mouse_driver || timer_driver)
            throw std::runtime_error("a mouse or timer driver is installed already");
        timer_driver = &still_timer_;
        mouse_driver = &mousedrv_none;
        sprite_ = create_bitmap(SIZE, SIZE);
        clear_to_color(sprite_, makecol(255, 0, 255));
        rectfill(sprite_, SIZE / 2 - INK, SIZE / 2 - INK, SIZE / 2 + INK - 1, SIZE / 2 + INK - 1,
                 makecol(255, 255, 255));
        set_mouse_sprite(sprite_);
        set_mouse_sprite_focus(SIZE / 2, SIZE / 2);
        // Where the pointer is drawn; the tests' mouse_x and mouse_y do not move it.
        position_mouse(x, y);
    }
    ~HeadlessPointer()
    {
        show_mouse(nullptr);
        set_mouse_sprite(nullptr);  // the library forgets our sprite before it is freed
        remove_mouse();             // frees the library's pointer buffers, zeroes the mouse
        timer_driver = nullptr;
        destroy_bitmap(sprite_);
    }
    HeadlessPointer(const HeadlessPointer &) = delete;
    HeadlessPointer &operator=(const HeadlessPointer &) = delete;

private:
    static int still_init() { return 0; }
    static void still_exit() {}
    static int still_install(void (*)(), long) { return 0; }
    static void still_remove(void (*)()) {}
    static inline TIMER_DRIVER still_timer_ = {
        0, "", "", "still", still_init, still_exit, still_install, still_remove,
        nullptr, nullptr, nullptr, nullptr, nullptr};

    BITMAP *sprite_ = nullptr;
};

}  // namespace widget_test
