#!/usr/bin/python3
"""Runs build/frame_bench several times and prints each cost / floor ratio
as the median and range over the runs, with the median absolute times, as
a Markdown table.  Usage:

  tests/bench/bench_ratios.py [--runs N] [--16] [extra frame_bench flags]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = os.path.join(ROOT, "build", "frame_bench")
RATIO_LINE = re.compile(r"^(.*?)\s+([\d.]+) us\s+([\d.]+) us\s+([\d.]+)$")


def one_run(flags):
    output = subprocess.run([BENCH] + flags, check=True, stdout=subprocess.PIPE, text=True).stdout
    ratios = {}
    in_summary = False
    for line in output.splitlines():
        if line.startswith("cost / floor"):
            in_summary = True
        elif in_summary and (match := RATIO_LINE.match(line)):
            ratios[match.group(1)] = tuple(float(match.group(i)) for i in (2, 3, 4))
    if not ratios:
        raise SystemExit("frame_bench printed no ratios")
    return ratios


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--16", dest="sixteen", action="store_true", help="run at 16 bits a pixel")
    args, extra = parser.parse_known_args()

    build = os.path.join(ROOT, "build")
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        # Configured as run.sh does, so the user's build/ stays the editor's.
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DWERROR=OFF", "-DBUILD_TESTS=OFF"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j2", "--target", "frame_bench"], check=True,
                   stdout=subprocess.DEVNULL)
    flags = extra + (["--16"] if args.sixteen else [])
    runs = []
    for n in range(args.runs):
        runs.append(one_run(flags))
        print("run %d of %d done, load average %.1f" % (n + 1, args.runs, os.getloadavg()[0]), file=sys.stderr)

    print("| cost / floor, %d bits | ratio (median) | range over %d runs | cost | floor |"
          % (16 if args.sixteen else 32, len(runs)))
    print("| --- | --- | --- | --- | --- |")
    for name in runs[0]:
        costs, floors, ratios = zip(*(run[name] for run in runs if name in run))
        print("| %s | %.2f | %.2f - %.2f | %s | %s |" % (
            name, statistics.median(ratios), min(ratios), max(ratios),
            microseconds(statistics.median(costs)), microseconds(statistics.median(floors))))


def microseconds(us):
    return "%.0f us" % us if us >= 10 else "%.1f us" % us


if __name__ == "__main__":
    main()
