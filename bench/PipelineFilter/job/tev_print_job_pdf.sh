#!/usr/bin/env bash
# tev-print job of a 100-page vector PDF document (the job's ticket asks to shrink, so the render
# stage places every page's content within the margins) to a file, beside poppler's own
# pdftocairo -ps of the same document at its pages' own sizes followed by cat of its output: the
# same drawing without the filters. Also the peak resident size of each: for tev-print, its own
# and its drawing process's peaks added.
set -euo pipefail
build=${TEV_BENCH_BUILD:-$(cd "$(dirname "$0")/../../.." && pwd)/build-bench}
tool="$build/bin/tev-print"
generator="$build/tests/pdf-test-document"
for program in "$tool" "$generator"; do
  [[ -x "$program" ]] || { echo "tev_print_job_pdf: $program is missing" >&2; exit 1; }
done
command -v pdftocairo >/dev/null || { echo "tev_print_job_pdf: pdftocairo (poppler-utils) is missing" >&2; exit 1; }

work=$(mktemp -d /var/tmp/tev-bench-job-pdf.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Made-up key material and a queue of our own (SNMP off: the header comes from the default
# printer, no network wait): nothing of the machine's settings is touched.
export TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f TEV_QUEUE_DIR="$work/queues" TMPDIR="$work"
mkdir -p "$TEV_QUEUE_DIR"
printf 'driver=TEV Large Format\nport=IP_10.77.0.5\nport.host=10.77.0.5\ndata.TevV4DriverSnmpEnabled=REG_DWORD:1\n' \
  > "$TEV_QUEUE_DIR/Plotter.queue"

"$generator" --pages 100 --page-bytes 65536 "$work/job.pdf"
"$tool" ticket --set MarginMethod=ShrinkImage --set 'MarginSize=12700;6350' "$work/shrink.xml"

ours_command="$tool job --queue Plotter --ticket $work/shrink.xml $work/job.pdf $work/ours.prn"
peer_command="pdftocairo -ps -origpagesizes $work/job.pdf $work/peer.ps && cat $work/peer.ps > $work/peer-copy.ps"
# The two commands take turns, seven runs each, and each side's median counts.
hyperfine --style none --warmup 1 --runs 1 "$ours_command" "$peer_command" >/dev/null
for round in 1 2 3 4 5 6 7; do
  hyperfine --style none --runs 1 --export-json "$work/run$round.json" "$ours_command" "$peer_command" >/dev/null
done
read -r ours peer < <(python3 -c 'import json, statistics, sys
rounds = [json.load(open(name))["results"] for name in sys.argv[1:]]
print(statistics.median(r[0]["times"][0] for r in rounds), statistics.median(r[1]["times"][0] for r in rounds))' \
  "$work"/run?.json)

# The peak resident size of each side's processes added up, in KiB.
peak() {
  python3 "$(dirname "$0")/../../peak-rss.py" "$@"
}
ours_rss=$(peak "$tool" job --queue Plotter --ticket "$work/shrink.xml" "$work/job.pdf" "$work/ours.prn")
peer_rss=$(peak pdftocairo -ps -origpagesizes "$work/job.pdf" "$work/peer.ps")

python3 - "$ours" "$peer" "$ours_rss" "$peer_rss" "$(stat -c %s "$work/job.pdf")" "$(stat -c %s "$work/ours.prn")" <<'PY'
import sys
ours, peer = float(sys.argv[1]), float(sys.argv[2])
ours_rss, peer_rss = int(sys.argv[3]) / 1024, int(sys.argv[4]) / 1024
print(f"DETAIL tev_print_job_pdf 100 pages, {int(sys.argv[5]) / 2**20:.1f} MiB of PDF, {int(sys.argv[6]) / 2**20:.1f} MiB of job")
print(f"BENCH tev_print_job_pdf_wall ours={ours:.2f} s peer={peer:.2f} s ratio={peer / ours:.3f}")
print(f"BENCH tev_print_job_pdf_peak_rss ours={ours_rss:.1f} MiB peer={peer_rss:.1f} MiB ratio={peer_rss / ours_rss:.3f}")
PY
