// The X connection at start-up: a server that resets while the program
// connects, a server that dies while the library starts, and a display
// that cannot be had at all.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <vector>
#include <sstream>
#include <string>

#include "harness.h"

namespace {

// How long a stalled server keeps the program's first connection waiting:
// past the second its own connection's tries may take.
constexpr int STALL_MS = 1500;

const char *const LIBRARY_FAILED = "Could not initialize the Allegro library.\n";
const char *const DISPLAY_LOST = "Lost the connection to the display.\n";

using Clock = std::chrono::steady_clock;

// A client that holds a connection to the display until it leaves, as a
// dock or a script's xwininfo would; killed at the latest when the test
// ends.
struct OtherClient {
    pid_t pid = -1;  // -1 once it has left, or if it never connected

    explicit OtherClient(const std::string &display)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            // Nothing inherited: a copy of the harness's socket would keep
            // the harness's connection open after the harness closed it,
            // and one of the test's output would keep that open.
            int null = open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; fd++)
                dup2(null, fd);
            for (int fd = 3; fd < 1024; fd++)
                if (fd != ready[1])
                    close(fd);
            if (XOpenDisplay(display.c_str()) && write(ready[1], "y", 1) == 1)
                for (;;)
                    pause();
            _exit(1);
        }
        close(ready[1]);
        char byte;
        bool connected = pid > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (!connected)
            leave();
    }
    ~OtherClient() { leave(); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    void leave()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// What each open descriptor of the process points at, by number.
std::map<int, std::string> descriptors(pid_t pid)
{
    std::map<int, std::string> open;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *fds = opendir(dir.c_str())) {
        while (dirent *entry = readdir(fds)) {
            char target[256];
            ssize_t length = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (length > 0)
                open[atoi(entry->d_name)] = std::string(target, length);
        }
        closedir(fds);
    }
    return open;
}

int sockets_open(pid_t pid)
{
    int count = 0;
    for (const auto &fd : descriptors(pid))
        count += fd.second.rfind("socket:", 0) == 0;
    return count;
}

// Whether the process has a socket open and sleeps: with the server
// stopped, that is a connect that went through, waiting for the server's
// answer to its handshake.
bool waits_on_a_socket(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || stat.compare(close_paren, 3, ") S") != 0)
        return false;
    return sockets_open(pid) > 0;
}

// The server resets when its last fully connected client leaves and drops
// every connection still in its handshake. Here that is made to happen to
// the program's first connection every time: the server is stopped while
// the program connects, its only other client leaves, and the server goes
// on. The program must come up anyway.
const char *const RESET_MARK = "BRINDLEWICK_E2E_BEFORE_RESET";

// Marks the server with an atom that a reset forgets, leaves `other` as its
// last client and stops it, so that it resets once `other` leaves.
void stop_before_reset(XSession &x, const OtherClient &other)
{
    ASSERT_GT(other.pid, 0) << "the other client could not connect";
    XInternAtom(x.display(), RESET_MARK, False);
    XSync(x.display(), False);
    // Closed, so that the other client is the server's last one.
    x.disconnect();
    kill(x.server_pid(), SIGSTOP);
}

// Connects again and finds the mark gone.
void expect_server_reset(XSession &x)
{
    ASSERT_TRUE(x.reconnect(START_MS));
    EXPECT_EQ(XInternAtom(x.display(), RESET_MARK, True), None) << "the server did not reset";
}

TEST(DisplayStart, SurvivesTheServerResettingWhileItConnects)
{
    XSession x(640, 480, ServerReset::ON);
    GameCopy game(WINDOWED_EN);
    OtherClient other(x.display_name());
    ASSERT_NO_FATAL_FAILURE(stop_before_reset(x, other));
    ProgramRun run = start_program(game, x.display_name());
    bool connecting = wait_until([&] { return waits_on_a_socket(run.pid); }, START_MS);
    other.leave();
    kill(x.server_pid(), SIGCONT);
    ASSERT_TRUE(connecting) << "the program never connected; output:\n" << run.output();

    ASSERT_NO_FATAL_FAILURE(expect_server_reset(x));
    ASSERT_TRUE(wait_until([&] { return x.program_window() != 0 || run.wait_exit(0); }, START_MS));
    ASSERT_FALSE(run.exit_status.has_value())
        << "ended with status " << *run.exit_status << "; output:\n" << run.output();
    EXPECT_TRUE(x.wait_frames(SETTLE_FRAMES, "the first frames"));
    EXPECT_TRUE(x.wait_for_cursor_at(100, 100));
    run.stop();
    EXPECT_EQ(run.killed_by, SIGTERM);
    EXPECT_EQ(run.output(), "");
}

// The same reset on a server that stalls for more than a second first, as
// a stopped server continued later or a loaded machine does: the program's
// own connection is tried again after the reset, and is held while the
// library connects, so that a client leaving then could not drop the
// library's connection.
TEST(DisplayStart, HoldsItsOwnConnectionAfterTheServerStalledAndReset)
{
    XSession x(640, 480, ServerReset::ON);
    GameCopy game(WINDOWED_EN);
    OtherClient other(x.display_name());
    ASSERT_NO_FATAL_FAILURE(stop_before_reset(x, other));
    std::string marker = game.path("library_held");
    ProgramRun run = start_program(game, x.display_name(),
                                   {std::string("LD_PRELOAD=") + FAILURE_SHIM_PATH, ASAN_PRELOAD_OK,
                                    "SHIM_HOLD_AFTER_LIBRARY_DISPLAY=" + marker});
    bool connecting = wait_until([&] { return waits_on_a_socket(run.pid); }, START_MS);
    sleep_ms(STALL_MS);
    other.leave();
    kill(x.server_pid(), SIGCONT);
    ASSERT_TRUE(connecting) << "the program never connected; output:\n" << run.output();

    bool held = wait_until([&] { return access(marker.c_str(), F_OK) == 0 || run.wait_exit(0); }, START_MS) &&
                !run.exit_status;
    // The library's connection and the program's own.
    int sockets = sockets_open(run.pid);
    unlink(marker.c_str());
    ASSERT_TRUE(held) << "the library never connected; output:\n" << run.output();
    EXPECT_EQ(sockets, 2) << "the program's own connection was not held while the library connected";

    ASSERT_NO_FATAL_FAILURE(expect_server_reset(x));
    EXPECT_TRUE(x.wait_for_cursor_at(100, 100, START_MS)) << run.output();
    run.stop();
    EXPECT_EQ(run.killed_by, SIGTERM);
    EXPECT_EQ(run.output(), "");
}

// An ending signal while the program waits on a stopped server for its
// first connection ends it at once as that signal; one it was started
// with ignored changes nothing, and the program comes up once the server
// goes on.
struct SignalCase {
    const char *name;
    int signal_number;
    bool ignored_at_start;
};

void PrintTo(const SignalCase &c, std::ostream *out)
{
    *out << c.name;
}

const SignalCase SIGNAL_CASES[] = {
    {"Sigterm", SIGTERM, false},
    {"Sighup", SIGHUP, false},
    {"SigintIgnoredAtStart", SIGINT, true},
};

class SignalWhileConnecting : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalWhileConnecting, EndsItAsThatSignalUnlessIgnored)
{
    const SignalCase &c = GetParam();
    XSession x;
    GameCopy game(WINDOWED_EN);
    kill(x.server_pid(), SIGSTOP);
    std::string trap = "trap '' " + std::to_string(c.signal_number) + "; ";
    // exec keeps the ignored disposition and the process id.
    ProgramRun run = start_process("/bin/sh", {"-c", (c.ignored_at_start ? trap : "") + "exec \"$0\"", MAP_EDITOR_PATH},
                                   game.dir, game.path("program_output.txt"), x.display_name(), {});
    bool connecting = wait_until([&] { return waits_on_a_socket(run.pid); }, START_MS);
    Clock::time_point sent = Clock::now();
    kill(run.pid, c.signal_number);
    bool ended = run.wait_exit(c.ignored_at_start ? 300 : EXIT_MS);
    int ms = ms_since(sent);
    kill(x.server_pid(), SIGCONT);
    ASSERT_TRUE(connecting) << "the program never connected; output:\n" << run.output();
    if (c.ignored_at_start) {
        ASSERT_FALSE(ended) << "ended with status " << *run.exit_status << "; output:\n" << run.output();
        EXPECT_TRUE(x.wait_for_cursor_at(100, 100, START_MS)) << run.output();
        run.stop();
        EXPECT_EQ(run.killed_by, SIGTERM);
    } else {
        ASSERT_TRUE(ended) << "still running; output:\n" << run.output();
        EXPECT_EQ(run.killed_by, c.signal_number) << "status " << *run.exit_status << "; output:\n" << run.output();
        EXPECT_LE(ms, 1000);
        std::cout << "[ measured ] " << c.name << ": ended in " << ms << " ms\n";
    }
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

INSTANTIATE_TEST_SUITE_P(DisplayStart, SignalWhileConnecting, ::testing::ValuesIn(SIGNAL_CASES),
                         [](const ::testing::TestParamInfo<SignalCase> &info) { return info.param.name; });

// An ending signal while the library starts waits until the library has
// started (its own handlers would abort inside an X call), then ends the
// run as that signal.
TEST(DisplayStart, SignalWhileTheLibraryStartsEndsTheRunOnceItHasStarted)
{
    constexpr int HELD_MS = 300;
    XSession x;
    GameCopy game(WINDOWED_EN);
    std::string marker = game.path("library_held");
    ProgramRun run = start_program(game, x.display_name(),
                                   {std::string("LD_PRELOAD=") + FAILURE_SHIM_PATH, ASAN_PRELOAD_OK,
                                    "SHIM_HOLD_BEFORE_LIBRARY_DISPLAY=" + marker});
    bool held = wait_until([&] { return access(marker.c_str(), F_OK) == 0; }, START_MS);
    kill(run.pid, SIGTERM);
    bool ended_while_held = run.wait_exit(HELD_MS);
    unlink(marker.c_str());
    ASSERT_TRUE(held) << "the library never got there; output:\n" << run.output();
    EXPECT_FALSE(ended_while_held) << "ended inside the library's start, by signal " << run.killed_by;
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running; output:\n" << run.output();
    EXPECT_EQ(run.killed_by, SIGTERM) << "status " << *run.exit_status << "; output:\n" << run.output();
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

// The server dies while the program starts: inside the program's own
// connection, once the server has accepted it (standard error is pointed
// away from the reasons a refusing server gives then), just before the
// library connects and just after. Each time the user's display was there
// and is gone: status 102 and the program's one line on standard error.
struct LostCase {
    const char *name;
    const char *hold;  // the shim's variable that pauses the library there
};

void PrintTo(const LostCase &c, std::ostream *out)
{
    *out << c.name;
}

const LostCase LOST_CASES[] = {
    {"InsideItsOwnConnection", "SHIM_HOLD_IN_OWN_DISPLAY"},
    {"BeforeTheLibraryConnects", "SHIM_HOLD_BEFORE_LIBRARY_DISPLAY"},
    {"AfterTheLibraryConnects", "SHIM_HOLD_AFTER_LIBRARY_DISPLAY"},
};

class DisplayLostAtStart : public ::testing::TestWithParam<LostCase> {};

TEST_P(DisplayLostAtStart, EndsWithTheDisplayLostStatus)
{
    const LostCase &c = GetParam();
    XSession x;
    GameCopy game(WINDOWED_EN);
    std::string marker = game.path("library_held");
    ProgramRun run = start_program(game, x.display_name(),
                                   {std::string("LD_PRELOAD=") + FAILURE_SHIM_PATH, ASAN_PRELOAD_OK,
                                    std::string(c.hold) + "=" + marker});
    bool held = wait_until([&] { return access(marker.c_str(), F_OK) == 0; }, START_MS);
    x.kill_server();
    unlink(marker.c_str());
    ASSERT_TRUE(held) << "the library never got there; output:\n" << run.output();
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "hung after losing the display; output:\n" << run.output();
    EXPECT_EQ(run.killed_by, 0) << "ended by signal " << run.killed_by << "; output:\n" << run.output();
    EXPECT_EQ(*run.exit_status, 102) << run.output();
    EXPECT_EQ(run.output(), DISPLAY_LOST);
}

INSTANTIATE_TEST_SUITE_P(DisplayStart, DisplayLostAtStart, ::testing::ValuesIn(LOST_CASES),
                         [](const ::testing::TestParamInfo<LostCase> &info) { return info.param.name; });

// A display number no server here has.
std::string unserved_display()
{
    for (int number = 199;; number++) {
        std::string n = std::to_string(number);
        struct stat st;
        if (stat(("/tmp/.X11-unix/X" + n).c_str(), &st) != 0 && stat(("/tmp/.X" + n + "-lock").c_str(), &st) != 0)
            return ":" + n;
    }
}

// An X server that refuses every client: it wants a cookie that nobody is
// given. Ended when the test ends.
struct RefusingServer {
    pid_t pid = -1;
    std::string name;  // ":N", empty if it did not start

    explicit RefusingServer(const std::string &cookie_file)
    {
        std::string add = "xauth -q -f '" + cookie_file + "' add :0 . 0123456789abcdef0123456789abcdef 2>/dev/null";
        int ready[2];
        if (std::system(add.c_str()) != 0 || pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", cookie_file.c_str(), "-nolisten", "tcp",
                   "-screen", "0", "640x480x24", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char number[16] = {};
        ssize_t got = pid > 0 ? read(ready[0], number, sizeof number - 1) : 0;
        close(ready[0]);
        if (got > 0)
            name = ":" + std::to_string(atoi(number));
    }
    ~RefusingServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    RefusingServer(const RefusingServer &) = delete;
    RefusingServer &operator=(const RefusingServer &) = delete;
};

// No display to be had: status 101, the library's sentence and, on
// standard error, the display that was tried; every line ends in a newline.
// A server's reason for refusing is printed once, by the library's try,
// however often the program tried before it.
enum class DisplayGiven { UNSET, EMPTY, UNSERVED, REFUSING };

struct NoDisplayCase {
    const char *name;
    bool settings;  // false: no settings file either
    DisplayGiven display;
    int status;
    const char *cause;    // the line naming the display; %s stands for it
    const char *message;  // the fatal message that follows
};

void PrintTo(const NoDisplayCase &c, std::ostream *out)
{
    *out << c.name;
}

const char *const UNSET_LINE = "No display to open: DISPLAY is not set.\n";

const NoDisplayCase NO_DISPLAY_CASES[] = {
    {"DisplayUnset", true, DisplayGiven::UNSET, 101, UNSET_LINE, LIBRARY_FAILED},
    {"DisplayEmpty", true, DisplayGiven::EMPTY, 101, UNSET_LINE, LIBRARY_FAILED},
    {"NobodyServesIt", true, DisplayGiven::UNSERVED, 101, "Cannot open the display \"%s\".\n", LIBRARY_FAILED},
    {"ItsServerRefuses", true, DisplayGiven::REFUSING, 101,
     "Authorization required, but no authorization protocol specified\n\nCannot open the display \"%s\".\n",
     LIBRARY_FAILED},
    {"NorSettings", false, DisplayGiven::UNSET, 255, UNSET_LINE,
     "Cannot find the settings.ini file, or it may be corrupt.\n"},
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysWhichDisplayAndExitsWithItsStatus)
{
    const NoDisplayCase &c = GetParam();
    GameCopy game(WINDOWED_EN);
    if (!c.settings)
        game.remove_file("data/settings.ini");
    std::optional<RefusingServer> refusing;
    std::string display;
    std::vector<std::string> env;
    if (c.display == DisplayGiven::UNSERVED)
        display = unserved_display();
    if (c.display == DisplayGiven::EMPTY)
        env.push_back("DISPLAY=");
    if (c.display == DisplayGiven::REFUSING) {
        refusing.emplace(game.path("server_cookie"));
        display = refusing->name;
        ASSERT_NE(display, "") << "the refusing server did not start";
        env.push_back("XAUTHORITY=" + game.path("no_cookie"));
    }
    Clock::time_point started = Clock::now();
    ProgramRun run = start_program(game, display, env);
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << run.output();
    int ms = ms_since(started);
    EXPECT_EQ(run.killed_by, 0);
    EXPECT_EQ(*run.exit_status, c.status);
    std::string cause = c.cause;
    size_t slot = cause.find("%s");
    if (slot != std::string::npos)
        cause.replace(slot, 2, display);
    EXPECT_EQ(run.output(), cause + c.message);
    std::cout << "[ measured ] " << c.name << ": ended in " << ms << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(DisplayStart, NoDisplay, ::testing::ValuesIn(NO_DISPLAY_CASES),
                         [](const ::testing::TestParamInfo<NoDisplayCase> &info) { return info.param.name; });

// One XOpenDisplay as the shim logged it.
struct ConnectTry {
    std::string by;  // "own" or "library"
    long start_ms;
    long end_ms;
    bool ok;
};

std::vector<ConnectTry> read_connect_log(const std::string &path)
{
    std::vector<ConnectTry> tries;
    std::ifstream in(path);
    ConnectTry t;
    std::string result;
    while (in >> t.by >> t.start_ms >> t.end_ms >> result) {
        t.ok = result == "ok";
        tries.push_back(t);
    }
    return tries;
}

// On a display nobody serves the program tries its own connection up to
// ten times, 100 ms apart (neither less nor much more), and stops once
// about a second has gone in waiting between tries; the library then tries
// once, and the run ends with status 101.
TEST(DisplayStart, TriesItsOwnConnectionTenTimesWithinASecond)
{
    constexpr int MAX_TRIES = 10;
    constexpr long PAUSE_MS = 100;
    constexpr long GIVE_UP_MS = 1000;
    // The log keeps whole milliseconds: each pause may read 1 ms short.
    constexpr long ROUNDING_MS = 1;
    // A busy machine wakes a pause late now and then, not every one by this
    // much.
    constexpr long LATE_MS = 100;
    GameCopy game(WINDOWED_EN);
    std::string log = game.path("connect.log");
    ProgramRun run = start_program(game, unserved_display(),
                                   {std::string("LD_PRELOAD=") + FAILURE_SHIM_PATH, ASAN_PRELOAD_OK,
                                    "SHIM_CONNECT_LOG=" + log});
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << run.output();
    EXPECT_EQ(*run.exit_status, 101) << run.output();

    std::vector<ConnectTry> tries = read_connect_log(log);
    ASSERT_GE(tries.size(), 2u);
    ASSERT_EQ(tries.back().by, "library");
    tries.pop_back();
    int own = static_cast<int>(tries.size());
    long waited = 0, waited_before_last = 0, shortest = LONG_MAX;
    for (int i = 0; i < own; i++) {
        EXPECT_EQ(tries[i].by, "own");
        EXPECT_FALSE(tries[i].ok);
        if (i == 0)
            continue;
        long pause = tries[i].start_ms - tries[i - 1].end_ms;
        EXPECT_GE(pause, PAUSE_MS - ROUNDING_MS) << "before try " << i + 1;
        shortest = std::min(shortest, pause);
        waited_before_last = waited;
        waited += pause;
    }
    EXPECT_LE(own, MAX_TRIES);
    EXPECT_LE(shortest, PAUSE_MS + LATE_MS) << "the pauses are longer than " << PAUSE_MS << " ms";
    // Fewer tries only once the waits came to a second, and none begun
    // after that.
    if (own < MAX_TRIES) {
        EXPECT_GE(waited, GIVE_UP_MS - own * ROUNDING_MS) << own << " tries";
    }
    EXPECT_LT(waited_before_last, GIVE_UP_MS);
    std::cout << "[ measured ] " << own << " tries of its own, " << waited << " ms waited between them, the shortest "
              << shortest << " ms\n";
}

// Whatever descriptors the program was started with, its own connection's
// tries leave none open on /dev/null, standard error points where it did,
// and the settings file is read even when it gets descriptor 0. Nothing
// the start opened for itself stays open for the run: the copy of standard
// error kept while its own connection was tried, that connection, and the
// one that asked whether Shift was held (full screen only).
struct DescriptorCase {
    const char *name;
    bool stdin_closed;
    bool full_screen;
};

void PrintTo(const DescriptorCase &c, std::ostream *out)
{
    *out << c.name;
}

const DescriptorCase DESCRIPTOR_CASES[] = {
    {"StdinOnDevNull", false, false},
    {"StdinClosed", true, false},
    {"FullScreenAskedForShift", false, true},
};

// A closed client's socket goes from the server once it reads the end.
constexpr int CLIENT_GONE_MS = 2000;

class DescriptorsAfterStart : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorsAfterStart, OnlyWhatItWasGivenAndItsOwn)
{
    const DescriptorCase &c = GetParam();
    XSession x;
    GameCopy game(c.full_screen ? FULL_SCREEN_EN : WINDOWED_EN);
    std::string output = game.path("program_output.txt");
    // What this test process was itself started with passes on to the
    // program, and is not the program's doing.
    std::map<int, std::string> inherited;
    for (const auto &fd : descriptors(getpid()))
        if (fcntl(fd.first, F_GETFD) == 0)
            inherited.insert(fd);
    // The server's listening sockets and the session's connection.
    const int server_sockets = sockets_open(x.server_pid());
    ProgramRun run = start_process("/bin/sh", {"-c", std::string("exec \"$0\"") + (c.stdin_closed ? " <&-" : ""),
                                               MAP_EDITOR_PATH},
                                   game.dir, output, x.display_name(), {});
    // The settings asked for English: no language screen.
    Window window = 0;
    ASSERT_TRUE(wait_until([&] { return (window = x.program_window()) != 0 || run.wait_exit(0); }, START_MS))
        << run.output();
    ASSERT_FALSE(run.exit_status.has_value()) << "ended with status " << *run.exit_status << "; output:\n"
                                              << run.output();
    EXPECT_EQ(x.window_is_override_redirect(window), c.full_screen);
    EXPECT_TRUE(x.wait_for_cursor_at(100, 100));

    std::map<int, std::string> open = descriptors(run.pid);
    EXPECT_EQ(open[STDOUT_FILENO], output);
    EXPECT_EQ(open[STDERR_FILENO], output);
    for (const auto &fd : open) {
        bool given = fd.first > STDERR_FILENO && inherited.count(fd.first) && inherited[fd.first] == fd.second;
        if ((fd.first != STDIN_FILENO || c.stdin_closed) && !given) {
            EXPECT_NE(fd.second, "/dev/null") << "descriptor " << fd.first;
        }
        if (fd.first > STDERR_FILENO) {
            EXPECT_NE(fd.second, output) << "descriptor " << fd.first << ", a copy of standard error";
        }
    }
    if (!c.stdin_closed) {
        EXPECT_EQ(open[STDIN_FILENO], "/dev/null");
    }
    // The library's connection is the program's only one.
    int program_clients = 0;
    wait_until([&] { return (program_clients = sockets_open(x.server_pid()) - server_sockets) <= 1; },
               CLIENT_GONE_MS);
    EXPECT_EQ(program_clients, 1) << "connections the server holds for the program";
    run.stop();
    EXPECT_EQ(run.killed_by, SIGTERM);
    EXPECT_EQ(run.output(), "");
}

INSTANTIATE_TEST_SUITE_P(DisplayStart, DescriptorsAfterStart, ::testing::ValuesIn(DESCRIPTOR_CASES),
                         [](const ::testing::TestParamInfo<DescriptorCase> &info) { return info.param.name; });

}  // namespace
