#!/usr/bin/env bash
# Wall time of "Printers.Search" (tevq, a fresh process per search: library load, manager
# start, the broadcast with its 1-second wait, then the connect of every answering printer)
# with 1 and with 20 simulated printers on the test network. Each printer is the scripted
# responder on the wildcard address of its own namespace, so it answers the directed
# broadcast as a printer does. The two cases take turns round by round (the other 19
# printers are stopped for the single-printer rounds), so that a change of the machine's
# load falls on both. Beside ours, when it is installed, Debian's CUPS snmp backend scans
# the same 20 printers (its own broadcast, community public).
# Runs inside scripts/bench's network namespace; brings the rig up and down itself.
set -euo pipefail
rig=$TEV_SOURCE_DIR/tests/integration/rig/rig.sh
responder=$TEV_SOURCE_DIR/tests/integration/rig/responder.py
make_snmprec=$TEV_SOURCE_DIR/tests/integration/rig/make-snmprec.py
export TEV_RIG_STATE=$(mktemp -d)
trap '"$rig" down >/dev/null 2>&1 || true; rm -rf "$TEV_RIG_STATE"' EXIT
printers=20
rounds=${TEV_BENCH_DISCOVERY_ROUNDS:-5}

tevq=$(find "$TEV_BENCH_BUILD" -name tevq -type f -perm -u+x | head -n1)
[[ -x $tevq ]] || { echo "discovery: no tevq in $TEV_BENCH_BUILD" >&2; exit 1; }

"$rig" net-up
pids=()
for ((i = 1; i <= printers; ++i)); do
  "$rig" host-up "dp$i"
  num=$("$rig" host-number "dp$i")
  data=$TEV_RIG_STATE/dp$i.snmprec
  /usr/bin/python3 "$make_snmprec" --name "tev-bench-$i" --descr "TEV Bench Plotter $i PLOT" \
    --location "Bench row $i" --mac "$(printf '02:77:00:00:00:%02x' "$num")" --output "$data"
  # What CUPS needs to list a device without probing its ports: hrDeviceType.1 =
  # hrDevicePrinter, hrDeviceDescr.1, and the port monitor's device id and URI.
  printf '%s\n' '1.3.6.1.2.1.25.3.2.1.2.1|6|1.3.6.1.2.1.25.3.1.5' \
    "1.3.6.1.2.1.25.3.2.1.3.1|4|TEV Bench Plotter $i" \
    "1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1|4|MFG:TEV;MDL:Bench Plotter $i;CMD:PS;" \
    "1.3.6.1.4.1.2699.1.2.1.3.1.1.4.1.1|4|socket://10.77.0.$num:9100" >>"$data"
  ip netns exec "tev-dp$i" /usr/bin/python3 "$responder" --listen 0.0.0.0:161 --data "$data" \
    --ready-file "$TEV_RIG_STATE/dp$i.ready" </dev/null >/dev/null 2>&1 &
  pids+=($!)
done
for ((i = 1; i <= printers; ++i)); do
  for _ in $(seq 300); do [[ -e $TEV_RIG_STATE/dp$i.ready ]] && break; sleep 0.1; done
  [[ -e $TEV_RIG_STATE/dp$i.ready ]] || { echo "discovery: printer $i did not start" >&2; exit 1; }
done

# One search in a fresh process; prints its wall time in ms and checks the count it found.
search_ms() {
  local expected=$1 t0 t1 out count
  t0=$(date +%s%N)
  out=$("$tevq" --json Printers.Search)
  t1=$(date +%s%N)
  count=$(echo "$out" | sed -n 's/.*"value":\([0-9]*\).*/\1/p')
  if [[ $count != "$expected" ]]; then
    echo "discovery: found $count printers, expected $expected: $out" >&2
    return 1
  fi
  echo $(((t1 - t0) / 1000000))
}

# CUPS's scan; prints its wall time in ms and checks the devices it listed.
cups_ms() {
  local expected=$1 t0 t1 found
  t0=$(date +%s%N)
  found=$(CUPS_SERVERROOT=$TEV_RIG_STATE/cups /usr/lib/cups/backend/snmp 2>/dev/null | grep -c '^network ' || true)
  t1=$(date +%s%N)
  if [[ $found != "$expected" ]]; then
    echo "discovery: CUPS listed $found printers, expected $expected" >&2
    return 1
  fi
  echo $(((t1 - t0) / 1000000))
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

ones=() twenties=()
for ((round = 1; round <= rounds; ++round)); do
  kill -STOP "${pids[@]:1}"
  ones+=("$(search_ms 1)")
  kill -CONT "${pids[@]:1}"
  twenties+=("$(search_ms "$printers")")
  echo "round $round: 1 printer ${ones[-1]} ms, $printers printers ${twenties[-1]} ms"
done
ms1=$(median "${ones[@]}")
ms20=$(median "${twenties[@]}")
echo "discovery: medians of $rounds rounds, 1 printer $ms1 ms, $printers printers $ms20 ms (the search waits 1000 ms for answers)"
echo "BENCH discovery_20_vs_1 ours=$ms20 ms peer=$ms1 ms ratio=$(awk "BEGIN{printf \"%.3f\", $ms1 / $ms20}")"

if [[ -x /usr/lib/cups/backend/snmp ]]; then
  mkdir -p "$TEV_RIG_STATE/cups"
  printf 'Address 10.77.0.255\nCommunity public\n' >"$TEV_RIG_STATE/cups/snmp.conf"
  cups=()
  for ((round = 1; round <= rounds; ++round)); do
    cups+=("$(cups_ms "$printers")")
  done
  cups20=$(median "${cups[@]}")
  echo "discovery: CUPS snmp backend, $printers printers: ${cups[*]} ms (median $cups20 ms)"
  echo "BENCH discovery_20_cups_snmp ours=$ms20 ms peer=$cups20 ms ratio=$(awk "BEGIN{printf \"%.3f\", $cups20 / $ms20}")"
fi
