#!/usr/bin/env bash
# tev-print post of a 1 GiB PostScript job with a print ticket, for a queue whose header comes
# from the query library's default printer (SNMP off for the queue), written to a file, beside
# cat of the same job to a file: the page data is streamed through the filter library, never
# held. Prints the peak resident size of each as detail: it stays that of the streams' buffers,
# whatever the job's size. cat copies the file inside the kernel (copy_file_range: one copy of
# each byte), while the job's bytes must pass through the filter's own blocks (read into them,
# then written from them: two copies), so the ratio stays below 1.
set -euo pipefail
build=${TEV_BENCH_BUILD:-$(cd "$(dirname "$0")/../../.." && pwd)/build-bench}
tool="$build/bin/tev-print"
[[ -x "$tool" ]] || { echo "post_job: $tool is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/tev-bench-post.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/queues"
printf 'driver=TEV Large Format\nport=IP_10.77.0.5\nport.host=10.77.0.5\ndata.TevV4DriverSnmpEnabled=REG_DWORD:1\n' \
  >"$work/queues/Plotter.queue"
export TEV_QUEUE_DIR="$work/queues" TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f
"$tool" ticket --copies 1 --set User=bench "$work/ticket.xml"

job="$work/job.ps"
size=$((1 << 30))
python3 - "$job" "$size" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
line = b"0 0 moveto 595 842 lineto stroke % drawing operators of the rendered page\n"
block = (line * (51200 // len(line) + 1))[:51200] * 64
with open(path, "wb") as out:
    out.write(b"%!PS-Adobe-3.0\n")
    written = 15
    while written < size:
        out.write(block[: size - written])
        written += len(block)
PY

# Seconds of the fastest of several runs (a busy machine spreads them widely). Every run starts
# with nothing left to write back, so that no run pays for the bytes of the one before it or of
# the job's making.
best() {
  hyperfine --style none --warmup 1 --runs 6 --prepare sync --export-json "$work/run.json" "$1" >/dev/null
  python3 -c 'import json,sys; print(min(json.load(open(sys.argv[1]))["results"][0]["times"]))' "$work/run.json"
}
# Peak resident size in KiB of a command, from its own accounting.
rss() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

ours=$(best "$tool post --queue Plotter --ticket $work/ticket.xml $job $work/ours.out 2>/dev/null")
peer=$(best "cat $job > $work/cat.out")
cmp -s <(tail -c +1 "$job") <(tail -c "$size" "$work/ours.out") || { echo "post_job: the job came out changed" >&2; exit 1; }
# With a ticket, whatever the job's size: the 1 GiB job and a two-line one.
printf '%%!PS-Adobe-3.0\nshowpage\n' >"$work/small.ps"
echo "DETAIL post_job_max_rss $(rss "$tool" post --queue Plotter --ticket "$work/ticket.xml" "$job" "$work/ours.out") KiB"
echo "DETAIL post_small_job_max_rss $(rss "$tool" post --queue Plotter --ticket "$work/ticket.xml" "$work/small.ps" "$work/small.out") KiB"
echo "DETAIL post_job_max_rss_cat $(rss cat "$job") KiB"
python3 - "$((size >> 20))" "$ours" "$peer" <<'PY'
import sys
mib, ours, peer = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
print(f"BENCH post_job_to_file ours={mib / ours:.0f} MiB/s peer={mib / peer:.0f} MiB/s ratio={peer / ours:.3f}")
PY
