// End-to-end harness: a private Xvfb server per test, a copy of the game
// folder with its own settings, the real program started in it, input sent
// through XTEST and the screen read back with XGetImage.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shared.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "files.h"
#include "rect.h"

using test_files::read_file;

// Settings files the tests start the program with.
const char *const WINDOWED_EN = "WindowedMode ON\nDebugMode OFF\nLanguage EN\n";
const char *const FULL_SCREEN_EN = "WindowedMode OFF\nDebugMode OFF\nLanguage EN\n";
const char *const NO_LANGUAGE = "WindowedMode ON\n";  // the language screen asks
const char *const FULL_SCREEN_NO_LANGUAGE = "WindowedMode OFF\n";

// How long a test waits, generous for a sanitizer build on a busy machine.
constexpr int START_MS = 20000;   // from the start to the first screen (it may read 52 MB first)
constexpr int WINDOW_MS = 15000;  // from the start to the window or a message box
constexpr int WAIT_MS = 8000;     // from an input to the picture it leads to
constexpr int EXIT_MS = 10000;    // from the last input to the end of the run

// The preload that makes library calls fail goes before the sanitizer
// runtime in the load order; this tells the runtime that is meant.
const char *const ASAN_PRELOAD_OK = "ASAN_OPTIONS=verify_asan_link_order=0";

// Where things stand on the 640 x 480 screen, as a user sees them.
constexpr int CELL = CELL_SIZE;
constexpr int OVERHANG = TILE_OVERHANG;
// Where the pointer rests between actions: the bottom-right cell, clear of
// the menu panel and of every cell the tests paint. The pointer, the cursor
// square and the selected tile's preview then stay right of and below
// (RESTING_LEFT, RESTING_TOP), which map comparisons leave out.
constexpr int REST_X = (VIEW_COLUMNS - 1) * CELL + CELL / 2;
constexpr int REST_Y = (VIEW_ROWS - 1) * CELL + CELL / 2;
constexpr int RESTING_LEFT = (VIEW_COLUMNS - 2) * CELL;
constexpr int RESTING_TOP = (VIEW_ROWS - 2) * CELL;

// The centre of column or row `index` of the view, in pixels.
constexpr int cell_centre(int index)
{
    return index * CELL + CELL / 2;
}

// A button's picture without its magenta corners, which reach up to 7
// pixels in from each side: the part that is opaque all the way down.
constexpr Rect inside_corners(const Rect &button)
{
    return {button.x + 8, button.y, button.w - 16, button.h};
}

// The language screen's first button; the others stand in its row.
constexpr Rect ENGLISH_BUTTON = {16, 250, 96, 72};
// The editor menu's buttons; their captions are centred on CAPTION_X.
constexpr Rect SAVE_BUTTON = {192, 100, 256, 34};
constexpr Rect HELP_BUTTON = {192, 260, 256, 34};
constexpr Rect QUIT_BUTTON = {192, 300, 256, 34};
constexpr Rect CONTINUE_BUTTON = {192, 380, 256, 34};
constexpr int CAPTION_X = SCREEN_MIDDLE_X;
// A pixel of the Quit button's picture, left of its caption, that the empty
// map under the menu never lights: lit once the menu shows.
constexpr int QUIT_PICTURE_X = CAPTION_X - 100;

// A frame samples the input once, so a press or a release is seen only if
// it lasts across a frame. The library's input thread reads X events every
// 10 ms, and after a stall the program may run two frames back to back, so
// two frames can pass before the event is in the key state: each input is
// held until the program has presented this many frames since it was sent,
// however long a busy machine makes that.
constexpr int HOLD_FRAMES = 3;
// ... and for at least this long: frames that come back to back after a
// stall can leave the input thread, woken every 10 ms, no turn between a
// press and its release.
constexpr int HOLD_MIN_MS = 80;
// Frames after which an input's effect, if it has one, is on the screen:
// the frame that sees it, then the frame that draws what it did.
constexpr int SETTLE_FRAMES = HOLD_FRAMES + 2;
// How long the program may take to present those frames before the test
// fails: far beyond any stall seen on a loaded machine, even under the
// sanitizers.
constexpr int FRAME_TIMEOUT_MS = 30000;

// A picture of the screen, or of a part of it.
struct Screenshot {
    int left = 0;  // where on the screen its first pixel stands
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row

    // The pixel (x, y) of the picture itself, not of the screen.
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The pixels of the screen's `area` where the two pictures, each where it
// stands on the screen, differ; pixels that either leaves out are not counted.
int count_differences(const Screenshot &a, const Screenshot &b, const Rect &area);

// "#rrggbb", for failure messages.
std::string hex_colour(uint32_t rgb);

// Whether the server resets when its last client leaves, as X servers do
// by default, dropping every connection still in its handshake. The
// harness's servers run with -noreset unless a test asks for this.
enum class ServerReset { OFF, ON };

class XSession {
public:
    // Starts Xvfb with one screen of the given size (24-bit) and connects.
    explicit XSession(int width = 640, int height = 480, ServerReset reset = ServerReset::OFF);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // The server's display name (":12"), for the program's DISPLAY.
    const std::string &display_name() const { return name_; }
    // The session's own connection.
    Display *display() const { return display_; }
    // The Xvfb process, for a test that stops and continues it.
    pid_t server_pid() const { return server_pid_; }

    // Closes the session's own connection, so that the server does not
    // count it as a client; nothing may be asked of the session until
    // reconnect, which tries again and again while the server resets (false
    // if no connection was made in timeout_ms).
    void disconnect();
    bool reconnect(int timeout_ms);

    // Where the program's 640 x 480 picture stands on the screen; grab,
    // move_pointer and pointer_position count from there. (0, 0) unless set:
    // the program fills a 640 x 480 screen, but a Wine window is centred on
    // a larger one.
    void set_origin(int x, int y)
    {
        origin_x_ = x;
        origin_y_ = y;
    }
    // Top-level windows of this WM_CLASS class, other than the program's own
    // 640 x 480 one, count as its message boxes ("Xmessage" unless set; a
    // Wine program's boxes have the program's own class).
    void set_message_box_class(const std::string &res_class) { box_class_ = res_class; }
    // A top-level window of this WM_CLASS class that frames a 640 x 480
    // picture also counts as the program's window (a Wine window that draws
    // its own frame, without a window manager). None unless set.
    void set_program_class(const std::string &res_class) { program_class_ = res_class; }
    // The message box the program shows now, or 0 while there is none.
    Window message_box();

    // The screen's pixels in the rectangle, as they are now.
    Screenshot grab(int x = 0, int y = 0, int width = 640, int height = 480);
    Screenshot grab(const Rect &area) { return grab(area.x, area.y, area.w, area.h); }
    // Moves the X pointer to (x, y); the program sees it at its next input pass.
    void move_pointer(int x, int y);
    // The same, counted from the screen's corner whatever the origin.
    void move_pointer_on_screen(int x, int y);
    // Moves the X pointer by (dx, dy) as a warp: the one motion a Wine
    // program in full screen, which reads the mouse as relative motion,
    // receives.
    void warp_pointer_by(int dx, int dy);
    // Where the X server has the pointer now.
    std::pair<int, int> pointer_position();
    // Each press and each release below waits until the program has
    // presented HOLD_FRAMES frames since it (a failed test if it does not
    // within FRAME_TIMEOUT_MS); it does not wait while the program has no
    // window, or once the window goes or a message box shows.
    // Presses and releases the button (1 left, 3 right).
    void click(int button);
    // The press alone, and the release alone.
    void button_down(int button);
    void button_up(int button);
    // Presses and releases the key named by its X keysym ("Right", "Escape").
    void tap_key(const std::string &keysym);
    // The press alone, and the release alone.
    void key_down(const std::string &keysym);
    void key_up(const std::string &keysym);

    // Frames the program's window has presented since this session first
    // saw it (each whole-window copy counts one).
    long frames_presented();
    // Waits until the program has presented `count` more frames; false,
    // with a test failure naming `what`, if it does not in time. Returns
    // true at once while the program shows no frames to wait for (no
    // window, or a message box up).
    bool wait_frames(int count, const std::string &what = "frames", int timeout_ms = FRAME_TIMEOUT_MS);

    // Puts the pointer at (px, py) and waits until the editor lights the
    // cell under it: proof that its frames run and it sees the mouse. A
    // failed test, saying what the cell showed, if it does not in time.
    bool wait_for_cursor_at(int px, int py, int timeout_ms = 10000);

    // Writes the whole screen as it is now to a PNG beside the test's output,
    // e2e_failures/<test name>.png under the working folder (-2, -3 ... for
    // later ones of the same test), for reading a failure afterwards.
    // Returns the file's full path, or why there is none.
    std::string save_screen();

    // The program's 640 x 480 top-level window, or 0 while there is none.
    Window program_window();
    // Whether that window bypasses the window manager, as full screen does.
    bool window_is_override_redirect(Window window);
    // A mapped top-level window whose WM_CLASS class is `res_class`
    // ("Xmessage"), or 0 while there is none.
    Window window_of_class(const std::string &res_class);

    // Kills the X server at once, as a crash or a dropped session does. The
    // session's own connection is closed first; nothing else may be asked of
    // the session afterwards.
    void kill_server();

private:
    // Opens display_ and sets it up for the session; false if it cannot.
    bool connect();
    // Why a wait for frames ended.
    enum class FrameWait { SEEN, NOTHING_TO_WAIT_FOR, TIMED_OUT };
    FrameWait wait_for_frames(int count, int timeout_ms);
    // Starts counting the program window's frames if it has a new one.
    void track_program_window();
    // Reads the queued X events into the counters below.
    void read_events();
    bool message_box_shown();
    // Sends the press or release and waits for the program to see it.
    void send_and_hold(const std::string &what, const std::function<void()> &send);

    pid_t server_pid_ = -1;
    std::string name_;
    Display *display_ = nullptr;
    int damage_event_base_ = 0;   // of the X Damage extension
    Window tracked_ = 0;          // the program window being counted; 0 none
    unsigned long damage_ = 0;    // Damage object on tracked_, 0 none
    long frames_ = 0;             // whole-window updates of tracked_ seen
    long windows_mapped_ = 0;     // top-level windows mapped since start
    int origin_x_ = 0;            // see set_origin
    int origin_y_ = 0;
    std::string box_class_ = "Xmessage";
    std::string program_class_;
};

// A throwaway copy of game/ with its own data/settings.ini.
struct GameCopy {
    // Copies game/ to a fresh folder under /tmp and writes the settings.
    explicit GameCopy(const std::string &settings_text);
    // Removes the folder.
    ~GameCopy();
    // The full path of a file of the copy.
    std::string path(const std::string &relative) const { return dir + "/" + relative; }
    // Writes or replaces a file of the copy with `bytes`.
    void write_file(const std::string &relative, const std::string &bytes) const;
    // Removes a file of the copy, if it is there.
    void remove_file(const std::string &relative) const;

    std::string dir;  // the copy's folder
};

struct ProgramRun {
    pid_t pid = -1;
    std::string output_path;          // stdout and stderr of the program
    std::optional<int> exit_status;   // set once it has ended: its status, or 128 + the signal
    int killed_by = 0;                // the signal that ended it; 0 if it exited or still runs

    // Waits up to timeout_ms for the program to end; true if it did.
    bool wait_exit(int timeout_ms);
    // Ends it with SIGTERM, as a session's end does (the editor quits only
    // through its menu).
    void stop();
    // What the program has written to its standard output and error so far.
    std::string output() const;

    ProgramRun() = default;
    ProgramRun(ProgramRun &&other) noexcept { *this = std::move(other); }
    ProgramRun &operator=(ProgramRun &&other) noexcept;
    ~ProgramRun();
};

// Starts `program` with `args` in folder `dir`, its standard output and
// error going to `output_path`, on the given display (empty: no DISPLAY at
// all). `env` holds "NAME=value" entries to set and "NAME" alone to unset.
ProgramRun start_process(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                         const std::string &output_path, const std::string &display,
                         const std::vector<std::string> &env);

// Starts map_editor in the game copy on the given display (empty: no
// DISPLAY at all). extra_env as start_process's env.
ProgramRun start_program(const GameCopy &game, const std::string &display,
                         const std::vector<std::string> &extra_env = {});

// Pixels of the screen's `area` that differ now from `expected` there.
int differences_on_screen(XSession &x, const Screenshot &expected, const Rect &area);

// Waits for the language screen: its English button lit. False, with a
// failed test naming the program's output, if it does not show in time.
bool wait_for_language_screen(XSession &x, const ProgramRun &run, int timeout_ms = START_MS);
// Opens the editor menu with Escape and waits until it shows; false, with a
// failed test, if it does not.
bool open_editor_menu(XSession &x, const ProgramRun &run);
// Clicks Quit in the open menu, once it lights under the pointer, and waits
// for the program to end; false, with a failed test, if it does not.
bool click_quit(XSession &x, ProgramRun &run);
// The two above: how a user ends a run from the editor.
bool quit_through_menu(XSession &x, ProgramRun &run);

// Milliseconds from `start` to now.
int ms_since(std::chrono::steady_clock::time_point start);

// Polls `condition` every 20 ms until it holds or timeout_ms pass.
bool wait_until(const std::function<bool()> &condition, int timeout_ms);

// Polls `differing`, the pixels of the screen still unlike what is waited
// for, every 20 ms until it counts none or timeout_ms pass. On a timeout the
// test fails naming `what`, the pixels that still differed and the screen
// saved as it was then.
bool wait_for_screen(XSession &x, const std::string &what, const std::function<long()> &differing, int timeout_ms);

// Writes `shot` as an 8-bit RGB PNG; false if the file cannot be written.
bool write_png(const Screenshot &shot, const std::string &path);

// Text of the xmessage box the program opened, once it shows (or nullopt
// after timeout_ms); the box is then closed, which lets the program exit.
std::optional<std::string> take_message_box(pid_t program, int timeout_ms);

// Text of the xmessage box the program opened, once it shows (or nullopt,
// with a failed test, after timeout_ms), answered as a user answers it with
// OK: Return with the pointer over the box. A box that Return does not
// close fails the test and is closed, which lets the program exit.
std::optional<std::string> answer_message_box(XSession &x, pid_t program, int timeout_ms);

// An xmessage box the program has open right now: its process and text.
struct MessageBox {
    pid_t pid;         // the xmessage process
    std::string text;  // the message, as given on its command line
};
// The xmessage box `program` has open, or nullopt while there is none.
std::optional<MessageBox> find_message_box(pid_t program);

// Frame-rate figures that count as steady: 60 frames a second show as 59,
// and a second whose clock tick lands early or late shows 58 or 60.
constexpr int FPS_LOW = 58;
constexpr int FPS_HIGH = 60;
// Before a figure is read, the test sleeps in short naps for the two
// seconds the figure may cover and notes how late it wakes: well under a
// millisecond on a free machine. A nap that ends more than a quarter of a
// frame late means other work held the cores then, and the editor may have
// missed frames for the same reason: it waits for its frame tick in a tight
// loop, but under X each present first waits for the retrace in naps of a
// millisecond, so it too must be woken in time. Its figure is then not
// judged.
// The test's naps alone can be lucky on a machine whose cores are all busy, so
// where the kernel reports CPU pressure, a probe in which some task waited
// for a core more than BUSY_SHARE of the time is not judged either.
constexpr int PROBE_MS = 2000;
constexpr int NAP_MS = 2;
constexpr double LATE_MS = 4;
constexpr double BUSY_SHARE = 0.5;

// What a probe saw of the machine.
struct MachineProbe {
    double wake_delay_ms;  // the latest a NAP_MS sleep woke
    double cpu_wait_share;  // of the probe's time some task waited for a core, 0..1; 0 where not reported
    bool free() const { return wake_delay_ms <= LATE_MS && cpu_wait_share <= BUSY_SHARE; }
};

// Naps for `ms` and reports how the machine treated them.
MachineProbe probe_machine(int ms);

// Sanitizer reports in the program's output, if any.
std::string sanitizer_reports(const std::string &output);

// Sleeps `ms` milliseconds.
void sleep_ms(int ms);
