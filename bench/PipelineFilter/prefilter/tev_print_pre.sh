#!/usr/bin/env bash
# tev-print pre of a package holding a 1 GiB image and 100 pages (shrink asked for by the job's
# ticket, so every page is rewritten), beside a plain libzip copy of the same package
# (zip-copy), both to a file. Prints the peak resident size of each, and of tev-print pre
# against its budget of 64 MiB plus the largest page.
set -euo pipefail
build=${TEV_BENCH_BUILD:-$(cd "$(dirname "$0")/../../.." && pwd)/build-bench}
tool="$build/bin/tev-print"
generator="$build/tests/xps-test-package"
copy="$build/bench/zip-copy"
for program in "$tool" "$generator" "$copy"; do
  [[ -x "$program" ]] || { echo "tev_print_pre: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d /var/tmp/tev-bench-pre.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Made-up key material and a queue of our own: nothing of the machine's settings is touched.
export TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f TEV_QUEUE_DIR="$work/queues"
mkdir -p "$TEV_QUEUE_DIR"
printf 'driver=TevV4Win\nport=IP_10.77.0.2\n' > "$TEV_QUEUE_DIR/Plotter.queue"

"$generator" --method ShrinkImage --margins 12700,6350 --documents 1 --pages 100 --page-bytes 65536 \
  --image-bytes $((1 << 30)) "$work/job.xps"
largest_page=$(python3 - "$work/job.xps" <<'PY'
import sys, zipfile
print(max(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.filename.endswith(".fpage")))
PY
)

seconds() {
  hyperfine --style none --warmup 1 --runs 5 --export-json "$work/run.json" "$1" >/dev/null
  python3 -c 'import json,sys; print(min(json.load(open(sys.argv[1]))["results"][0]["times"]))' "$work/run.json"
}
# Peak resident size of a run in KiB, as the kernel counted it.
peak() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}

ours=$(seconds "$tool pre --queue Plotter $work/job.xps $work/out.xps")
peer=$(seconds "$copy $work/job.xps $work/copy.xps")
ours_rss=$(peak "$tool" pre --queue Plotter "$work/job.xps" "$work/out.xps")
peer_rss=$(peak "$copy" "$work/job.xps" "$work/copy.xps")
size=$(stat -c %s "$work/job.xps")

python3 - "$size" "$ours" "$peer" "$ours_rss" "$peer_rss" "$largest_page" <<'PY'
import sys
size, ours, peer = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
ours_rss, peer_rss, largest = int(sys.argv[4]) / 1024, int(sys.argv[5]) / 1024, int(sys.argv[6]) / 2**20
budget = 64 + largest
print(f"DETAIL tev_print_pre_package {size / 2**20:.0f} MiB, largest page {largest:.2f} MiB")
print(f"DETAIL tev_print_pre_peak_rss_budget {budget:.0f} MiB: {'met' if ours_rss < budget else 'NOT met'} ({ours_rss:.1f} MiB)")
print(f"BENCH tev_print_pre_wall ours={ours:.2f} s peer={peer:.2f} s ratio={peer / ours:.3f}")
print(f"BENCH tev_print_pre_peak_rss ours={ours_rss:.1f} MiB peer={peer_rss:.1f} MiB ratio={peer_rss / ours_rss:.3f}")
PY
