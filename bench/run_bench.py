"""The measuring half of run_bench.sh: see that script for how to run it.

For each list size: generate the list, then RUNS times, alternating, run
morval on a fresh copy of it, `cat LIST > COPY`, the floor script
(floor.sh: the durable file work of a run done by coreutils) and the awk
baseline (awk_baseline.sh), each of the last two on a fresh copy too.
Figures are medians; the ratios to the floor and to awk are medians of the
ratios within each pair, with their range.
System calls are counted from /proc/<pid>/io by run_measured (read and
write calls of every kind, the program's children included); when strace
is installed, one extra untimed run per size shows the same counts by name.
"""
import collections
import hashlib
import os
import shutil
import statistics
import subprocess
import sys

CONFIG = b"\xba\r\n\r\n8\r\nY\r\nY\r\n80\r\nN\r\n"
TRACED = "read,write,pread64,pwrite64,readv,writev,preadv,pwritev,copy_file_range,sendfile"
SYNCS = ("fsync", "fdatasync")
TARGET_CAT_RATIO = 6.0
# A run within 1.5 x the floor up to 10^7 entries, within 2 x beyond.
TARGET_FLOOR_RATIO = 1.5
TARGET_FLOOR_RATIO_HUGE = 2.0
HERE = os.path.dirname(os.path.abspath(__file__))
TARGET_GROWTH = 1.3
TARGET_RSS_KB = 8 * 1024
TARGET_CALLS_PER_MB = 64


# One run as run_measured prints it: times in seconds, peak resident KB,
# read and write calls.
Run = collections.namedtuple("Run", "seconds user system rss_kb reads writes")


def measured(build, out, command, cwd):
    line = subprocess.run([os.path.join(build, "bench", "run_measured"), out] + command, cwd=cwd,
                          check=True, capture_output=True, text=True).stdout.split()
    wall_ns, user_ns, system_ns, rss_kb, reads, writes = map(int, line)
    return Run(wall_ns / 1e9, user_ns / 1e9, system_ns / 1e9, rss_kb, reads, writes)


def traced_counts(build, area, morval):
    if not shutil.which("strace"):
        return None
    report = os.path.join(area, "STRACE.TXT")
    with open(os.devnull, "rb") as nothing, open(os.path.join(area, "OUT.TXT"), "wb") as out:
        subprocess.run(["strace", "-f", "-c", "-w", "-o", report,
                        "-e", "trace=" + ",".join((TRACED,) + SYNCS), morval, area],
                       cwd=area, stdin=nothing, stdout=out, check=True)
    # A row: % time, seconds, usecs/call, calls, [errors,] name.
    counts, fsync_seconds = {}, 0.0
    for row in open(report):
        parts = row.split()
        if len(parts) < 5:
            continue
        if parts[-1] in TRACED.split(","):
            counts[parts[-1]] = int(parts[3])
        if parts[-1] in SYNCS:
            fsync_seconds += float(parts[1])
    return counts, fsync_seconds


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()[:12]


def bench_size(build, scratch, entries, runs):
    area = os.path.join(scratch, "N%d" % len(str(entries)))
    os.mkdir(area)
    source = os.path.join(area, "LIST.SRC")
    with open(source, "wb") as out:
        subprocess.run([os.path.join(build, "bench", "list_generator"), str(entries)], stdout=out, check=True)
    with open(os.path.join(area, "MORVAL.CFG"), "wb") as cfg:
        cfg.write(CONFIG)
    listing = os.path.join(area, "ZKFILES.BBS")
    morval = os.path.join(build, "morval")
    runs_morval, runs_cat, runs_floor, runs_awk = [], [], [], []
    digest = None
    for _ in range(runs):
        shutil.copyfile(source, listing)
        runs_morval.append(measured(build, os.path.join(area, "OUT.TXT"), [morval, area], area))
        if digest is None:
            digest = sha256_of(listing)
            printed = open(os.path.join(area, "OUT.TXT"), "rb").read()
            if b" Done ......" not in printed:
                sys.exit("morval did not finish on the %d-entry list:\n%s" % (entries, printed))
        runs_cat.append(measured(build, os.path.join(area, "COPY"), ["cat", source], area))
        os.remove(os.path.join(area, "COPY"))
        for script, runs_of in (("floor.sh", runs_floor), ("awk_baseline.sh", runs_awk)):
            shutil.copyfile(source, listing)
            runs_of.append(measured(build, os.path.join(area, "OUT.TXT"),
                                    ["bash", os.path.join(HERE, script), area], area))
    shutil.copyfile(source, listing)
    traced = traced_counts(build, area, morval)
    megabytes = os.path.getsize(source) / 1e6
    shutil.rmtree(area)

    def median(field):
        return statistics.median(getattr(r, field) for r in runs_morval)

    def paired(others):
        ratios = [m.seconds / o.seconds for m, o in zip(runs_morval, others)]
        return statistics.median(ratios), min(ratios), max(ratios)

    return {
        "entries": entries, "mb": megabytes, "seconds": median("seconds"),
        "cat": statistics.median(r.seconds for r in runs_cat),
        "user": median("user"), "system": median("system"),
        "rss": max(r.rss_kb for r in runs_morval),
        "reads": median("reads") / megabytes, "writes": median("writes") / megabytes,
        "traced": traced, "digest": digest,
        "floor": statistics.median(r.seconds for r in runs_floor), "by_floor": paired(runs_floor),
        "awk": statistics.median(r.seconds for r in runs_awk), "by_awk": paired(runs_awk),
    }


def print_table(rows):
    print("| entries | list MB | run ms | user ms | system ms | MB/s | cat ms | run/cat "
          "| peak RSS MB | reads/MB | writes/MB | result sha256 |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for r in rows:
        print("| %d | %.2f | %.1f | %.1f | %.1f | %.0f | %.1f | %.1f | %.2f | %.1f | %.1f | %s |" % (
            r["entries"], r["mb"], r["seconds"] * 1e3, r["user"] * 1e3, r["system"] * 1e3,
            r["mb"] / r["seconds"], r["cat"] * 1e3, r["seconds"] / r["cat"], r["rss"] / 1024,
            r["reads"], r["writes"], r["digest"]))
    print()
    print("| entries | run ms | floor ms | run/floor [range] | awk ms | run/awk [range] |")
    print("|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        print("| %d | %.1f | %.1f | %.2f [%.2f-%.2f] | %.1f | %.2f [%.2f-%.2f] |" % (
            (r["entries"], r["seconds"] * 1e3, r["floor"] * 1e3) + r["by_floor"]
            + (r["awk"] * 1e3,) + r["by_awk"]))
    for r in rows:
        if r["traced"] is not None:
            counts, fsync_seconds = r["traced"]
            calls = ", ".join("%s %d" % kv for kv in sorted(counts.items()))
            print("strace -f -c -w, %d entries: %s; time in fsync %.1f ms" % (
                r["entries"], calls, fsync_seconds * 1e3))


MISSED = []


def check(label, good):
    print("%-4s %s" % ("ok" if good else "MISS", label))
    if not good:
        MISSED.append(label)
    return good


def print_targets(rows):
    by_size = {r["entries"]: r for r in rows}
    for r in rows:
        limit = TARGET_FLOOR_RATIO if r["entries"] <= 10**7 else TARGET_FLOOR_RATIO_HUGE
        if r["entries"] >= 10**6:
            check("%d entries: run/floor %.2f <= %.1f" % (r["entries"], r["by_floor"][0], limit),
                  r["by_floor"][0] <= limit)
    big, mid = by_size.get(10**6), by_size.get(10**5)
    if big:
        ratio = big["seconds"] / big["cat"]
        check("10^6 entries: run/cat %.1f <= %.0f" % (ratio, TARGET_CAT_RATIO),
              ratio <= TARGET_CAT_RATIO)
    if big and mid:
        growth = (big["seconds"] / big["mb"]) / (mid["seconds"] / mid["mb"])
        check("time per MB, 10^6 over 10^5: %.2f <= %.1f" % (growth, TARGET_GROWTH),
              growth <= TARGET_GROWTH)
    for r in rows:
        check("%d entries: peak RSS %.2f MB <= 8 MB" % (r["entries"], r["rss"] / 1024),
              r["rss"] <= TARGET_RSS_KB)
    if big and mid:
        # The loader, the configuration file and the screen lines cost the
        # same few dozen calls whatever the list; this is what a MB adds.
        extra = ((big["reads"] + big["writes"]) * big["mb"]
                 - (mid["reads"] + mid["writes"]) * mid["mb"]) / (big["mb"] - mid["mb"])
        check("read+write calls per MB added, 10^5 to 10^6: %.1f <= %d" % (
            extra, TARGET_CALLS_PER_MB), extra <= TARGET_CALLS_PER_MB)
    for r in rows:
        calls = r["reads"] + r["writes"]
        check("%d entries: %.1f read+write calls per MB <= %d" % (r["entries"], calls,
                                                                  TARGET_CALLS_PER_MB),
              calls <= TARGET_CALLS_PER_MB)


def main():
    build, scratch = sys.argv[1], sys.argv[2]
    runs = int(os.environ.get("RUNS", "5"))
    sizes = [int(s) for s in os.environ.get("SIZES", "1000 10000 100000 1000000").split()]
    rows = [bench_size(build, scratch, n, runs) for n in sizes]
    print("morval %s, %d runs per size, median; MB = 10^6 bytes; %s, %d cores" % (
        os.path.join(build, "morval"), runs, subprocess.run(["date"], capture_output=True,
                                                           text=True).stdout.strip(),
        os.cpu_count()))
    print_table(rows)
    # TARGETS=print (the default) shows a verdict per target, =assert also
    # fails the run on a miss, =none shows the figures only: the small lists
    # of a smoke run say nothing about targets set for large ones.
    targets = os.environ.get("TARGETS", "print")
    if targets == "none":
        return
    print_targets(rows)
    if targets == "assert" and MISSED:
        sys.exit("%d performance targets missed" % len(MISSED))


main()
