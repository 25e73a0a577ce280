#!/usr/bin/python3
"""What the running program costs: start-up time to the first frame on
screen, CPU use while it sits idle in the editor and in the menu, and its
resident memory.

Each run starts build/map_editor under its own Xvfb from a copy of game/
(see tools/program_session.py); figures are printed as the median and range
over the runs.  CPU is per cent of one core from /proc/<pid>/stat
(utime + stime) over 10 seconds.  The program waits for its 60 Hz tick in a
tight loop, so it takes whatever CPU the machine gives it; a plain busy loop
runs beside it over the same seconds, and the ratio of the two says how
close to a busy loop the program is, whatever else the machine is doing.
Usage:

  tests/bench/runtime_figures.py [--runs N] [--seconds S]
"""
import argparse
import os
import statistics
import subprocess
import sys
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


def cpu_percent(pids, seconds):
    """Per cent of one core each process used over the next `seconds`."""
    before = [ps.cpu_seconds(pid) for pid in pids]
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return [(ps.cpu_seconds(pid) - b) / wall * 100 for pid, b in zip(pids, before)]


def measure_idle(figures, where, program, server, seconds):
    spinner = subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"])
    try:
        time.sleep(0.5)
        used, xvfb, spin = cpu_percent([program.pid, server.process.pid, spinner.pid], seconds)
    finally:
        spinner.kill()
        spinner.wait()
    figures["CPU idle in the %s, %% of a core" % where] = used
    figures["CPU idle in the %s / a busy loop's" % where] = used / spin
    figures["Xvfb meanwhile (%s), %% of a core" % where] = xvfb
    figures["resident memory in the %s, kB" % where] = program.resident_kb()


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
        server.point_at(320, 240)  # it runs and sees the mouse
        time.sleep(1)
        measure_idle(figures, "editor", program, server, seconds)

        server.tap("Escape")
        if not ps.wait_until(lambda: server.grab().getpixel(MENU_BUTTON_PIXEL) != (0, 0, 0), 10):
            raise SystemExit("the menu did not open")
        time.sleep(1)
        measure_idle(figures, "menu", program, server, seconds)

        server.click(*QUIT_BUTTON)
        if program.wait(10) != 0:
            raise SystemExit("the editor did not quit from the menu")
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
    args = parser.parse_args()

    ps.build_editor()
    runs = []
    for n in range(args.runs):
        runs.append(one_run(args.seconds))
        print("run %d of %d, load average %.1f: %s" % (
            n + 1, args.runs, os.getloadavg()[0],
            ", ".join("%.3g" % v for v in runs[-1].values())), flush=True)

    print("\n%-42s %10s %21s" % ("over %d runs" % len(runs), "median", "range"))
    for name in runs[0]:
        values = [run[name] for run in runs]
        print("%-42s %10.2f %10.2f - %8.2f" % (name, statistics.median(values), min(values), max(values)))


if __name__ == "__main__":
    main()
