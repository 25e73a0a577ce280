#!/usr/bin/python3
"""What the running program costs: start-up time to the first frame on
screen, CPU use while it sits idle in the editor and in the menu, and its
resident memory.

Each run starts build/map_editor under its own Xvfb from a copy of game/
(see tools/program_session.py); figures are printed as the median and range
over the runs.  CPU is per cent of one core from /proc/<pid>/stat
(utime + stime) over 10 seconds.  The program waits for its 60 Hz tick in a
tight loop, but under X each present first waits for the retrace in naps of
a millisecond, so how much CPU it takes depends on the machine; a plain busy
loop runs beside it over the same seconds, and the ratio of the two says how
close to a busy loop the program is, whatever else the machine is doing.

With --windows, the same of the Windows program under Wine, on a 1024x768
screen, where the window stands centred: start-up both with Wine starting
(its server ended first) and with Wine running (started again at once on
the same display); CPU and memory are the program's own Wine process, and
Wine's server and other processes are counted beside it.  Usage:

  tests/bench/runtime_figures.py [--runs N] [--seconds S]
                                 [--windows build-win/map_editor.exe [--wine-prefix DIR]]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

import program_session as ps  # noqa: E402

QUIT_BUTTON = (320, 316)
MENU_BUTTON_PIXEL = (200, 75)  # inside the first menu button: not black once the menu shows


def first_frame_ms(server, program_start):
    """Milliseconds from starting the program to its first frame on screen:
    the screen is black until then (every frame shows at least the pointer)."""
    start = time.monotonic()
    program = program_start()
    if not ps.wait_until(lambda: server.grab().getbbox() is not None, 20, 0):
        raise SystemExit("no frame within 20 s")
    return (time.monotonic() - start) * 1000, program


def cpu_percent(pids, seconds, main_thread_of=None):
    """Per cent of one core each process used over the next `seconds`, then
    that of the main thread of process `main_thread_of`, if given."""
    def sample():
        times = [ps.cpu_seconds(pid) for pid in pids]
        if main_thread_of:
            with open("/proc/%d/task/%d/stat" % (main_thread_of, main_thread_of)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            times.append((int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))
        return times
    before = sample()
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return [(after - b) / wall * 100 for after, b in zip(sample(), before)]


def measure_idle(figures, where, program, server, seconds, wine_prefix=None):
    spinner = subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"])
    # Wine's server and its own programs (the desktop, services) beside ours.
    wine = [pid for pid in ps.wine_processes(wine_prefix) if pid != program.pid] if wine_prefix else []
    try:
        time.sleep(0.5)
        used, xvfb, spin, *others = cpu_percent([program.pid, server.process.pid, spinner.pid] + wine, seconds,
                                                main_thread_of=program.pid if wine_prefix else None)
    finally:
        spinner.kill()
        spinner.wait()
    figures["CPU idle in the %s, %% of a core" % where] = used
    if wine_prefix:
        figures["of which its main thread (%s), %% of a core" % where] = others.pop()
    figures["CPU idle in the %s / a busy loop's" % where] = used / spin
    figures["Xvfb meanwhile (%s), %% of a core" % where] = xvfb
    if wine_prefix:
        figures["Wine's other processes (%s), %% of a core" % where] = sum(others)
    figures["resident memory in the %s, kB" % where] = program.resident_kb()
    if wine_prefix:
        figures["of which private (RssAnon), %s, kB" % where] = status_kb(program.pid, "RssAnon")


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def idle_in_editor_and_menu(figures, program, server, seconds, wine_prefix=None):
    """Idle figures in the running editor, then in its menu; then Quit."""
    server.point_at(320, 240)  # it runs and sees the mouse
    time.sleep(1)
    measure_idle(figures, "editor", program, server, seconds, wine_prefix)

    server.tap("Escape")
    if not ps.wait_until(lambda: server.pixel(*MENU_BUTTON_PIXEL) != (0, 0, 0), 10):
        raise SystemExit("the menu did not open")
    time.sleep(1)
    measure_idle(figures, "menu", program, server, seconds, wine_prefix)

    server.click(*QUIT_BUTTON)
    if program.wait(10) != 0:
        raise SystemExit("the editor did not quit from the menu")


def wait_for_black(server):
    """Until the last program's window has gone from the screen."""
    if not ps.wait_until(lambda: server.grab().getbbox() is None, 10):
        raise SystemExit("the screen did not clear")


def one_run_windows(exe, prefix, seconds):
    figures = {}
    server = ps.XServer(ps.WINE_WIDTH, ps.WINE_HEIGHT)
    games = []
    program = None
    try:
        for screen, language in (("the language screen", None), ("the editor", "EN")):
            games.append(ps.GameCopy(ps.settings_text(language)))
            for wine_starting in (True, False):
                if wine_starting:
                    ps.end_wine_server(prefix)  # its processes, and so the last window, go with it
                else:
                    program.close()
                wait_for_black(server)
                wine = "Wine starting" if wine_starting else "Wine running"
                figures["start-up to %s, %s, ms" % (screen, wine)], program = first_frame_ms(
                    server, lambda: ps.WindowsProgram(games[-1], server, exe, prefix))
            if language is None:
                program.close()
                # The least a start costs there: Wine's own cmd, started and ended.
                start = time.monotonic()
                subprocess.run([ps.WINE_RUN, prefix, "cmd", "/c", "exit"], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, DISPLAY=server.display))
                figures["Wine's cmd /c exit, Wine running, ms"] = (time.monotonic() - start) * 1000

        # The editor, started with Wine running, stays for the rest.
        ps.follow_wine_window(server)
        idle_in_editor_and_menu(figures, program, server, seconds, prefix)
    finally:
        if program:
            program.close()
        ps.end_wine_server(prefix)
        server.close()
        for game in games:
            game.close()
    return figures


def one_run(seconds):
    figures = {}
    server = ps.XServer()
    games = []
    program = None
    try:
        # Start-up to the language screen (no language in the settings).
        games.append(ps.GameCopy(ps.settings_text()))
        figures["start-up to the language screen, ms"], program = first_frame_ms(
            server, lambda: ps.Program(games[-1], server))
        program.close()
        time.sleep(0.5)

        # Start-up straight into the editor.
        games.append(ps.GameCopy(ps.settings_text("EN")))
        figures["start-up to the editor, ms"], program = first_frame_ms(
            server, lambda: ps.Program(games[-1], server))
        idle_in_editor_and_menu(figures, program, server, seconds)
    finally:
        if program:
            program.close()
        server.close()
        for game in games:
            game.close()
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each CPU sample")
    parser.add_argument("--windows", metavar="EXE", help="the Windows program, run under Wine")
    parser.add_argument("--wine-prefix", default=os.path.join(tempfile.gettempdir(), "brindlewick-bench-wine"),
                        help="the Wine prefix for --windows, made on first use")
    args = parser.parse_args()

    if args.windows:
        if not os.path.exists(args.windows):
            raise SystemExit("%s is missing: test.sh builds build-win/" % args.windows)
        ps.make_wine_prefix(args.wine_prefix)
    else:
        ps.build_editor()
    runs = []
    for n in range(args.runs):
        runs.append(one_run_windows(args.windows, args.wine_prefix, args.seconds) if args.windows
                    else one_run(args.seconds))
        print("run %d of %d, load average %.1f: %s" % (
            n + 1, args.runs, os.getloadavg()[0],
            ", ".join("%.3g" % v for v in runs[-1].values())), flush=True)

    width = max(42, *(len(name) for name in runs[0]))
    print("\n%-*s %10s %21s" % (width, "over %d runs" % len(runs), "median", "range"))
    for name in runs[0]:
        values = [figures[name] for figures in runs]
        print("%-*s %10.2f %10.2f - %8.2f" % (width, name, statistics.median(values), min(values), max(values)))


if __name__ == "__main__":
    main()
