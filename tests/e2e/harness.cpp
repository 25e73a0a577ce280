// X server, game folder and process plumbing for the end-to-end tests.
// First: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "harness.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <limits.h>  // PATH_MAX
#include <png.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Runs args[0], looked up on the PATH, and blocks until it ends. Returns its exit status, 127 when
// it cannot be executed and -1 when a signal ended it, so callers compare the result with 0.
int run_command(const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit skips the atexit handlers and stdio buffers the child inherited from the test
        // process; exit would run and flush them a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's window may go at any moment, between our finding it and
// asking about it; X errors about windows and Damage objects that no longer
// exist are expected then, and must not end the test process.
int damage_error_base = -1;
// Xlib's handler from before ours was installed, set by XSession::connect. Errors that do not mean
// a vanished window are passed on to it.
XErrorHandler default_error_handler = nullptr;

int tolerant_error_handler(Display *display, XErrorEvent *error)
{
    // Damage errors are numbered from a base the server assigns, so BadDamage can be recognised
    // only once connect has stored that base; until then it is -1 and the test is skipped.
    bool gone = error->error_code == BadWindow || error->error_code == BadDrawable ||
                error->error_code == BadMatch ||
                (damage_error_base >= 0 && error->error_code == damage_error_base + BadDamage);
    return gone || !default_error_handler ? 0 : default_error_handler(display, error);
}

// Whether `window` or its first level of children is the 640 x 480 window
// the program draws in (under a window manager it sits in a frame).
bool is_viewable(Display *display, Window window, int width, int height)
{
    XWindowAttributes attributes;
    // A width of 0 accepts any size, and the height is then ignored. A window that no longer
    // exists gives false, as its X error is swallowed by tolerant_error_handler.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
           (width == 0 || (attributes.width == width && attributes.height == height));
}

// Returns the direct children in stacking order, bottom first, or an empty list if the window is
// gone. They are copied into a vector so that Xlib's array is freed here and not by each caller.
std::vector<Window> children_of(Display *display, Window window)
{
    Window root_return, parent_return;
    Window *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(display, window, &root_return, &parent_return, &children, &count))
        list.assign(children, children + count);
    if (children)
        XFree(children);
    return list;
}

// Compares only the class part of WM_CLASS, not the instance name. A window without the property
// does not match.
bool has_class(Display *display, Window window, const char *res_class)
{
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint))
        return false;
    bool match = hint.res_class && strcmp(hint.res_class, res_class) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// Screens saved so far by each test, so a later one does not overwrite the
// first, which is usually the one that explains the rest.
std::map<std::string, int> screens_saved;

// "<suite>.<test>.png" for the running test, '/' of parameterised names
// made '_', with "-n" from the second one on.
std::string screen_file_name()
{
    // The running test is null outside a test body, for instance during global set-up, hence the
    // fallback name.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside_a_test";
    std::replace(name.begin(), name.end(), '/', '_');
    // A name not seen before starts at 0, so the first picture counts as 1 and gets no suffix; the
    // second becomes "<name>-2.png".
    int count = ++screens_saved[name];
    return name + (count > 1 ? "-" + std::to_string(count) : "") + ".png";
}

// Takes X keysym names such as "Return" or "Escape". An unknown name throws, so a misspelt key
// ends the test instead of sending some other key.
KeyCode keycode_of(Display *display, const std::string &keysym)
{
    KeySym symbol = XStringToKeysym(keysym.c_str());
    if (symbol == NoSymbol)
        throw std::runtime_error("unknown keysym " + keysym);
    return XKeysymToKeycode(display, symbol);
}

}  // namespace

// Uses the steady clock, so a change of the system time during a test does not distort the result.
int ms_since(std::chrono::steady_clock::time_point start)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The area is in window coordinates, and each picture's left and top say where its first pixel
// lies there. For a picture with left 100 and top 50, the point (103, 52) is its pixel (3, 2).
// Points that either picture does not cover are skipped and not counted, so an area outside both
// gives 0.
int count_differences(const Screenshot &a, const Screenshot &b, const Rect &area)
{
    int differences = 0;
    for (int y = area.y; y < area.y + area.h; y++)
        for (int x = area.x; x < area.x + area.w; x++) {
            int ax = x - a.left, ay = y - a.top, bx = x - b.left, by = y - b.top;
            bool in_both = ax >= 0 && ay >= 0 && ax < a.width && ay < a.height && bx >= 0 && by >= 0 &&
                           bx < b.width && by < b.height;
            if (in_both && a.at(ax, ay) != b.at(bx, by))
                differences++;
        }
    return differences;
}

int differences_on_screen(XSession &x, const Screenshot &expected, const Rect &area)
{
    // Only the area is grabbed. The grab records its own left and top, which is how
    // count_differences lines it up with a larger expected picture.
    return count_differences(x.grab(area), expected, area);
}

bool wait_for_language_screen(XSession &x, const ProgramRun &run, int timeout_ms)
{
    // One pixel at the centre of the English button stands for the whole screen: anything but
    // black there means it has been drawn.
    auto lit = [&] { return x.grab(ENGLISH_BUTTON.centre_x(), ENGLISH_BUTTON.centre_y(), 1, 1).at(0, 0) != 0; };
    if (wait_until(lit, timeout_ms))
        return true;
    ADD_FAILURE() << "no language screen; output:\n" << run.output();
    return false;
}

bool open_editor_menu(XSession &x, const ProgramRun &run)
{
    x.tap_key("Escape");
    // The pixel read here must be black before the menu opens, because any other colour is taken
    // as the menu being shown.
    if (wait_until([&] { return x.grab(QUIT_PICTURE_X, QUIT_BUTTON.centre_y(), 1, 1).at(0, 0) != 0; }, START_MS))
        return true;
    ADD_FAILURE() << "the menu did not open; the screen then: " << x.save_screen() << "; output:\n" << run.output();
    return false;
}

bool click_quit(XSession &x, ProgramRun &run)
{
    // A pixel of Quit that its hover picture changes, left of the pointer's
    // tip at CAPTION_X and so clear of its picture.
    constexpr int HOVER_SHOWN_X = CAPTION_X - 70;
    auto quit_pixel = [&] { return x.grab(HOVER_SHOWN_X, QUIT_BUTTON.centre_y(), 1, 1).at(0, 0); };
    // Must be read before the pointer moves. If the pointer already lay on Quit, this would hold
    // the lit colour and the wait below would see no change.
    const uint32_t at_rest = quit_pixel();
    // Motion the library has not read yet may be undone by its warp, so it
    // is sent again until the button shows the pointer over it.
    bool lit = wait_until(
        [&] {
            // From the second pass on the pointer already rests at CAPTION_X, so the step one
            // pixel aside makes the next call a real move. Each pass ends exactly on CAPTION_X.
            x.move_pointer(CAPTION_X + 1, QUIT_BUTTON.centre_y());
            x.move_pointer(CAPTION_X, QUIT_BUTTON.centre_y());
            return quit_pixel() != at_rest;
        },
        START_MS);
    if (!lit) {
        ADD_FAILURE() << "Quit does not light under the pointer; the screen then: " << x.save_screen();
        return false;
    }
    // The program may end between press and release. The frame waits inside click accept a
    // vanished window, so that is not reported as a failure.
    x.click(1);
    if (run.wait_exit(EXIT_MS))
        return true;
    ADD_FAILURE() << "still running after Quit; output:\n" << run.output();
    return false;
}

bool quit_through_menu(XSession &x, ProgramRun &run)
{
    // The click is skipped when the menu did not open, so only the first step that went wrong is
    // reported.
    return open_editor_menu(x, run) && click_quit(x, run);
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls about every 20 ms. The condition may have side effects, and several callers send input
// from it, so it can run many times. Time spent inside it counts towards the timeout but is not
// cut short.
bool wait_until(const std::function<bool()> &condition, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        sleep_ms(20);
    }
    // One last check after the deadline catches a condition that became true during the final
    // sleep, and means that a timeout of 0 still tests once.
    return condition();
}

bool wait_for_screen(XSession &x, const std::string &what, const std::function<long()> &differing, int timeout_ms)
{
    long last = -1;
    // The last count is kept for the failure message. Only 0 counts as a match, so a negative
    // result, used for pictures that cannot be compared, keeps the wait going.
    if (wait_until([&] { return (last = differing()) == 0; }, timeout_ms))
        return true;
    ADD_FAILURE() << "waited " << timeout_ms << " ms for " << what << ": " << last
                  << " pixels still differ; the screen then: " << x.save_screen();
    return false;
}

bool write_png(const Screenshot &shot, const std::string &path)
{
    std::vector<unsigned char> rgb;
    rgb.reserve(shot.pixels.size() * 3);
    for (uint32_t pixel : shot.pixels) {
        // Splits 0xRRGGBB into three bytes in file order: 0x12AB34 becomes 12, AB, 34.
        rgb.push_back(static_cast<unsigned char>(pixel >> 16));
        rgb.push_back(static_cast<unsigned char>(pixel >> 8));
        rgb.push_back(static_cast<unsigned char>(pixel));
    }
    png_image image;
    // libpng's simplified interface needs the structure zeroed and its version set before any
    // call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(shot.width);
    image.height = static_cast<png_uint_32>(shot.height);
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that rows follow each other without padding, which is how
    // the loop above packed them.
    bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

std::string hex_colour(uint32_t rgb)
{
    char text[16];
    snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return text;
}

// Starts an Xvfb of its own for the session. With -displayfd the server picks a free display
// number and writes it to the pipe once it is ready, so the read below doubles as the wait for
// start-up: "99" and a newline give the name ":99".
XSession::XSession(int width, int height, ServerReset reset)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    server_pid_ = fork();
    if (server_pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // A null here ends the argument list early, which is how the option is left out. It has to
        // be a typed char pointer, as execlp takes variable arguments.
        const char *no_reset = reset == ServerReset::OFF ? "-noreset" : static_cast<char *>(nullptr);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-br", no_reset, static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent must drop its copy of the write end. Otherwise a server that fails to start would
    // never produce end of file, and the read loop would block for good.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    name_ = ":" + number;
    if (!connect())
        throw std::runtime_error("cannot connect to " + name_);
}

// Returns false when the server does not accept the connection, so reconnect can try again, but
// throws when the Damage extension is missing, as waiting would not bring it.
bool XSession::connect()
{
    display_ = XOpenDisplay(name_.c_str());
    if (!display_)
        return false;
    int damage_errors = 0;
    if (!XDamageQueryExtension(display_, &damage_event_base_, &damage_errors))
        throw std::runtime_error("the X server on " + name_ + " has no Damage extension");
    damage_error_base = damage_errors;
    XErrorHandler previous = XSetErrorHandler(tolerant_error_handler);
    // On a second connection the previous handler is our own. Storing it would make
    // tolerant_error_handler call itself without end.
    if (previous != tolerant_error_handler)
        default_error_handler = previous;
    // Top-level windows mapped: a message box taking over from the program.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    return true;
}

// Closes the connection but leaves the server running. The frame and window counts are kept; only
// the tracked window is forgotten, and it is found again after reconnect.
void XSession::disconnect()
{
    if (display_)
        XCloseDisplay(display_);
    display_ = nullptr;
    // The server frees the Damage object with the connection.
    tracked_ = 0;
    damage_ = 0;
}

bool XSession::reconnect(int timeout_ms)
{
    // An open connection succeeds at once, without a second connect.
    return wait_until([&] { return display_ != nullptr || connect(); }, timeout_ms);
}

XSession::~XSession()
{
    if (display_)
        XCloseDisplay(display_);
    if (server_pid_ > 0) {
        kill(server_pid_, SIGTERM);
        // A server a test left stopped takes the signal only once continued.
        kill(server_pid_, SIGCONT);
        waitpid(server_pid_, nullptr, 0);
    }
}

// Coordinates are relative to the session's origin on the root window. The area must lie wholly on
// the screen: otherwise the server answers BadMatch, which the error handler swallows, and the
// null image ends in the exception below.
Screenshot XSession::grab(int x, int y, int width, int height)
{
    Screenshot shot;
    shot.left = x;
    shot.top = y;
    XImage *image = XGetImage(display_, DefaultRootWindow(display_), origin_x_ + x, origin_y_ + y, width, height,
                              AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(static_cast<size_t>(width) * height);
    // The mask drops the bits above the 24 colour bits, so that pixels compare equal to the
    // 0xRRGGBB values of the expected pictures.
    for (int row = 0; row < height; row++)
        for (int col = 0; col < width; col++)
            shot.pixels[static_cast<size_t>(row) * width + col] =
                static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu;
    XDestroyImage(image);
    return shot;
}

void XSession::move_pointer(int x, int y)
{
    move_pointer_on_screen(origin_x_ + x, origin_y_ + y);
}

void XSession::move_pointer_on_screen(int x, int y)
{
    // The motion goes in through XTest, so the program sees it as coming from a real mouse. XSync
    // then waits until the server has processed it.
    XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
    XSync(display_, False);
}

void XSession::warp_pointer_by(int dx, int dy)
{
    // With no destination window the offsets are relative to where the pointer is now, unlike the
    // other two moves, which take a position.
    XWarpPointer(display_, None, None, 0, 0, 0, 0, dx, dy);
    XSync(display_, False);
}

std::pair<int, int> XSession::pointer_position()
{
    Window root, child;
    int root_x = 0, root_y = 0, window_x, window_y;
    unsigned int buttons;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &window_x, &window_y,
                  &buttons);
    // Converted back from root coordinates, so the result can be compared with what move_pointer
    // was given: with an origin of (100, 50), a pointer at (132, 70) gives (32, 20).
    return {root_x - origin_x_, root_y - origin_y_};
}

// Handles the events that have arrived and returns without waiting for more. The frame count, the
// count of mapped windows and the loss of the tracked window are all updated here, so callers must
// run it before they trust those fields.
void XSession::read_events()
{
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damage_event_base_ + XDamageNotify) {
            auto *damage = reinterpret_cast<XDamageNotifyEvent *>(&event);
            // The program copies its whole back buffer each frame; smaller
            // areas are not frames.
            if (damage->damage == damage_ && damage->area.width == damage->geometry.width &&
                damage->area.height == damage->geometry.height)
                frames_++;
        } else if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_)) {
            // The program's own window being mapped again is not a sign of a message box, so it is
            // left out of the count.
            if (event.xmap.window != tracked_)
                windows_mapped_++;
        } else if ((event.type == UnmapNotify && event.xunmap.window == tracked_) ||
                   (event.type == DestroyNotify && event.xdestroywindow.window == tracked_)) {
            // The server frees the Damage object with the window.
            tracked_ = 0;
            damage_ = 0;
        }
    }
}

void XSession::track_program_window()
{
    // Pending events come first: an unmap or destroy still in the queue must clear tracked_, or a
    // window that went and came back would be taken for one still being watched.
    read_events();
    Window window = program_window();
    if (window == 0 || window == tracked_)
        return;
    // Reached with a Damage object only when another window has taken over while the old one still
    // exists.
    if (damage_)
        XDamageDestroy(display_, damage_);
    tracked_ = window;
    XSelectInput(display_, window, StructureNotifyMask);
    // Raw rectangles give an event for each drawing operation. The other report levels stay silent
    // until the damage is subtracted, which nothing here does.
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
    XSync(display_, False);
    // The window may have gone between the query and the calls.
    if (!is_viewable(display_, window, 0, 0)) {
        // Cleared so that the next call starts over with whatever window is there by then.
        tracked_ = 0;
        damage_ = 0;
    }
}

Window XSession::message_box()
{
    // A box is any other window of its class with room for a line of text;
    // Wine's input-method windows are 1 x 1.
    auto is_box = [&](Window window) {
        XWindowAttributes attributes;
        // Both limits must be reached for a window to be too big, so a box 700 wide and 120 high
        // still counts, while the program's own 640 x 480 window does not even if it shares the
        // class.
        return is_viewable(display_, window, 0, 0) && has_class(display_, window, box_class_.c_str()) &&
               XGetWindowAttributes(display_, window, &attributes) && attributes.width > 1 &&
               !(attributes.width >= 640 && attributes.height >= 480);
    };
    for (Window top : children_of(display_, DefaultRootWindow(display_))) {
        if (!is_viewable(display_, top, 0, 0))
            continue;
        if (is_box(top))
            return top;
        for (Window inner : children_of(display_, top))
            if (is_box(inner))
                return inner;
    }
    return 0;
}

bool XSession::message_box_shown()
{
    return message_box() != 0;
}

// A running total for the whole session that is not reset when the program's window changes, so
// only the difference between two readings has a meaning.
long XSession::frames_presented()
{
    track_program_window();
    read_events();
    return frames_;
}

XSession::FrameWait XSession::wait_for_frames(int count, int timeout_ms)
{
    track_program_window();
    if (tracked_ == 0 || message_box_shown())
        return FrameWait::NOTHING_TO_WAIT_FOR;
    // With 120 frames counted so far and a count of 2, the wait ends at 122. Frames already in the
    // queue were read by track_program_window and do not count.
    const long target = frames_ + count;
    const long mapped = windows_mapped_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        read_events();
        // Tested before the window's disappearance, so that frames which arrived just before it
        // closed are still accepted.
        if (frames_ >= target)
            return FrameWait::SEEN;
        // Gone, or another window (a message box) mapped: no frames to come.
        if (tracked_ == 0 || windows_mapped_ != mapped)
            return FrameWait::NOTHING_TO_WAIT_FOR;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return FrameWait::TIMED_OUT;
        // Sleeps on the connection's socket. The events were drained at the top of the loop, as
        // any already in Xlib's own queue would not wake poll. The cap of 100 ms makes the loop
        // look again even when nothing arrives.
        pollfd connection = {ConnectionNumber(display_), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
}

bool XSession::wait_frames(int count, const std::string &what, int timeout_ms)
{
    long before = frames_presented();
    // Having nothing to wait for counts as success, because an input may rightly close the program
    // or bring up a message box.
    if (wait_for_frames(count, timeout_ms) != FrameWait::TIMED_OUT)
        return true;
    ADD_FAILURE() << "the program presented " << frames_ - before << " of " << count << " frames for " << what
                  << " in " << timeout_ms / 1000 << " s; the screen then: " << save_screen();
    return false;
}

// Sends one input and keeps its state until the program has presented HOLD_FRAMES frames and at
// least HOLD_MIN_MS have passed. A program that samples its input once a frame could otherwise
// miss a short press.
void XSession::send_and_hold(const std::string &what, const std::function<void()> &send)
{
    // Counting starts before the input goes out: every frame after it counts.
    track_program_window();
    auto sent = std::chrono::steady_clock::now();
    send();
    XSync(display_, False);
    wait_frames(HOLD_FRAMES, what);
    auto held = std::chrono::steady_clock::now() - sent;
    // Negative when the frames took longer than the minimum. With no window to watch, the frame
    // wait returns at once and this remainder is the whole hold.
    int left_ms = HOLD_MIN_MS - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(held).count());
    if (left_ms > 0)
        sleep_ms(left_ms);
}

void XSession::button_down(int button)
{
    send_and_hold("the press of button " + std::to_string(button),
                  [&] { XTestFakeButtonEvent(display_, button, True, CurrentTime); });
}

void XSession::button_up(int button)
{
    send_and_hold("the release of button " + std::to_string(button),
                  [&] { XTestFakeButtonEvent(display_, button, False, CurrentTime); });
}

void XSession::click(int button)
{
    button_down(button);
    button_up(button);
}

void XSession::key_down(const std::string &keysym)
{
    // Looked up before anything is sent, so an unknown name throws with no key left pressed.
    KeyCode code = keycode_of(display_, keysym);
    send_and_hold("the press of " + keysym, [&] { XTestFakeKeyEvent(display_, code, True, CurrentTime); });
}

void XSession::key_up(const std::string &keysym)
{
    KeyCode code = keycode_of(display_, keysym);
    send_and_hold("the release of " + keysym, [&] { XTestFakeKeyEvent(display_, code, False, CurrentTime); });
}

void XSession::tap_key(const std::string &keysym)
{
    key_down(keysym);
    key_up(keysym);
}

bool XSession::wait_for_cursor_at(int px, int py, int timeout_ms)
{
    // Motion sent before the window listens is lost, so keep nudging.
    int nudge = 0;
    // Integer division rounds down to the cell's top left corner: with cells of 32, x = 70 gives
    // 64.
    int cell_x = px / CELL * CELL, cell_y = py / CELL * CELL;
    uint32_t corner = 0;
    bool lit = wait_until(
        [&] {
            // Alternates between px and px + 1, so each call is a real move. Both must lie in the
            // same cell, so px should not be a cell's last column.
            move_pointer(px + (nudge++ % 2), py);
            corner = grab(cell_x, cell_y, 1, 1).at(0, 0);
            // The corner has to be black while the pointer is elsewhere; on a cell that is already
            // painted this could succeed at once.
            return corner != 0;
        },
        timeout_ms);
    if (!lit) {
        std::pair<int, int> pointer = pointer_position();
        ADD_FAILURE() << "waited " << timeout_ms << " ms for the editor to light the cell under the pointer at ("
                      << px << ", " << py << "): its corner (" << cell_x << ", " << cell_y << ") still shows "
                      << hex_colour(corner) << "; the X pointer is at (" << pointer.first << ", " << pointer.second
                      << "), the program window " << (program_window() ? "shows" : "does not show") << ", "
                      << frames_presented() << " frames counted; the screen then: " << save_screen();
    }
    return lit;
}

// Called while a failure message is being put together, so problems come back as text in place of
// the path. An exception from the grab would otherwise replace the failure being reported.
std::string XSession::save_screen()
{
    if (!display_)
        return "none saved, the X server is gone";
    const std::string folder = "e2e_failures";
    mkdir(folder.c_str(), 0755);
    char here[PATH_MAX];
    // Made absolute so that the path in the message can be opened from any folder.
    std::string path = (getcwd(here, sizeof here) ? std::string(here) + "/" : "") + folder + "/" + screen_file_name();
    int screen = DefaultScreen(display_);
    Screenshot shot;
    try {
        shot = grab(0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
    } catch (const std::exception &error) {
        return std::string("none saved, ") + error.what();
    }
    if (!write_png(shot, path))
        return "none saved, cannot write " + path;
    return path;
}

// Searches from the surest match to the loosest: a top-level window of exactly 640 x 480, then one
// inside a frame, then, if a class name is set, a larger top-level window of that class. Returns 0
// when none is shown.
Window XSession::program_window()
{
    std::vector<Window> tops = children_of(display_, DefaultRootWindow(display_));
    for (Window top : tops)
        if (is_viewable(display_, top, 640, 480))
            return top;
    // Under a window manager the window sits inside the manager's frame.
    // A top-level window seen unmapped above may have been shown since, at
    // its full size: it is then the program's, not the one it draws in.
    for (Window top : tops) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, top, &attributes) || attributes.map_state != IsViewable)
            continue;
        if (attributes.width == 640 && attributes.height == 480)
            return top;
        for (Window inner : children_of(display_, top))
            if (is_viewable(display_, inner, 640, 480))
                return inner;
    }
    if (!program_class_.empty())
        for (Window top : tops) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, top, &attributes) && attributes.map_state == IsViewable &&
                attributes.width >= 640 && attributes.height >= 480 &&
                has_class(display_, top, program_class_.c_str()))
                return top;
        }
    return 0;
}

bool XSession::window_is_override_redirect(Window window)
{
    XWindowAttributes attributes;
    // Window managers leave windows with this flag alone: they get no frame and are not moved.
    return XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect;
}

// Looks only at visible top-level windows, not inside frames, and returns the first match or 0.
Window XSession::window_of_class(const std::string &res_class)
{
    Window root_return, parent_return;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent_return, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; i++) {
        XWindowAttributes attributes;
        XClassHint hint = {nullptr, nullptr};
        if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
            XGetClassHint(display_, children[i], &hint)) {
            if (hint.res_class && res_class == hint.res_class)
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children)
        XFree(children);
    return found;
}

void XSession::kill_server()
{
    // Closed while the server lives: Xlib's default handler for a lost
    // connection would end the test process.
    if (display_)
        XCloseDisplay(display_);
    display_ = nullptr;
    if (server_pid_ > 0) {
        // SIGKILL also ends a server that a test has stopped, so no SIGCONT is needed here.
        kill(server_pid_, SIGKILL);
        waitpid(server_pid_, nullptr, 0);
    }
    // Keeps the destructor from signalling a process id that the system may have given to another
    // process by then.
    server_pid_ = -1;
}

GameCopy::GameCopy(const std::string &settings_text)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/brindlewick-e2e-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    // The "/." copies the folder's contents, hidden files included, straight into dir and not into
    // a subfolder of it.
    if (run_command({"cp", "-r", std::string(GAME_DIR) + "/.", dir}) != 0)
        throw std::runtime_error("copying the game folder failed");
    write_file("data/settings.ini", settings_text);
}

GameCopy::~GameCopy()
{
    // The program's output file lies in the copy too, so it has to be read before this object
    // goes.
    run_command({"rm", "-rf", dir});
}

void GameCopy::write_file(const std::string &relative, const std::string &bytes) const
{
    test_files::write_file(path(relative), bytes);
}

void GameCopy::remove_file(const std::string &relative) const
{
    // The result is ignored, so removing a file that does not exist is no error.
    unlink(path(relative).c_str());
}

// Returns without waiting for the program. Failures in the child show up later as its exit status:
// 126 when dir cannot be entered, 127 when the program cannot be executed.
ProgramRun start_process(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                         const std::string &output_path, const std::string &display,
                         const std::vector<std::string> &env)
{
    // The argument list is built before the fork: the child only execs.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    ProgramRun run;
    run.output_path = output_path;
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // Opened after chdir, while ProgramRun::output reads the path from the test's own folder,
        // so output_path should be absolute. A second run with the same path empties the file
        // first.
        int out = open(run.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // The program gets these three and nothing more of ours.
        if (out > STDERR_FILENO)
            close(out);
        // If a standard stream was closed in the test process, open may have returned that very
        // number, and closing it would take the stream away again.
        if (null > STDERR_FILENO)
            close(null);
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        for (const std::string &entry : env) {
            // Only the first equals sign splits: "A=b=c" sets A to "b=c", while a bare "A" removes
            // the variable.
            size_t equals = entry.find('=');
            if (equals == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return run;
}

ProgramRun start_program(const GameCopy &game, const std::string &display, const std::vector<std::string> &extra_env)
{
    return start_process(MAP_EDITOR_PATH, {}, game.dir, game.path("program_output.txt"), display, extra_env);
}

bool ProgramRun::wait_exit(int timeout_ms)
{
    // A process can be reaped only once, so later calls answer from the stored status.
    if (exit_status)
        return true;
    if (pid <= 0)
        return false;
    int status = 0;
    bool ended = wait_until(
        [&] {
            // With WNOHANG the call returns 0 while the program still runs, and its id exactly
            // once after it has ended.
            pid_t done = waitpid(pid, &status, WNOHANG);
            return done == pid;
        },
        timeout_ms);
    if (!ended)
        return false;
    pid = -1;
    // Follows the shell's convention: a program ended by SIGSEGV, signal 11, gives 139. killed_by
    // tells that apart from a program that returned 139 itself.
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    killed_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

// Gives the program 5 s to end by itself before killing it. After a kill exit_status stays empty,
// so it is set only when wait_exit saw the end.
void ProgramRun::stop()
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!wait_exit(5000)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

std::string ProgramRun::output() const
{
    // Read from the file on each call, so it can also be used while the program is still running.
    return read_file(output_path);
}

ProgramRun &ProgramRun::operator=(ProgramRun &&other) noexcept
{
    // Only one owner may end the process.
    std::swap(pid, other.pid);
    // Only the process id is swapped; a process this object held before passes to the other one,
    // whose destructor ends it.
    output_path = other.output_path;
    exit_status = other.exit_status;
    killed_by = other.killed_by;
    return *this;
}

ProgramRun::~ProgramRun()
{
    // The test matters beyond saving a call: kill with -1 would signal every process the user may
    // signal.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Looks through /proc for an xmessage process that is a direct child of the program, and returns
// its id and text, or nothing if there is none yet.
std::optional<MessageBox> find_message_box(pid_t program)
{
    std::optional<MessageBox> box;
    DIR *proc = opendir("/proc");
    if (!proc)
        return box;
    while (dirent *entry = readdir(proc)) {
        // Entries that are not processes, such as "self", give 0 and are skipped.
        int pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string base = "/proc/" + std::string(entry->d_name);
        std::string stat = read_file(base + "/stat");
        // "pid (comm) state ppid ..."
        size_t close_paren = stat.rfind(')');
        if (stat.find("(xmessage)") == std::string::npos || close_paren == std::string::npos)
            continue;
        int parent = 0;
        char state;
        // For "4321 (xmessage) S 4300 ..." the scan starts behind the parenthesis and reads S and
        // 4300. Starting there keeps spaces in the name from shifting the fields.
        if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &parent) != 2 || parent != program)
            continue;
        std::string cmdline = read_file(base + "/cmdline");
        // Right at its start the process may show no arguments yet.
        if (cmdline.empty())
            continue;
        // The message is the last argument.
        if (!cmdline.empty() && cmdline.back() == '\0')
            cmdline.pop_back();
        // Arguments are separated by null bytes: "xmessage", "-center" and "Hello" leave "Hello"
        // behind the last one. Without a separator there is only the program's name, and so no
        // message.
        size_t last = cmdline.rfind('\0');
        if (last == std::string::npos)
            continue;
        box = MessageBox{pid, cmdline.substr(last + 1)};
        break;
    }
    closedir(proc);
    return box;
}

// Closes the box by ending its process, so it needs no X connection. Returns the box's text, or
// nothing if none appeared in time.
std::optional<std::string> take_message_box(pid_t program, int timeout_ms)
{
    std::optional<std::string> text;
    wait_until(
        [&] {
            std::optional<MessageBox> box = find_message_box(program);
            if (!box)
                return false;
            text = box->text;
            kill(box->pid, SIGTERM);
            return true;
        },
        timeout_ms);
    return text;
}

std::optional<std::string> answer_message_box(XSession &x, pid_t program, int timeout_ms)
{
    std::optional<MessageBox> box;
    Window shown = 0;
    // The process exists before its window is mapped, so both are awaited.
    if (!wait_until([&] { return (box = find_message_box(program)) && (shown = x.message_box()) != 0; },
                    timeout_ms)) {
        ADD_FAILURE() << "no message box in " << timeout_ms << " ms";
        // The process was there but its window was not; it is ended so that it does not stay
        // behind after the failure.
        if (box)
            kill(box->pid, SIGTERM);
        return std::nullopt;
    }
    // No window manager here: the keyboard goes to the window under the
    // pointer.
    XWindowAttributes where{};
    int left = 0, top = 0;
    Window child;
    if (XGetWindowAttributes(x.display(), shown, &where))
        XTranslateCoordinates(x.display(), shown, DefaultRootWindow(x.display()), 0, 0, &left, &top, &child);
    // These are root coordinates already, so the move must not add the session's origin.
    x.move_pointer_on_screen(left + where.width / 2, top + where.height / 2);
    x.key_down("Return");
    bool answered = wait_until([&] { return !find_message_box(program); }, WAIT_MS);
    // Sent whether or not the box closed, so that Return does not stay pressed for the rest of the
    // session.
    x.key_up("Return");
    if (!answered) {
        ADD_FAILURE() << "Return did not reach the message box";
        kill(box->pid, SIGTERM);
    }
    return box->text;
}

namespace {

// Microseconds in which some task waited for a core since boot, from the
// kernel's pressure report; -1 where there is none.
long long cpu_wait_us()
{
    std::ifstream pressure("/proc/pressure/cpu");
    std::string word;
    // The first total belongs to the "some" line: "some avg10=0.00 avg60=0.00 avg300=0.00
    // total=12345" gives 12345.
    while (pressure >> word)
        if (word.rfind("total=", 0) == 0)
            return std::stoll(word.substr(6));
    return -1;
}

}  // namespace

// Measures for about ms milliseconds how busy the machine is, by the longest delay in waking from
// a nap and by the share of the time in which some task waited for a core.
MachineProbe probe_machine(int ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(ms);
    long long waited_before = cpu_wait_us();
    MachineProbe probe{0, 0};
    while (Clock::now() < end) {
        Clock::time_point before = Clock::now();
        sleep_ms(NAP_MS);
        double slept = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        // Keeps the worst nap, not the average: one that lasts 7 ms longer than NAP_MS gives 7,
        // however punctual the others were.
        probe.wake_delay_ms = std::max(probe.wake_delay_ms, slept - NAP_MS);
    }
    long long waited_after = cpu_wait_us();
    double spent_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    // 250000 us of waiting in 1000000 us gives 0.25. Without a pressure report the share stays 0,
    // so 0 does not prove an idle machine.
    if (waited_before >= 0 && waited_after >= waited_before)
        probe.cpu_wait_share = static_cast<double>(waited_after - waited_before) / spent_us;
    return probe;
}

// Picks out the lines that sanitizers print, by their name or by the "runtime error:" of the
// undefined behaviour checks. An empty result means no such line was found.
std::string sanitizer_reports(const std::string &output)
{
    std::string reports;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
            reports += line + "\n";
    return reports;
}
