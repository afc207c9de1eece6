#!/usr/bin/env bash
# Time from the start of tev-print post to the first byte at the printer: connecting the query
# library to a simulated printer of the family (snmpsim serving make-tev-printer.py's data),
# its basic fetch and the job header, then the job's first byte at a raw-port listener in the
# printer's namespace. Beside snmpbulkwalk of the family's private subtree (what the basic
# fetch reads, and more) from the same printer. Best of several rounds each.
# Runs inside scripts/bench's network namespace; brings its printer up and down itself.
set -euo pipefail
rig=$TEV_SOURCE_DIR/tests/integration/rig/rig.sh
tool=$TEV_BENCH_BUILD/bin/tev-print
export TEV_RIG_STATE=$(mktemp -d)
work=$(mktemp -d /tmp/tev-bench-first-byte.XXXXXX)
listener=
trap '[[ -n "$listener" ]] && kill "$listener" 2>/dev/null; "$rig" down >/dev/null 2>&1 || true; rm -rf "$TEV_RIG_STATE" "$work"' EXIT

data=$TEV_RIG_STATE/data-fb
mkdir -p "$data" "$work/queues" "$work/port"
/usr/bin/python3 "$TEV_SOURCE_DIR/tests/integration/rig/make-tev-printer.py" --output "$data/public.snmprec"
"$rig" host-up fb
num=$("$rig" host-number fb)
"$rig" snmpsim-up fb "$data"
printer=10.77.0.$num
ip netns exec "tev-fb" /usr/bin/python3 "$TEV_SOURCE_DIR/tests/integration/rig/raw-port.py" "$work/port" &
listener=$!
for _ in $(seq 100); do [[ -e "$work/port/ready" ]] && break; sleep 0.1; done

printf 'driver=TEV Large Format\nport=IP_%s\nport.host=%s\ndata.TevV4DriverSnmpCommunity=REG_SZ:public\n' \
  "$printer" "$printer" >"$work/queues/Fb.queue"
export TEV_QUEUE_DIR="$work/queues" TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f
"$tool" ticket --set User=alice --set UserPassword=Secret-1 --set Project=Bridge --set ProjectPassword=b-pass \
  --set Department=Design "$work/ticket.xml"
printf '%%!PS-Adobe-3.0\nshowpage\n%%%%EOF\n' >"$work/job.ps"

# snmpsim answers its first reads of a data set slower than the later ones: one untimed walk.
snmpbulkwalk -v2c -c public -t 5 "$printer" 1.3.6.1.4.1.271828.1.1.1 >/dev/null

/usr/bin/python3 - "$tool" "$printer" "$work" <<'PY'
import os, subprocess, sys, time
tool, printer, work = sys.argv[1:4]
rounds = 7
ours, peer = [], []
for number in range(1, rounds + 1):
    start = time.monotonic()
    subprocess.run([tool, 'post', '--queue', 'Fb', '--ticket', work + '/ticket.xml', '--remote',
                    work + '/job.ps', 'socket://' + printer], check=True, stderr=subprocess.DEVNULL)
    mark = '%s/port/job-%d.first' % (work, number)
    for _ in range(500):
        if os.path.exists(mark) and os.path.getsize(mark):
            break
        time.sleep(0.01)
    ours.append(float(open(mark).read()) - start)
    start = time.monotonic()
    subprocess.run(['snmpbulkwalk', '-v2c', '-c', 'public', '-t', '5', printer, '1.3.6.1.4.1.271828.1.1.1'],
                   check=True, stdout=subprocess.DEVNULL)
    peer.append(time.monotonic() - start)
with open(work + '/port/job-1') as job:
    print('DETAIL post_first_byte_header=%s' % ('yes' if not job.read().startswith('%!PS') else 'no'))
o, p = min(ours) * 1000, min(peer) * 1000
print('BENCH post_first_byte ours=%.1f ms peer=%.1f ms ratio=%.3f' % (o, p, p / o))
PY
