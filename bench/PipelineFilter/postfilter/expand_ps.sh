#!/usr/bin/env bash
# tev-print expand-ps on 1 GiB PostScript streams, beside cat of the same file to /dev/null:
# a stream without page setup (pass-through), and one with a page setup every 50 KiB
# (rewriting). Both outputs go to /dev/null like cat's; dd with the window's piece size shows
# what a copy in pieces of that size costs alone. Prints the maximum resident size of each run
# as detail: it stays that of the window and the streams' buffers, whatever the stream's size.
set -euo pipefail
build=${TEV_BENCH_BUILD:-$(cd "$(dirname "$0")/../../.." && pwd)/build-bench}
tool="$build/bin/tev-print"
[[ -x "$tool" ]] || { echo "expand_ps: $tool is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/tev-bench-expand-ps.XXXXXX)
trap 'rm -rf "$work"' EXIT
plain="$work/plain.ps"
pages="$work/pages.ps"
size=$((1 << 30))

python3 - "$plain" "$pages" "$size" <<'PY'
import sys
plain, pages, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
line = b"0 0 moveto 595 842 lineto stroke % drawing operators of the rendered page\n"
body = line * (51200 // len(line) + 1)
section = (b"%%BeginPageSetup\n%%BeginFeature: *PageSize A4\n"
           b"<< /PageSize [595 842] /ImagingBBox null >> setpagedevice\n%%EndFeature\n"
           b"%%EndPageSetup\ngsave\n[1 0 0 -1 0 842] concat\n")
page = section + body[: 51200 - len(section) - len(b"grestore showpage\n")] + b"grestore showpage\n"
assert len(page) == 51200
for name, unit in ((plain, body[:51200]), (pages, page)):
    with open(name, "wb") as out:
        block = unit * 64
        written = 0
        while written < size:
            out.write(block[: size - written])
            written += len(block)
PY

mib=$((size >> 20))
# Seconds of the fastest of several runs, and the mean processor seconds (user + system) of
# a run, which a busy machine disturbs less. Runs are many because a busy machine makes them
# spread widely.
best() {
  hyperfine --style none --warmup 2 --runs 10 --export-json "$work/run.json" "$1" >/dev/null
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(min(r["times"]), r["user"] + r["system"])' "$work/run.json"
}
# Peak resident size in KiB of a program run with its output sent to /dev/null, sampled from
# /proc while it runs (its memory is all taken at the start, so the samples see the peak).
rss() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
name = os.path.basename(sys.argv[1])[:15]
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
peak = 0
while child.poll() is None:
    try:
        with open(f"/proc/{child.pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
        # Before the program is loaded the child is still a copy of this interpreter.
        if fields.get("Name", "").strip() == name and "VmHWM" in fields:
            peak = max(peak, int(fields["VmHWM"].split()[0]))
    except OSError:
        pass
    time.sleep(0.002)
if child.returncode:
    sys.exit("rss: the program failed")
print(peak)
PY
}

cat_plain=$(best "cat $plain > /dev/null")
ours_plain=$(best "$tool expand-ps --margins 5000,10000 $plain /dev/null")
dd_plain=$(best "dd if=$plain of=/dev/null bs=51200 status=none")
cat_pages=$(best "cat $pages > /dev/null")
ours_pages=$(best "$tool expand-ps --margins 5000,10000 $pages /dev/null")

echo "DETAIL expand_ps_max_rss_passthrough $(rss "$tool" expand-ps --margins 5000,10000 "$plain" -) KiB"
echo "DETAIL expand_ps_max_rss_rewrite $(rss "$tool" expand-ps --margins 5000,10000 "$pages" -) KiB"
echo "DETAIL expand_ps_max_rss_cat $(rss /bin/cat "$plain") KiB"
python3 - "$mib" $cat_plain $ours_plain $cat_pages $ours_pages $dd_plain <<'PY'
import sys
mib = float(sys.argv[1])
wall = [mib / float(x) for x in sys.argv[2::2]]
cpu = [mib / float(x) for x in sys.argv[3::2]]
cat_plain, ours_plain, cat_pages, ours_pages, dd_plain = wall
# A bare copy in pieces of the rewriter's window: the floor for reads of that size.
print(f"DETAIL expand_ps_passthrough_vs_dd_bs51200 {ours_plain / dd_plain:.3f} (dd {dd_plain:.0f} MiB/s)")
print(f"DETAIL expand_ps_processor_time_ratio_passthrough {cpu[1] / cpu[0]:.3f}")
print(f"DETAIL expand_ps_processor_time_ratio_rewrite {cpu[3] / cpu[2]:.3f}")
print(f"DETAIL expand_ps_rewrite_vs_passthrough {ours_pages / ours_plain:.3f}")
print(f"BENCH expand_ps_passthrough ours={ours_plain:.0f} MiB/s peer={cat_plain:.0f} MiB/s ratio={ours_plain / cat_plain:.3f}")
print(f"BENCH expand_ps_rewrite ours={ours_pages:.0f} MiB/s peer={cat_pages:.0f} MiB/s ratio={ours_pages / cat_pages:.3f}")
PY
