// X server, game folder and process plumbing for the end-to-end tests.
#include "harness.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

int run_command(const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

KeyCode keycode_of(Display *display, const std::string &keysym)
{
    KeySym symbol = XStringToKeysym(keysym.c_str());
    if (symbol == NoSymbol)
        throw std::runtime_error("unknown keysym " + keysym);
    return XKeysymToKeycode(display, symbol);
}

}  // namespace

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool wait_until(const std::function<bool()> &condition, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        sleep_ms(20);
    }
    return condition();
}

std::string hex_colour(uint32_t rgb)
{
    char text[16];
    snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return text;
}

XSession::XSession(int width, int height)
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
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-br", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_)
        throw std::runtime_error("cannot connect to " + name_);
}

XSession::~XSession()
{
    if (display_)
        XCloseDisplay(display_);
    if (server_pid_ > 0) {
        kill(server_pid_, SIGTERM);
        waitpid(server_pid_, nullptr, 0);
    }
}

Screenshot XSession::grab(int x, int y, int width, int height)
{
    Screenshot shot;
    XImage *image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; row++)
        for (int col = 0; col < width; col++)
            shot.pixels[static_cast<size_t>(row) * width + col] =
                static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu;
    XDestroyImage(image);
    return shot;
}

void XSession::move_pointer(int x, int y)
{
    XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
    XSync(display_, False);
}

std::pair<int, int> XSession::pointer_position()
{
    Window root, child;
    int root_x = 0, root_y = 0, window_x, window_y;
    unsigned int buttons;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &window_x, &window_y,
                  &buttons);
    return {root_x, root_y};
}

void XSession::button_down(int button)
{
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XSync(display_, False);
}

void XSession::button_up(int button)
{
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
}

void XSession::click(int button, int hold_ms)
{
    button_down(button);
    sleep_ms(hold_ms);
    button_up(button);
}

void XSession::key_down(const std::string &keysym)
{
    XTestFakeKeyEvent(display_, keycode_of(display_, keysym), True, CurrentTime);
    XSync(display_, False);
}

void XSession::key_up(const std::string &keysym)
{
    XTestFakeKeyEvent(display_, keycode_of(display_, keysym), False, CurrentTime);
    XSync(display_, False);
}

void XSession::tap_key(const std::string &keysym, int hold_ms)
{
    key_down(keysym);
    sleep_ms(hold_ms);
    key_up(keysym);
    // Let the release be seen in its own frame before the next press.
    sleep_ms(60);
}

bool XSession::wait_for_cursor_at(int px, int py, int timeout_ms)
{
    // Motion sent before the window listens is lost, so keep nudging.
    int nudge = 0;
    int cell_x = px / 32 * 32, cell_y = py / 32 * 32;
    return wait_until(
        [&] {
            move_pointer(px + (nudge++ % 2), py);
            return grab(cell_x, cell_y, 1, 1).at(0, 0) != 0;
        },
        timeout_ms);
}

Window XSession::program_window()
{
    Window root_return, parent_return;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent_return, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width == 640 && attributes.height == 480)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

bool XSession::window_is_override_redirect(Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect;
}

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
        kill(server_pid_, SIGKILL);
        waitpid(server_pid_, nullptr, 0);
    }
    server_pid_ = -1;
}

GameCopy::GameCopy(const std::string &settings_text)
{
    char pattern[] = "/tmp/brindlewick-e2e-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    if (run_command({"cp", "-r", std::string(GAME_DIR) + "/.", dir}) != 0)
        throw std::runtime_error("copying the game folder failed");
    write_file("data/settings.ini", settings_text);
}

GameCopy::~GameCopy()
{
    run_command({"rm", "-rf", dir});
}

void GameCopy::write_file(const std::string &relative, const std::string &bytes) const
{
    std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
    out << bytes;
}

void GameCopy::remove_file(const std::string &relative) const
{
    unlink(path(relative).c_str());
}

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
        int out = open(run.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        for (const std::string &entry : env) {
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
    if (exit_status)
        return true;
    if (pid <= 0)
        return false;
    int status = 0;
    bool ended = wait_until(
        [&] {
            pid_t done = waitpid(pid, &status, WNOHANG);
            return done == pid;
        },
        timeout_ms);
    if (!ended)
        return false;
    pid = -1;
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    killed_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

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
    return read_file(output_path);
}

ProgramRun &ProgramRun::operator=(ProgramRun &&other) noexcept
{
    // Only one owner may end the process.
    std::swap(pid, other.pid);
    output_path = other.output_path;
    exit_status = other.exit_status;
    killed_by = other.killed_by;
    return *this;
}

ProgramRun::~ProgramRun()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::optional<MessageBox> find_message_box(pid_t program)
{
    std::optional<MessageBox> box;
    DIR *proc = opendir("/proc");
    if (!proc)
        return box;
    while (dirent *entry = readdir(proc)) {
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
        if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &parent) != 2 || parent != program)
            continue;
        std::string cmdline = read_file(base + "/cmdline");
        // Right at its start the process may show no arguments yet.
        if (cmdline.empty())
            continue;
        // The message is the last argument.
        if (!cmdline.empty() && cmdline.back() == '\0')
            cmdline.pop_back();
        size_t last = cmdline.rfind('\0');
        if (last == std::string::npos)
            continue;
        box = MessageBox{pid, cmdline.substr(last + 1)};
        break;
    }
    closedir(proc);
    return box;
}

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
