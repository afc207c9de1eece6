#!/usr/bin/env bash
# Walk of the rig printer's 10,000-object table: our GetBulk walk beside net-snmp's
# snmpbulkwalk on the same simulator; single GetRequest round trips per second against
# snmpsim and against the scripted responder, ours beside net-snmp's library.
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

best_ms() { # best of three runs of a command, in milliseconds
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    [[ -z $best || $ms -lt $best ]] && best=$ms
  done
  echo "$best"
}

ours_walk=""
for _ in 1 2 3; do
  line=$("$program" "$printer" "$root" 1.3.6.1.2.1.1.5.0 200)
  echo "$line"
  ms=$(echo "$line" | sed -n 's/^walk_ms=\([0-9.]*\).*/\1/p')
  gets=$(echo "$line" | sed -n 's/^ours_gets_per_s=//p')
  peer_gets=$(echo "$line" | sed -n 's/^netsnmp_gets_per_s=//p')
  if [[ -z $ours_walk ]] || awk "BEGIN{exit !($ms < $ours_walk)}"; then ours_walk=$ms; fi
done
peer_walk=$(best_ms snmpbulkwalk -v2c -c public -Cr1000 -t 2 -r 2 "$printer" "$root")
echo "BENCH walk_10000_objects ours=$ours_walk ms peer=$peer_walk ms ratio=$(awk "BEGIN{printf \"%.3f\", $peer_walk / $ours_walk}")"
echo "BENCH get_round_trips_snmpsim ours=$gets req/s peer=$peer_gets req/s ratio=$(awk "BEGIN{printf \"%.3f\", $gets / $peer_gets}")"

# The floor of the stack: a minimal responder of our own.
num=$("$rig" host-up bn)
responder_ip=10.77.0.$num
ip netns exec tev-bn /usr/bin/python3 "$TEV_SOURCE_DIR/tests/integration/rig/responder.py" \
  --listen "$responder_ip:161" --ready-file "$TEV_RIG_STATE/bn.ready" >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -e $TEV_RIG_STATE/bn.ready ]] && break; sleep 0.1; done
line=$("$program" "$responder_ip" 1.3.6.1.2.1.1 1.3.6.1.2.1.1.5.0 200 | tr '\n' ' ')
echo "$line"
gets=$(echo "$line" | sed -n 's/.*ours_gets_per_s=\([0-9]*\).*/\1/p')
peer_gets=$(echo "$line" | sed -n 's/.*netsnmp_gets_per_s=\([0-9]*\).*/\1/p')
echo "BENCH get_round_trips_own_responder ours=$gets req/s peer=$peer_gets req/s ratio=$(awk "BEGIN{printf \"%.3f\", $gets / $peer_gets}")"
"$rig" host-down bn >/dev/null 2>&1 || true
