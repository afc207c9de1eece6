#!/usr/bin/env bash
# tev-print job of a 100-page vector document (the job's ticket asks to shrink, so the
# pre-filter rewrites every page) to a file, beside libgxps's own xpstops of the same document
# followed by cat of its output: the same rendering without the filters. Also the peak resident
# size of each (for tev-print, its own and its drawing process's peaks added), and the time
# until the first byte of the job reaches a printer's raw port (a listener on this namespace's
# loopback) beside the time until xpstops' first byte reaches it.
set -euo pipefail
build=${TEV_BENCH_BUILD:-$(cd "$(dirname "$0")/../../.." && pwd)/build-bench}
tool="$build/bin/tev-print"
generator="$build/tests/xps-test-package"
for program in "$tool" "$generator"; do
  [[ -x "$program" ]] || { echo "tev_print_job: $program is missing" >&2; exit 1; }
done
command -v xpstops >/dev/null || { echo "tev_print_job: xpstops (libgxps-utils) is missing" >&2; exit 1; }

work=$(mktemp -d /var/tmp/tev-bench-job.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Made-up key material and a queue of our own (SNMP off: the header comes from the default
# printer, no network wait): nothing of the machine's settings is touched.
export TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f TEV_QUEUE_DIR="$work/queues" TMPDIR="$work"
mkdir -p "$TEV_QUEUE_DIR"
printf 'driver=TEV Large Format\nport=IP_10.77.0.5\nport.host=10.77.0.5\ndata.TevV4DriverSnmpEnabled=REG_DWORD:1\n' \
  > "$TEV_QUEUE_DIR/Plotter.queue"

"$generator" --method ShrinkImage --margins 12700,6350 --documents 1 --pages 100 --page-bytes 65536 "$work/job.xps"

ours_command="$tool job --queue Plotter $work/job.xps $work/ours.prn"
peer_command="xpstops --paper=match $work/job.xps $work/peer.ps && cat $work/peer.ps > $work/peer-copy.ps"
# This machine's speed drifts from one second to the next: the two commands take turns, seven
# runs each, and each side's best run counts.
hyperfine --style none --warmup 1 --runs 1 "$ours_command" "$peer_command" >/dev/null
for round in 1 2 3 4 5 6 7; do
  hyperfine --style none --runs 1 --export-json "$work/run$round.json" "$ours_command" "$peer_command" >/dev/null
done
read -r ours peer < <(python3 -c 'import json,sys
rounds = [json.load(open(name))["results"] for name in sys.argv[1:]]
print(min(r[0]["times"][0] for r in rounds), min(r[1]["times"][0] for r in rounds))' "$work"/run?.json)

# The peak resident size of each side's processes added up (tev-print and its drawing process),
# in KiB.
peak() {
  python3 "$(dirname "$0")/../../peak-rss.py" "$@"
}
ours_rss=$(peak "$tool" job --queue Plotter "$work/job.xps" "$work/ours.prn")
peer_rss=$(peak xpstops --paper=match "$work/job.xps" "$work/peer.ps")

# Seconds from the start of a command until its first byte reaches a raw port on the loopback
# (the best of three runs). The command gets the port's address as its last argument.
first_byte() {
  python3 - "$@" <<'PY'
import socket, subprocess, sys, time
best = None
for _ in range(3):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    command = sys.argv[1].replace("PORT", str(port))
    start = time.monotonic()
    process = subprocess.Popen(command, shell=True)
    connection, _ = listener.accept()
    first = connection.recv(65536)
    took = time.monotonic() - start
    while connection.recv(1 << 20):
        pass
    connection.close()
    listener.close()
    if process.wait() != 0 or not first:
        sys.exit("tev_print_job: " + command + " failed")
    best = took if best is None else min(best, took)
print(best)
PY
}
sender='import socket, sys
connection = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
while True:
    block = sys.stdin.buffer.read1(1 << 16)
    if not block:
        break
    connection.sendall(block)'
ours_first=$(first_byte "$tool job --queue Plotter $work/job.xps socket://127.0.0.1:PORT")
peer_first=$(first_byte "xpstops --paper=match $work/job.xps /dev/stdout | python3 -c '$sender' PORT")

python3 - "$ours" "$peer" "$ours_rss" "$peer_rss" "$ours_first" "$peer_first" "$(stat -c %s "$work/ours.prn")" <<'PY'
import sys
ours, peer = float(sys.argv[1]), float(sys.argv[2])
ours_rss, peer_rss = int(sys.argv[3]) / 1024, int(sys.argv[4]) / 1024
ours_first, peer_first = float(sys.argv[5]) * 1000, float(sys.argv[6]) * 1000
print(f"DETAIL tev_print_job 100 pages, {int(sys.argv[7]) / 2**20:.1f} MiB of job")
print(f"BENCH tev_print_job_wall ours={ours:.2f} s peer={peer:.2f} s ratio={peer / ours:.3f}")
print(f"BENCH tev_print_job_peak_rss ours={ours_rss:.1f} MiB peer={peer_rss:.1f} MiB ratio={peer_rss / ours_rss:.3f}")
print(f"BENCH tev_print_job_first_byte ours={ours_first:.0f} ms peer={peer_first:.0f} ms ratio={peer_first / ours_first:.3f}")
PY
