#!/usr/bin/env bash
# Walk of the rig printer's 10,000-object table: our GetBulk walk beside net-snmp's
# snmpbulkwalk on the same simulator, and on the scripted responder serving the same table;
# single GetRequest round trips per second against
# snmpsim and against the scripted responder, ours beside net-snmp's library, and against the
# scripted responder the processor time that each round trip costs.
# Ours and the peer take turns (the walks round by round, the round trips block by block),
# so that a change of the machine's load does not fall on one side only.
# Runs inside scripts/bench's network namespace; brings the rig up and down itself.
set -euo pipefail
rig=$TEV_SOURCE_DIR/tests/integration/rig/rig.sh
export TEV_RIG_STATE=$(mktemp -d)
trap '"$rig" down >/dev/null 2>&1 || true; rm -rf "$TEV_RIG_STATE"' EXIT
"$rig" up >/dev/null
# shellcheck disable=SC1091
source "$TEV_RIG_STATE/rig.env"
program=$TEV_BENCH_BUILD/bench/bench_snmp_transport
printer=$TEV_RIG_P1_IPV4
root=$TEV_RIG_TABLE_ROOT
gets=${TEV_BENCH_GETS:-400}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
is_less() { awk "BEGIN{exit !($1 < $2)}"; }

peer_walk() { # agent
  local t0 t1
  t0=$(now_ms)
  snmpbulkwalk -v2c -c public -Cr1000 -t 2 -r 2 "$1" "$root" >/dev/null
  t1=$(now_ms)
  echo $((t1 - t0))
}

# Walks of the table from an agent, best of three rounds each; the side that goes first
# changes from round to round. Sets ours_walk and peer_best.
compare_walks() { # agent label
  local round line ms peer_ms
  ours_walk="" peer_best=""
  for round in 1 2 3; do
    if ((round % 2)); then
      line=$("$program" walk "$1" "$root"); peer_ms=$(peer_walk "$1")
    else
      peer_ms=$(peer_walk "$1"); line=$("$program" walk "$1" "$root")
    fi
    echo "$2 round $round: ours $line; snmpbulkwalk_ms=$peer_ms"
    ms=$(echo "$line" | sed -n 's/^walk_ms=\([0-9.]*\).*/\1/p')
    if [[ -z $ours_walk ]] || is_less "$ms" "$ours_walk"; then ours_walk=$ms; fi
    if [[ -z $peer_best ]] || ((peer_ms < peer_best)); then peer_best=$peer_ms; fi
  done
}

# snmpsim answers its first walk of the table slower than the ones after it: an untimed walk
# first, so that the first timed round does not carry that for one side.
"$program" walk "$printer" "$root" >/dev/null
compare_walks "$printer" snmpsim
# What snmpbulkwalk spends besides the table: start-up and a walk of one object.
t0=$(now_ms); snmpbulkwalk -v2c -c public -Cr1000 "$printer" 1.3.6.1.2.1.1.5 >/dev/null; t1=$(now_ms)
echo "snmpbulkwalk of one object: $((t1 - t0)) ms"

line=$("$program" gets "$printer" 1.3.6.1.2.1.1.5.0 "$gets")
echo "snmpsim: $line"
ours_gets=$(echo "$line" | sed -n 's/.*ours_gets_per_s=\([0-9]*\).*/\1/p')
peer_gets=$(echo "$line" | sed -n 's/.*netsnmp_gets_per_s=\([0-9]*\).*/\1/p')
echo "BENCH walk_10000_objects ours=$ours_walk ms peer=$peer_best ms ratio=$(awk "BEGIN{printf \"%.3f\", $peer_best / $ours_walk}")"
echo "BENCH get_round_trips_snmpsim ours=$ours_gets req/s peer=$peer_gets req/s ratio=$(awk "BEGIN{printf \"%.3f\", $ours_gets / $peer_gets}")"

# The floor of the stack: a minimal responder of our own.
"$rig" host-up bn
num=$("$rig" host-number bn)
responder_ip=10.77.0.$num
ip netns exec tev-bn /usr/bin/python3 "$TEV_SOURCE_DIR/tests/integration/rig/responder.py" \
  --listen "$responder_ip:161" --ready-file "$TEV_RIG_STATE/bn.ready" >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -e $TEV_RIG_STATE/bn.ready ]] && break; sleep 0.1; done
line=$("$program" gets "$responder_ip" 1.3.6.1.2.1.1.5.0 $((gets * 5)))
echo "own responder: $line"
ours_gets=$(echo "$line" | sed -n 's/.*ours_gets_per_s=\([0-9]*\).*/\1/p')
peer_gets=$(echo "$line" | sed -n 's/.*netsnmp_gets_per_s=\([0-9]*\).*/\1/p')
echo "BENCH get_round_trips_own_responder ours=$ours_gets req/s peer=$peer_gets req/s ratio=$(awk "BEGIN{printf \"%.3f\", $ours_gets / $peer_gets}")"
# Processor time of the whole process (every thread) per round trip; less is better.
ours_cpu=$(echo "$line" | sed -n 's/.*ours_cpu_us_per_get=\([0-9.]*\).*/\1/p')
peer_cpu=$(echo "$line" | sed -n 's/.*netsnmp_cpu_us_per_get=\([0-9.]*\).*/\1/p')
echo "BENCH get_cpu_own_responder ours=$ours_cpu us/req peer=$peer_cpu us/req ratio=$(awk "BEGIN{printf \"%.3f\", $peer_cpu / $ours_cpu}")"
"$rig" host-down bn >/dev/null 2>&1 || true

# The same table from the scripted responder, which answers a GetBulk with every repetition
# asked for (snmpsim stops at 64 objects an answer), so both walks ask for 1000 at a time.
"$rig" host-up bt
num=$("$rig" host-number bt)
responder_ip=10.77.0.$num
ip netns exec tev-bt /usr/bin/python3 "$TEV_SOURCE_DIR/tests/integration/rig/responder.py" \
  --data "$TEV_RIG_STATE/data-p1/public.snmprec" \
  --listen "$responder_ip:161" --ready-file "$TEV_RIG_STATE/bt.ready" >/dev/null 2>&1 &
for _ in $(seq 300); do [[ -e $TEV_RIG_STATE/bt.ready ]] && break; sleep 0.1; done
compare_walks "$responder_ip" "own responder"
echo "BENCH walk_10000_objects_own_responder ours=$ours_walk ms peer=$peer_best ms ratio=$(awk "BEGIN{printf \"%.3f\", $peer_best / $ours_walk}")"
"$rig" host-down bt >/dev/null 2>&1 || true
