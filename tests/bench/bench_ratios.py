#!/usr/bin/python3
"""Runs build/frame_bench several times and prints each cost / floor ratio
as the median and range over the runs, with the median absolute times, as
a Markdown table.

With --windows, runs the Windows build's frame_bench.exe under Wine instead.
There it times elapsed time, not thread CPU time (Wine counts the latter in
10 ms ticks only), so a second table gives, for each benchmark, the
library's own CPU time over all its iterations divided by the elapsed time
of the same work (cost plus floors): near 1, elapsed time was CPU time.
Usage:

  tests/bench/bench_ratios.py [--runs N] [--16] [--windows build-win/frame_bench.exe
                              [--wine-prefix DIR]] [extra frame_bench flags]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = os.path.join(ROOT, "build", "frame_bench")
WINE_RUN = os.path.join(ROOT, "tests", "e2e", "windows", "wine_run.sh")
RATIO_LINE = re.compile(r"^(.*?)\s+([\d.]+) us\s+([\d.]+) us\s+([\d.]+)$")
# BM_DrawMap/manual_time   579 us   987 us   1216 blit_us=404.901
BENCHMARK_LINE = re.compile(r"^(BM_\w+)/manual_time\s+([\d.]+) us\s+([\d.]+) us\s+\d+\s*(.*)$")
COUNTER = re.compile(r"(\w+)_us=([\d.]+)([kMmu]?)")  # the library's SI suffixes
SCALE = {"": 1, "k": 1e3, "M": 1e6, "m": 1e-3, "u": 1e-6}


def one_run(command):
    """The ratios of one run, and each benchmark's CPU time over the elapsed
    time of its cost and floors."""
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    ratios = {}
    cpu_shares = {}
    in_summary = False
    for line in output.splitlines():
        if line.startswith("cost / floor"):
            in_summary = True
        elif in_summary and (match := RATIO_LINE.match(line)):
            ratios[match.group(1)] = tuple(float(match.group(i)) for i in (2, 3, 4))
        elif match := BENCHMARK_LINE.match(line):
            floors = sum(float(value) * SCALE[suffix] for name, value, suffix in COUNTER.findall(match.group(4))
                         if name != "worst_frame")
            cpu_shares[match.group(1)] = float(match.group(3)) / (float(match.group(2)) + floors)
    if not ratios:
        raise SystemExit("frame_bench printed no ratios")
    return ratios, cpu_shares


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--16", dest="sixteen", action="store_true", help="run at 16 bits a pixel")
    parser.add_argument("--windows", metavar="EXE", help="the Windows build's frame_bench.exe, run under Wine")
    parser.add_argument("--wine-prefix", default=os.path.join(tempfile.gettempdir(), "brindlewick-bench-wine"),
                        help="the Wine prefix for --windows, made on first use")
    args, extra = parser.parse_known_args()

    flags = extra + (["--16"] if args.sixteen else [])
    if args.windows:
        if not os.path.exists(args.windows):
            raise SystemExit("%s is missing: test.sh builds build-win/, with frame_bench.exe once "
                             "scripts/build_windows_deps.sh has built the benchmark library" % args.windows)
        command = [WINE_RUN, args.wine_prefix, os.path.abspath(args.windows)] + flags
        # The null system driver needs no display; Wine then opens none.
        os.environ.pop("DISPLAY", None)
    else:
        build = os.path.join(ROOT, "build")
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            # Configured as run.sh does, so the user's build/ stays the editor's.
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DWERROR=OFF", "-DBUILD_TESTS=OFF"], check=True,
                           stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "-j2", "--target", "frame_bench"], check=True,
                       stdout=subprocess.DEVNULL)
        command = [BENCH] + flags
    runs = []
    cpu_shares = []
    for n in range(args.runs):
        ratios, shares = one_run(command)
        runs.append(ratios)
        cpu_shares.append(shares)
        print("run %d of %d done, load average %.1f" % (n + 1, args.runs, os.getloadavg()[0]), file=sys.stderr)

    print("| cost / floor, %d bits | ratio (median) | range over %d runs | cost | floor |"
          % (16 if args.sixteen else 32, len(runs)))
    print("| --- | --- | --- | --- | --- |")
    for name in runs[0]:
        costs, floors, ratios = zip(*(run[name] for run in runs if name in run))
        print("| %s | %.2f | %.2f - %.2f | %s | %s |" % (
            name, statistics.median(ratios), min(ratios), max(ratios),
            microseconds(statistics.median(costs)), microseconds(statistics.median(floors))))
    if args.windows:
        print("\n| benchmark | its CPU time / elapsed time (median) | range over %d runs |" % len(runs))
        print("| --- | --- | --- |")
        for name in cpu_shares[0]:
            shares = [run[name] for run in cpu_shares if name in run]
            print("| %s | %.3f | %.3f - %.3f |" % (name, statistics.median(shares), min(shares), max(shares)))


def microseconds(us):
    return "%.0f us" % us if us >= 10 else "%.1f us" % us


if __name__ == "__main__":
    main()
