#!/usr/bin/env python3
"""Many file areas: one call of morval over every area against the shell
loop of the manual page, which starts morval once per area itself.

Usage: python3 bench/many_areas_bench.py BUILD_DIR [--rounds N] [AREAS ...]
(default 100 1000, one round). Each area holds a generated list of 30
entries; every area is set up anew before each way of running. Each round
runs the one call, the one call with -j 4 and the shell loop in turn, so
that the three see the same moment of a shared machine; with more than one
round the figures are medians, and the ratios to the loop the medians of
each round's own ratios, with their range. Also printed: the peak resident
size of the one call (the largest of the call and of the area runs it
started, from wait4), which must not grow with the number of areas.
"""
import argparse
import statistics
import os
import shutil
import subprocess
import sys
import tempfile

CONFIG = b"\xba\r\n \r\n8\r\nY\r\nY\r\n80\r\nN\r\n"

# The manual page's loop, on the areas under $1 with MORVAL.CFG in $2.
SHELL_LOOP = r'''
failed=0
for area in "$1"/*/; do
  said=$(cd "$area" && "$MORVAL" "$2" </dev/null 2>&1 >/dev/null) && continue
  echo "$area: exit status $?: $said" >&2
  failed=$((failed + 1))
done
[ "$failed" -eq 0 ] || { echo "$failed areas failed" >&2; exit 1; }
'''


def measured(build, out, command, cwd, env):
    """wall seconds and peak resident KB of one command, from run_measured."""
    line = subprocess.run([os.path.join(build, "bench", "run_measured"), out] + command,
                          cwd=cwd, env=env, check=True, capture_output=True, text=True).stdout
    wall_ns, _user, _system, rss_kb, _reads, _writes = line.split()[:6]
    return int(wall_ns) / 1e9, int(rss_kb)


def set_up(scratch, count, list_bytes):
    board = os.path.join(scratch, "B")
    shutil.rmtree(board, ignore_errors=True)
    os.makedirs(board)
    names = []
    for i in range(count):
        name = "A%04d" % i
        os.mkdir(os.path.join(board, name))
        with open(os.path.join(board, name, "ZKFILES.BBS"), "wb") as f:
            f.write(list_bytes)
        names.append(name)
    with open(os.path.join(scratch, "areas.txt"), "w") as f:
        f.write("\n".join(os.path.join(board, n) for n in names) + "\n")
    return board


def ratio_text(ratios):
    if len(ratios) == 1:
        return "%.2f" % ratios[0]
    return "%.2f [%.2f-%.2f]" % (statistics.median(ratios), min(ratios), max(ratios))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("areas", nargs="*", type=int)
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_intermixed_args()
    build = os.path.abspath(args.build)
    counts = args.areas or [100, 1000]
    subprocess.run(["cmake", "--build", build, "--target", "morval", "list_generator",
                    "run_measured"], check=True, stdout=subprocess.DEVNULL)
    morval = os.path.join(build, "morval")
    list_bytes = subprocess.run([os.path.join(build, "bench", "list_generator"), "30"],
                                check=True, capture_output=True).stdout
    scratch = tempfile.mkdtemp(prefix="mva", dir=os.environ.get("SCRATCH", "/tmp"))
    try:
        with open(os.path.join(scratch, "MORVAL.CFG"), "wb") as f:
            f.write(CONFIG)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("MORVAL_") and k != "COMSPEC"}
        env["MORVAL"] = morval
        out = os.path.join(scratch, "out.txt")
        areas = os.path.join(scratch, "areas.txt")
        print("| areas | rounds | one call s | one call -j 4 s | shell loop s "
              "| call/loop [range] | call -j 4/loop [range] | one call peak RSS MB |")
        print("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for count in counts:
            calls, jobs, loops, peaks = [], [], [], []
            for _ in range(args.rounds):
                board = set_up(scratch, count, list_bytes)
                # The peak is the largest of the call and the area runs it waited for.
                call_s, call_kb = measured(build, out,
                                           [morval, "-q", "--areas-from", areas, scratch],
                                           scratch, env)
                updated_once = open(os.path.join(board, "A0000", "ZKFILES.BBS"), "rb").read()
                set_up(scratch, count, list_bytes)
                jobs_s, _kb = measured(build, out, [morval, "-q", "-j", "4", "--areas-from",
                                                    areas, scratch], scratch, env)
                set_up(scratch, count, list_bytes)
                loop_s, _kb = measured(build, out,
                                       ["sh", "-c", SHELL_LOOP, "sh", board, scratch],
                                       scratch, env)
                updated_loop = open(os.path.join(board, "A0000", "ZKFILES.BBS"), "rb").read()
                if updated_once != updated_loop or updated_once == list_bytes:
                    sys.exit("the two ways did not leave the same list")
                calls.append(call_s)
                jobs.append(jobs_s)
                loops.append(loop_s)
                peaks.append(call_kb)
            print("| %d | %d | %.2f | %.2f | %.2f | %s | %s | %.2f |"
                  % (count, args.rounds, statistics.median(calls), statistics.median(jobs),
                     statistics.median(loops),
                     ratio_text([c / l for c, l in zip(calls, loops)]),
                     ratio_text([j / l for j, l in zip(jobs, loops)]), max(peaks) / 1024))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
