"""A short Python script doing a check's work, as a baseline: the names and
sizes of the list's entries (after its nine header lines, continuation
lines left out) against the area's files from os.scandir, names in any
letter case. Prints the counts of listed files missing, files not listed
and sizes that differ. Usage: python3 bench/check_baseline.py AREA"""
import os
import sys

area = sys.argv[1]
listed = {}
with open(os.path.join(area, "ZKFILES.BBS"), "rb") as f:
    for number, line in enumerate(f.read().split(b"\r\n"), 1):
        if number <= 9 or not line.strip() or line.startswith(b"        "):
            continue
        name = line[:12].split(b" ")[0].upper()
        digits = bytes(c for c in line[12:21] if 48 <= c <= 57)
        listed.setdefault(name, int(digits or b"0"))
on_disk = {e.name.encode("latin-1", "replace").upper(): e.stat().st_size
           for e in os.scandir(area) if e.is_file()}
missing = sum(1 for n in listed if n not in on_disk)
unlisted = sum(1 for n in on_disk if n not in listed)
differ = sum(1 for n, s in listed.items() if n in on_disk and on_disk[n] != s)
print("missing %d, not listed %d, sizes differ %d" % (missing, unlisted, differ))
