#!/usr/bin/env python3
# Runs a command and prints the peak resident size of its processes added up, in KiB: each
# process's high-water mark (VmHWM), read every few milliseconds while it lives, so that a
# program and the processes it starts (tev-print and its drawing process) count together.
import os
import subprocess
import sys
import time

process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
peaks = {}


def descendants(pid):
    found = [pid]
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as children:
                for child in children.read().split():
                    found += descendants(int(child))
    except OSError:
        pass
    return found


while process.poll() is None:
    for pid in descendants(process.pid):
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peaks[pid] = max(peaks.get(pid, 0), int(line.split()[1]))
        except OSError:
            pass
    time.sleep(0.002)
if process.returncode != 0:
    sys.exit("peak-rss: " + " ".join(sys.argv[1:]) + " failed")
print(sum(peaks.values()))
