#!/usr/bin/env python3
"""The demo title's speed: guest cycles per host second of its headless run,
translated and with --interpret, from the end-of-run report's "guest:" and
"host:" lines, with the report's "x real time" (guest seconds per host
second; the console's clock is 200 MHz).

    bench/demo/demo_speed.py [--build DIR] [--frames N] [--runs K]

Builds the demo's program in DIR (build/release, the folder tools/run
builds) first. Each figure is the median of K runs of N frames. The demo's
busy part (up to "demo: done") and its quiet end are measured apart by the
demo_bench benchmark (bench/demo/demo_bench.cpp).
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

REPORT = re.compile(r"^guest: ([0-9.]+) s \((\d+) cycles\), (\d+) frames.*\nhost: ([0-9.]+) s \(([0-9.]+)x real time\)",
                    re.MULTILINE)


def one_run(program, config, frames, interpret):
    args = [program, "--config", config, "--max-frames", str(frames)]
    if interpret:
        args.append("--interpret")
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    # The report follows the lines a run prints before it (the ARM7 pc
    # histogram, outputs written).
    if done.returncode != 0 or "\nstop: frame limit\n" not in "\n" + done.stdout:
        sys.exit("demo_speed: %s ended with status %d:\n%s%s" % (" ".join(args), done.returncode,
                                                                  done.stdout[:400], done.stderr[:400]))
    m = REPORT.search(done.stdout)
    if m is None:
        sys.exit("demo_speed: no guest and host lines in the report:\n" + done.stdout[:400])
    return int(m.group(2)), float(m.group(4)), float(m.group(5)), float(m.group(1))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()

    if not os.path.exists(os.path.join(opts.build, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", root, "-B", opts.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                       stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", opts.build, "--target", "demo"], stdout=subprocess.DEVNULL, check=True)
    folder = os.path.join(opts.build, "games", "demo")
    program = os.path.join(folder, "demo")
    config = os.path.join(folder, "demo.toml")

    print("demo: %d frames, median of %d runs" % (opts.frames, opts.runs))
    for name, interpret in (("translated", False), ("interpreted", True)):
        runs = [one_run(program, config, opts.frames, interpret) for _ in range(opts.runs)]
        host = statistics.median(r[1] for r in runs)
        cycles, guest = runs[0][0], runs[0][3]
        real_time = statistics.median(r[2] for r in runs)
        rate = cycles / host if host > 0 else 0.0
        print("  %-11s %13.0f guest cycles per host second (%d cycles, %.3f guest s, in %.2f host s), "
              "%.1fx real time" % (name, rate, cycles, guest, host, real_time))


if __name__ == "__main__":
    main()
