// End-to-end harness: a private Xvfb server per test, a copy of the game
// folder with its own settings, the real program started in it, input sent
// through XTEST and the screen read back with XGetImage.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr int KEY_HOLD_MS = 100;  // longer than a frame, so the program sees it

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::string hex_colour(uint32_t rgb);

class XSession {
public:
    // Starts Xvfb with one screen of the given size (24-bit) and connects.
    explicit XSession(int width = 640, int height = 480);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    const std::string &display_name() const { return name_; }
    Display *display() const { return display_; }

    Screenshot grab(int x = 0, int y = 0, int width = 640, int height = 480);
    void move_pointer(int x, int y);
    // Where the X server has the pointer now.
    std::pair<int, int> pointer_position();
    // Holds the button (1 left, 3 right) for hold_ms, then lets it go.
    void click(int button, int hold_ms = KEY_HOLD_MS);
    void button_down(int button);
    void button_up(int button);
    // Presses and releases the key named by its X keysym ("Right", "Escape").
    void tap_key(const std::string &keysym, int hold_ms = KEY_HOLD_MS);
    void key_down(const std::string &keysym);
    void key_up(const std::string &keysym);

    // Puts the pointer at (px, py) and waits until the editor lights the
    // cell under it: proof that its frames run and it sees the mouse.
    bool wait_for_cursor_at(int px, int py, int timeout_ms = 10000);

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
    pid_t server_pid_ = -1;
    std::string name_;
    Display *display_ = nullptr;
};

// A throwaway copy of game/ with its own data/settings.ini.
struct GameCopy {
    explicit GameCopy(const std::string &settings_text);
    ~GameCopy();
    std::string path(const std::string &relative) const { return dir + "/" + relative; }
    void write_file(const std::string &relative, const std::string &bytes) const;
    void remove_file(const std::string &relative) const;

    std::string dir;
};

struct ProgramRun {
    pid_t pid = -1;
    std::string output_path;          // stdout and stderr of the program
    std::optional<int> exit_status;   // set once it has ended: its status, or 128 + the signal
    int killed_by = 0;                // the signal that ended it; 0 if it exited or still runs

    // Waits up to timeout_ms for the program to end; true if it did.
    bool wait_exit(int timeout_ms);
    // Ends it with SIGTERM (the editor has no quit key of its own yet).
    void stop();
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

// Polls `condition` every 20 ms until it holds or timeout_ms pass.
bool wait_until(const std::function<bool()> &condition, int timeout_ms);

// Text of the xmessage box the program opened, once it shows (or nullopt
// after timeout_ms); the box is then closed, which lets the program exit.
std::optional<std::string> take_message_box(pid_t program, int timeout_ms);

// An xmessage box the program has open right now: its process and text.
struct MessageBox {
    pid_t pid;         // the xmessage process
    std::string text;  // the message, as given on its command line
};
std::optional<MessageBox> find_message_box(pid_t program);

// Sanitizer reports in the program's output, if any.
std::string sanitizer_reports(const std::string &output);

void sleep_ms(int ms);
