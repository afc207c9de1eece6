#!/usr/bin/env bash
# Printer data figures:
# - "Tev.Fetch.All" from a simulated printer of the family (snmpsim serving the data of
#   make-tev-printer.py with 300 extra rows in every table) beside net-snmp's library reading
#   the same objects in one process (the same GetRequests and GetBulk walks), best of five
#   alternating rounds each;
# - "Tev.Info" of a store holding 10,000 rows in every list: time per call beside snprintf of
#   row lines into a text as long, and the peak resident memory (above the process's empty
#   start) beside the bytes of the rows.
# Runs inside scripts/bench's network namespace; brings its printer up and down itself.
set -euo pipefail
rig=$TEV_SOURCE_DIR/tests/integration/rig/rig.sh
export TEV_RIG_STATE=$(mktemp -d)
trap '"$rig" down >/dev/null 2>&1 || true; rm -rf "$TEV_RIG_STATE"' EXIT
program=$TEV_BENCH_BUILD/bench/bench_printer_data
rows=${TEV_BENCH_PRINTER_ROWS:-300}

data=$TEV_RIG_STATE/data-pd
mkdir -p "$data"
/usr/bin/python3 "$TEV_SOURCE_DIR/tests/integration/rig/make-tev-printer.py" --rows "$rows" --output "$data/public.snmprec"
"$rig" host-up pd
num=$("$rig" host-number pd)
"$rig" snmpsim-up pd "$data"
printer=10.77.0.$num
# snmpsim answers its first reads of a data set slower than the later ones: one untimed round.
"$program" fetch "$printer" 1 >/dev/null
# The rounds are shown as detail through this script's own standard output: reopening a
# descriptor by its /dev name would truncate a file that the output is sent to.
rounds=$("$program" fetch "$printer" 5)
echo "$rounds"
line=$(tail -n1 <<<"$rounds")
ours=$(echo "$line" | sed -n 's/.*ours_ms=\([0-9.]*\).*/\1/p')
peer=$(echo "$line" | sed -n 's/.*netsnmp_ms=\([0-9.]*\).*/\1/p')
echo "BENCH tev_fetch_all_${rows}_rows ours=$ours ms peer=$peer ms ratio=$(awk "BEGIN{printf \"%.3f\", $peer / $ours}")"

line=$("$program" info 10000)
echo "$line"
info=$(echo "$line" | sed -n 's/.*info_ms=\([0-9.]*\).*/\1/p')
floor=$(echo "$line" | sed -n 's/.*floor_ms=\([0-9.]*\).*/\1/p')
row_kb=$(( $(echo "$line" | sed -n 's/.*row_bytes=\([0-9]*\).*/\1/p') / 1024 ))
empty=$(echo "$line" | sed -n 's/.*rss_empty_kb=\([0-9]*\).*/\1/p')
peak=$(echo "$line" | sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p')
echo "BENCH tev_info_10000_rows_time ours=$info ms peer=$floor ms ratio=$(awk "BEGIN{printf \"%.3f\", $floor / $info}")"
echo "BENCH tev_info_10000_rows_memory ours=$((peak - empty)) kB peer=$row_kb kB ratio=$(awk "BEGIN{printf \"%.3f\", $row_kb / ($peak - $empty)}")"
