#!/usr/bin/env bash
# Captures, once, real exchanges between net-snmp's command-line tools and the snmpsim agent
# serving tests/fixtures/snmp/printer.snmprec, into tests/fixtures/snmp/. Everything runs in a
# fresh network namespace with only loopback. The SNMP decoder tests read the saved datagrams;
# run this again only to renew them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../../../fixtures/snmp" && pwd)

if [[ "${1:-}" != "--inside" ]]; then
  exec unshare --net --mount -- "$0" --inside
fi

ip link set lo up
work=$(mktemp -d)
trap 'kill "$agent" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/cache" "$work/out"
cp "$fixtures/printer.snmprec" "$work/data/printer.snmprec"
chmod -R a+rX "$work"
chmod a+rwx "$work/cache"

snmpsimd --data-dir="$work/data" --cache-dir="$work/cache" --agent-udpv4-endpoint=127.0.0.1:1161 \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$work/agent.log" &
agent=$!
for _ in $(seq 50); do
  snmpget -v2c -c printer -r0 -t1 -On 127.0.0.1:1161 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && break
  sleep 0.2
done

# capture LABEL COMMAND...: the tool talks to the recorder, which relays to the agent.
capture() {
  local label=$1
  shift
  /usr/bin/python3 "$here/udp_recorder.py" 1162 1161 "$work/out/$label" >"$work/recorder.out" &
  local recorder=$!
  until grep -q ready "$work/recorder.out" 2>/dev/null; do sleep 0.05; done
  "$@" >"$work/out/$label.txt" 2>&1 || true
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  if [[ ! -e "$work/out/$label-1.response.bin" ]]; then
    echo "capture: no answer for $label" >&2
    exit 1
  fi
}

export MIBS=
tools=(-r0 -t2 -On -c printer 127.0.0.1:1162)
system=(1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.1.2.0 1.3.6.1.2.1.1.3.0 1.3.6.1.2.1.1.4.0 1.3.6.1.2.1.1.5.0
        1.3.6.1.2.1.1.6.0 1.3.6.1.2.1.1.7.0)
counters=(1.3.6.1.2.1.2.2.1.5.1 1.3.6.1.2.1.2.2.1.6.1 1.3.6.1.2.1.2.2.1.10.1 1.3.6.1.2.1.4.20.1.1.10.0.0.5
          1.3.6.1.2.1.31.1.1.1.6.1 1.3.6.1.4.1.271828.1.1.1.3.0)
capture v2c-get-system snmpget -v2c "${tools[@]}" "${system[@]}"
capture v2c-get-counters snmpget -v2c "${tools[@]}" "${counters[@]}"
capture v1-get-system snmpget -v1 "${tools[@]}" "${system[@]}"
capture v2c-get-missing snmpget -v2c "${tools[@]}" 1.3.6.1.2.1.1.99.0 1.3.6.1.2.1.1.1.1 1.3.6.1.2.1.1.5.0
capture v1-get-missing snmpget -v1 "${tools[@]}" 1.3.6.1.2.1.1.5.0 1.3.6.1.2.1.1.99.0
capture v2c-getnext snmpgetnext -v2c "${tools[@]}" 1.3.6.1.2.1.43 1.3.6.1.2.1.1.3.0
capture v1-getnext snmpgetnext -v1 "${tools[@]}" 1.3.6.1.2.1.43.11
capture v2c-bulk snmpbulkget -v2c -Cn1 -Cr6 "${tools[@]}" 1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.43
capture v2c-bulk-all snmpbulkget -v2c -Cn0 -Cr30 "${tools[@]}" 1.3.6.1
capture v2c-walk snmpwalk -v2c "${tools[@]}" 1.3.6.1.2.1.2
capture v1-walk snmpwalk -v1 "${tools[@]}" 1.3.6.1.4.1.271828

rm -f "$fixtures"/*.request.bin "$fixtures"/*.response.bin
cp "$work"/out/*.bin "$fixtures/"
ls "$fixtures"
