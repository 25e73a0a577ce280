"""Run build/map_editor under a private Xvfb, from a throwaway copy of game/,
and drive it through XTEST with xdotool.

Shared by tools/make_screenshots.py and tests/bench/runtime_figures.py.
Debian packages: xvfb, xdotool, python3-pil (its ImageGrab reads the X
screen).  A key or button is held 100 ms, longer than a frame, and pressed
and released within one xdotool call (one X connection), or the program
may not see it.

The Windows program runs under Wine (WindowsProgram) on a larger screen,
where the library centres its window: XServer(WINE_WIDTH, WINE_HEIGHT),
then follow_wine_window, and the pointer and pixel calls count from the
window's corner.  Needs x11-utils (xwininfo) and Wine.
"""
import os
import shutil
import subprocess
import tempfile
import time

from PIL import ImageGrab

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EDITOR = os.path.join(ROOT, "build", "map_editor")
WIDTH, HEIGHT = 640, 480
# Windowed modes under Wine need a screen larger than the window.
WINE_WIDTH, WINE_HEIGHT = 1024, 768
WINE_RUN = os.path.join(ROOT, "tests", "e2e", "windows", "wine_run.sh")
HOLD = "0.1"  # seconds a key or button stays down
# Pixels of the program's pointer picture, from its tip: dark outline, white body.
POINTER_MARKS = [((0, 0), (10, 10, 16)), ((1, 4), (255, 255, 255)), ((3, 6), (255, 255, 255))]


def build_editor():
    """Builds build/map_editor if it is missing, configured as run.sh does it:
    the editor alone, without the tests, warnings not fatal."""
    if os.path.exists(EDITOR):
        return
    subprocess.run(["cmake", "-S", ROOT, "-B", os.path.join(ROOT, "build"), "-DBUILD_TESTS=OFF",
                    "-DWERROR=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(ROOT, "build"), "-j2", "--target", "map_editor"],
                   check=True)


class XServer:
    """Xvfb with one 640x480x24 screen (or the size given), on the first free
    display number.  Points are counted from `origin`, the program window's
    top-left corner on the screen."""

    def __init__(self, width=WIDTH, height=HEIGHT):
        self.origin = (0, 0)
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-br", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise SystemExit("Xvfb did not start (is the xvfb package installed?)")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait()

    def grab(self):
        """The whole screen as an RGB image (the program draws its own pointer)."""
        return ImageGrab.grab(xdisplay=self.display).convert("RGB")

    def pixel(self, x, y):
        """The colour at (x, y) of the program's picture."""
        return self.grab().getpixel((self.origin[0] + x, self.origin[1] + y))

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True,
                       env=dict(os.environ, DISPLAY=self.display))

    def move(self, x, y):
        self.xdotool("mousemove", self.origin[0] + x, self.origin[1] + y)

    def point_at(self, x, y, timeout=10.0):
        """Puts the pointer at (x, y) and waits until the program draws it
        there. Motion sent before the window listened is lost and a move to
        where the pointer already is sends none, so it steps in from beside."""
        def drawn():
            self.move(x + 1, y)
            self.move(x, y)
            time.sleep(0.1)
            shot = self.grab().load()
            return all(shot[self.origin[0] + px, self.origin[1] + py] == colour
                       for (dx, dy), colour in POINTER_MARKS
                       for px, py in [(x + dx, y + dy)] if px < WIDTH and py < HEIGHT)
        if not wait_until(drawn, timeout, 0):
            raise SystemExit("the program does not draw its pointer at (%d, %d)" % (x, y))
        time.sleep(0.1)  # a few more frames with the pointer at rest

    def tap(self, key):
        self.xdotool("keydown", key, "sleep", HOLD, "keyup", key)
        time.sleep(0.06)  # the release gets a frame of its own before the next press

    def click(self, x, y, button=1):
        x, y = self.origin[0] + x, self.origin[1] + y
        self.xdotool("mousemove", x, y, "sleep", "0.05", "mousedown", button, "sleep", HOLD, "mouseup", button)
        time.sleep(0.06)

    def drag(self, points, button=1, step=0.05):
        """Holds the button along the points, resting `step` seconds on each."""
        left, top = self.origin
        args = ["mousemove", left + points[0][0], top + points[0][1], "sleep", "0.05", "mousedown", button]
        for x, y in points:
            args += ["mousemove", left + x, top + y, "sleep", step]
        args += ["sleep", HOLD, "mouseup", button]
        self.xdotool(*args)
        time.sleep(0.06)


class GameCopy:
    """A copy of game/ in a temporary folder, with its own settings."""

    def __init__(self, settings):
        self.dir = tempfile.mkdtemp(prefix="brindlewick-")
        shutil.copytree(os.path.join(ROOT, "game"), self.dir, dirs_exist_ok=True)
        with open(os.path.join(self.dir, "data", "settings.ini"), "w") as f:
            f.write(settings)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Program:
    """map_editor started in a game copy on an X server."""

    def __init__(self, game, server):
        self.process = subprocess.Popen([EDITOR], cwd=game.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, DISPLAY=server.display))
        self.pid = self.process.pid

    def cpu_seconds(self):
        """User plus system time so far, from /proc/<pid>/stat."""
        return cpu_seconds(self.pid)

    def resident_kb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class WindowsProgram(Program):
    """The Windows program (map_editor.exe) under Wine, in a game copy on an
    X server, through tests/e2e/windows/wine_run.sh, which makes the prefix
    on first use and becomes Wine itself: the process is the program's.
    A Wine server keeps the display it started on: on a new X server, call
    end_wine_server first."""

    def __init__(self, game, server, exe, prefix):
        self.process = subprocess.Popen([WINE_RUN, prefix, os.path.abspath(exe)], cwd=game.dir,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, DISPLAY=server.display, WINEDEBUG="-all"))
        self.pid = self.process.pid


def end_wine_server(prefix):
    """Ends the prefix's Wine server and every Wine process of it, and waits
    for the server to be gone."""
    for flag in ("-k", "-w"):
        subprocess.run(["wineserver", flag], env=dict(os.environ, WINEPREFIX=prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_wine_prefix(prefix):
    """Makes the prefix, if it is not there yet (about 12 s), with no display."""
    env = dict(os.environ, WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    subprocess.run([WINE_RUN, prefix, "cmd", "/c", "exit"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end_wine_server(prefix)


def wine_processes(prefix):
    """Pids of the processes of this Wine prefix: its server and every Wine
    program, ours included."""
    wanted = ("WINEPREFIX=" + prefix).encode()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass  # gone, or not ours
    return pids


def follow_wine_window(server, timeout=10.0):
    """Waits for the program's window (class map_editor.exe) and makes the
    top-left corner of its 640x480 picture the server's origin. Wine draws
    the frame itself where there is no window manager (the prefix's
    Managed=N): the same border left, right and below, the caption above."""
    found = []

    def shown():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=server.display)).stdout
        for line in tree.splitlines():
            # 0xc00001 "map_editor": ("map_editor.exe" "map_editor.exe")  646x505+189+122  +189+122
            fields = line.split()
            if '"map_editor.exe")' not in fields:
                continue
            size, _, position = fields[-2].partition("+")
            width, height = (int(n) for n in size.split("x"))
            if width >= WIDTH and height >= HEIGHT:
                left, top = (int(n) for n in fields[-1].lstrip("+").split("+"))
                border = (width - WIDTH) // 2
                found.append((left + border, top + height - HEIGHT - border))
                return True
        return False
    if not wait_until(shown, timeout, 0.05):
        raise SystemExit("no window of map_editor.exe framing 640x480")
    server.origin = found[0]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # after "pid (comm)": state is field 3, utime 14 and stime 15
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_until(condition, timeout=10.0, every=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(every)
    return condition()


def settings_text(language=None, debug=False):
    text = "WindowedMode ON\nDebugMode %s\n" % ("ON" if debug else "OFF")
    if language:
        text += "Language %s\n" % language
    return text
