#!/usr/bin/env bash
# The network test rig: simulated printers, each in a network namespace of its own, joined to
# the test's own namespace by veth pairs on one bridge, "the test network" 10.77.0.0/24 and
# fd00:77::/64. The tested side's adapter is the bridge "tevbr0" (10.77.0.1, fd00:77::1).
#
# It works only inside a network namespace that a test command made (scripts/test runs ctest
# in `unshare --net --mount`): it refuses a namespace that none of its ancestor processes is
# outside of, and any namespace with a default route, so nothing it starts can reach a real
# network.
#
# Usage: rig.sh COMMAND [ARGS]
#   check                    exit 0 when the rig may run here, 77 (skip) otherwise
#   up                       the standard rig: the test network, printer "p1" (snmpsim with
#                            the system group, ifPhysAddress.1 and a 10,000-object table) and
#                            printer "tp", a printer of the family (snmpsim serving the data of
#                            make-tev-printer.py: every table the library reads, accounting
#                            names with salts and tokens; the names and passwords are in
#                            TEV_RIG_TEV_ACCOUNTS of rig.env; under the community "passwords"
#                            the same printer asks for department passwords too)
#   down                     ends every process of the rig, removes its namespaces and links
#   net-up                   the test network alone (idempotent)
#   host-up NAME [NUM]       namespace "tev-NAME" on the test network with 10.77.0.NUM and
#                            fd00:77::NUM (a free NUM from 100 up when none is given)
#   host-number NAME         prints the NUM of host NAME
#   host-up6 NAME [NUM]      like host-up, but the host has IPv6 addresses only (fd00:77::NUM and
#                            its link-local one): no IPv4 address at all
#   host-alias NAME          gives host NAME one more address pair (a free NUM); prints NUM
#   host-down NAME           ends the processes of host NAME and removes it
#   snmpsim-up NAME DATADIR  snmpsimd in host NAME on port 161 (IPv4 and IPv6) serving the
#                            .snmprec files of DATADIR (file name = community); returns once
#                            it answers
#   snmpsim-any NAME DATADIR like snmpsim-up, but listening on the wildcard addresses (0.0.0.0 and
#                            [::], only [::] on an IPv6-only host), so that it also answers
#                            broadcasts to 10.77.0.255 and the all-nodes group ff02::1, as a
#                            printer does
#   snmpd-up NAME SNMPREC [v1|v2c|any] [v4|v6|both]
#                            net-snmp's snmpd in host NAME on the wildcard addresses of port 161,
#                            serving the system group and ifPhysAddress.1 of SNMPREC (file name =
#                            community), and its Printer MIB and private family records through
#                            snmprec-pass.py, to requests of the given SNMP versions only (default
#                            any); other versions and communities get no answer. Note: this
#                            snmpd answers IPv4 broadcasts with the broadcast address as source,
#                            which the kernel refuses, so over IPv4 it answers unicast requests
#                            only; over IPv6 it also answers the all-nodes group. Returns once it
#                            listens.
# Environment: TEV_RIG_STATE (required): directory for data, process ids and logs.
#              TEV_RIG_LINK=tap: join hosts by pairs of TAP devices with a frame-copying
#              process between them (tap-cable.py) instead of veth pairs; chosen by itself
#              when the kernel has no veth.
set -euo pipefail

RIG_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATE=${TEV_RIG_STATE:-}
PYTHON=/usr/bin/python3
BRIDGE=tevbr0
NET4=10.77.0
NET6=fd00:77:
READY_SECONDS=${TEV_RIG_READY_SECONDS:-120}
# Subtrees of an .snmprec file that snmpd-up serves besides the system group: the Printer MIB
# and the printer family's private arc.
PASS_SUBTREES="1.3.6.1.2.1.43 1.3.6.1.4.1.271828"

die() { echo "rig: $*" >&2; exit 1; }

check() {
    if [[ $(id -u) != 0 ]]; then
        echo "rig: needs root (inside the test command's namespaces)" >&2
        return 77
    fi
    # The namespace must have been made below us: some ancestor process lives outside it.
    local own pid ancestor_ns made_below=0
    own=$(readlink /proc/self/ns/net)
    pid=$$
    while ((pid > 1)); do
        pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null || echo 1)
        ancestor_ns=$(readlink "/proc/$pid/ns/net" 2>/dev/null || true)
        if [[ -n $ancestor_ns && $ancestor_ns != "$own" ]]; then
            made_below=1
            break
        fi
    done
    if ((!made_below)); then
        echo "rig: refusing to run in the machine's own network namespace" >&2
        return 77
    fi
    if [[ -n $(ip -4 route show default 2>/dev/null) || -n $(ip -6 route show default 2>/dev/null) ]]; then
        echo "rig: refusing to run in a namespace with a default route" >&2
        return 77
    fi
    return 0
}

link_kind() {
    if [[ -n ${TEV_RIG_LINK:-} ]]; then
        echo "$TEV_RIG_LINK"
    elif [[ -f $STATE/link ]]; then
        cat "$STATE/link"
    elif ip link add tevprobe0 type veth peer name tevprobe1 2>/dev/null; then
        ip link del tevprobe0
        echo veth
    else
        echo tap
    fi
}

# No duplicate address detection, so that addresses are usable at once.
no_dad() {
    sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 >/dev/null 2>&1 || true
}

net_up() {
    check || exit $?
    mkdir -p "$STATE/hosts" "$STATE/names" "$STATE/pids"
    chmod 755 "$STATE"
    exec 9>"$STATE/lock"
    flock 9
    ip link set lo up
    if ! ip link show "$BRIDGE" >/dev/null 2>&1; then
        # A new test network: whatever the state says about hosts is left from a run whose
        # namespaces are gone. Its processes may live on there; end those that are still ours.
        local file pid stale=()
        for file in "$STATE"/pids/*; do
            [[ -f $file ]] || continue
            pid=$(cat "$file")
            if [[ $pid =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$STATE/"; then
                stale+=("$pid")
            fi
        done
        end_processes "${stale[@]}"
        rm -rf "$STATE/hosts" "$STATE/names" "$STATE/pids" "$STATE"/aliases-* "$STATE/link"
        mkdir -p "$STATE/hosts" "$STATE/names" "$STATE/pids"
        local kind
        kind=$(link_kind)
        echo "$kind" >"$STATE/link"
        no_dad
        [[ $kind == veth || $kind == tap ]] || die "unknown link kind $kind"
        ip link add "$BRIDGE" type bridge
        ip link set "$BRIDGE" type bridge stp_state 0 forward_delay 0
        ip link set "$BRIDGE" address 02:77:00:00:00:01
        ip addr add "$NET4.1/24" dev "$BRIDGE"
        ip addr add "${NET6}:1/64" dev "$BRIDGE" nodad
        ip link set "$BRIDGE" up
    fi
    exec 9>&-
}

host_number() {
    local name=$1
    [[ -f $STATE/names/$name ]] || die "no host $name"
    cat "$STATE/names/$name"
}

host_up() {
    local name=$1 num=${2:-} ipv4=${HOST_IPV4:-1}
    [[ $name =~ ^[a-z0-9]{1,8}$ ]] || die "host names are 1 to 8 lower-case letters or digits"
    net_up
    if [[ -n $num ]]; then
        [[ $num =~ ^[0-9]+$ && $num -ge 2 && $num -le 254 ]] || die "host number out of range"
        mkdir "$STATE/hosts/$num" 2>/dev/null || die "host number $num is taken"
    else
        for ((num = 100; num <= 254; ++num)); do
            mkdir "$STATE/hosts/$num" 2>/dev/null && break
        done
        ((num <= 254)) || die "no free host number"
    fi
    echo "$name" >"$STATE/hosts/$num/name"
    echo "$num" >"$STATE/names/$name"
    ((ipv4)) || touch "$STATE/hosts/$num/ipv6-only"

    local ns=tev-$name mac
    mac=$(printf '02:77:00:00:00:%02x' "$num")
    ip netns add "$ns"
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 >/dev/null 2>&1 || true
    case $(cat "$STATE/link") in
        veth)
            ip link add "tv$num" type veth peer name "tvp$num" netns "$ns"
            ;;
        tap)
            local ready=$STATE/hosts/$num/cable.ready deadline=$((SECONDS + 30))
            "$PYTHON" "$RIG_DIR/tap-cable.py" "tv$num" "tvp$num" "$ready" \
                </dev/null >"$STATE/hosts/$num/cable.log" 2>&1 &
            echo $! >"$STATE/pids/$name.cable"
            until [[ -f $ready ]]; do
                ((SECONDS < deadline)) && kill -0 "$!" 2>/dev/null || die "TAP cable of $name did not start"
                sleep 0.05
            done
            ip link set "tvp$num" netns "$ns"
            ;;
    esac
    # The bridge port is no adapter of the tested side: no address of its own, not even a
    # link-local one.
    sysctl -qw "net.ipv6.conf.tv$num.disable_ipv6=1" >/dev/null 2>&1 || true
    ip link set "tv$num" master "$BRIDGE"
    ip link set "tv$num" up
    ip -n "$ns" link set lo up
    ip -n "$ns" link set "tvp$num" name eth0
    ip -n "$ns" link set eth0 address "$mac"
    if ((ipv4)); then
        ip -n "$ns" addr add "$NET4.$num/24" dev eth0
    fi
    ip -n "$ns" addr add "${NET6}:$num/64" dev eth0 nodad
    ip -n "$ns" link set eth0 up
}

ipv6_only() {
    [[ -f $STATE/hosts/$(host_number "$1")/ipv6-only ]]
}

# The value of one OID in a .snmprec file (empty when absent).
snmprec_value() {
    local file=$1 oid=$2
    awk -F'|' -v oid="$oid" '$1 == oid { sub(/^[^|]*\|[^|]*\|/, ""); print; exit }' "$file"
}

host_alias() {
    local name=$1 num
    host_number "$name" >/dev/null
    for ((num = 100; num <= 254; ++num)); do
        mkdir "$STATE/hosts/$num" 2>/dev/null && break
    done
    ((num <= 254)) || die "no free host number"
    echo "$name" >"$STATE/hosts/$num/name"
    echo "$num" >>"$STATE/aliases-$name"
    ipv6_only "$name" || ip -n "tev-$name" addr add "$NET4.$num/24" dev eth0
    ip -n "tev-$name" addr add "${NET6}:$num/64" dev eth0 nodad
    echo "$num"
}

# Ends the given processes: politely, then (after a bounded wait) for certain.
end_processes() {
    local pids=("$@") pid tries
    ((${#pids[@]})) || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for ((tries = 0; tries < 50; ++tries)); do
        local alive=0
        for pid in "${pids[@]}"; do
            kill -0 "$pid" 2>/dev/null && alive=1
        done
        ((alive)) || return 0
        sleep 0.1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
}

host_down() {
    local name=$1 ns=tev-$1 num pids=()
    if ip netns list | grep -qw "$ns"; then
        mapfile -t pids < <(ip netns pids "$ns" 2>/dev/null)
    fi
    # Processes the rig started for the host outside its namespace (TAP cables).
    local file
    for file in "$STATE/pids/$name".*; do
        [[ -f $file ]] && pids+=("$(cat "$file")")
    done
    end_processes "${pids[@]}"
    ip netns del "$ns" 2>/dev/null || true
    if [[ -f $STATE/names/$name ]]; then
        num=$(cat "$STATE/names/$name")
        ip link del "tv$num" 2>/dev/null || true
        local alias
        for alias in $(cat "$STATE/aliases-$name" 2>/dev/null); do
            rm -rf "$STATE/hosts/$alias"
        done
        rm -rf "$STATE/hosts/$num" "$STATE/names/$name" "$STATE/aliases-$name" "$STATE/pids/$name".*
    fi
}

snmpsim_up() {
    local name=$1 data=$2 wildcard=${3:-0} num work ns=tev-$1
    num=$(host_number "$name")
    [[ -d $data ]] || die "no data directory $data"
    work=$STATE/snmpsim-$name
    rm -rf "$work"
    mkdir -p "$work/data" "$work/cache"
    cp "$data"/*.snmprec "$work/data/"
    chmod -R a+rX "$work"
    chown nobody:nogroup "$work/cache"
    local endpoints=(--agent-udpv4-endpoint="$NET4.$num:161" --agent-udpv6-endpoint="[${NET6}:$num]:161")
    local probe=$NET4.$num
    if ((wildcard)); then
        # Separate IPv4 and IPv6 sockets on the wildcard addresses.
        ip netns exec "$ns" sysctl -qw net.ipv6.bindv6only=1
        endpoints=(--agent-udpv4-endpoint="0.0.0.0:161" --agent-udpv6-endpoint="[::]:161")
    fi
    if ipv6_only "$name"; then
        endpoints=("${endpoints[1]}")
        probe="udp6:[${NET6}:$num]"
    fi
    ip netns exec "$ns" /usr/bin/snmpsimd --data-dir="$work/data" --cache-dir="$work/cache" \
        "${endpoints[@]}" \
        --process-user=nobody --process-group=nogroup --logging-method=stderr \
        </dev/null >"$work/log" 2>&1 &
    local pid=$!
    echo "$pid" >"$STATE/pids/$name.snmpsim"
    local community deadline=$((SECONDS + READY_SECONDS))
    community=$(basename "$(ls "$work/data"/*.snmprec | head -n1)" .snmprec)
    until ip netns exec "$ns" snmpget -v2c -c "$community" -r 0 -t 1 "$probe" 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            cat "$work/log" >&2
            die "snmpsimd of $name ended"
        fi
        if ((SECONDS > deadline)); then
            end_processes "$pid"
            die "snmpsimd of $name did not answer within $READY_SECONDS s"
        fi
        sleep 0.2
    done
}

snmpd_up() {
    local name=$1 record=$2 versions=${3:-any} families=${4:-both} num work ns=tev-$1
    num=$(host_number "$name")
    [[ -f $record && $record == *.snmprec ]] || die "no .snmprec file $record"
    [[ $versions =~ ^(v1|v2c|any)$ ]] || die "versions are v1, v2c or any"
    [[ $families =~ ^(v4|v6|both)$ ]] || die "address families are v4, v6 or both"
    ipv6_only "$name" && families=v6
    work=$STATE/snmpd-$name
    rm -rf "$work"
    mkdir -p "$work/persist"
    local community descr sysname location mac pairs
    community=$(basename "$record" .snmprec)
    [[ $community =~ ^[A-Za-z0-9_.-]+$ ]] || die "community '$community' is not a plain word"
    descr=$(snmprec_value "$record" 1.3.6.1.2.1.1.1.0)
    sysname=$(snmprec_value "$record" 1.3.6.1.2.1.1.5.0)
    location=$(snmprec_value "$record" 1.3.6.1.2.1.1.6.0)
    mac=$(snmprec_value "$record" 1.3.6.1.2.1.2.2.1.6.1)
    # ifPhysAddress.1 of the host would be its loopback; a pass script answers the file's MAC.
    pairs=$(echo "$mac" | sed 's/../& /g; s/ $//')
    cat >"$work/mac-pass.sh" <<PASS
#!/bin/sh
# snmpd pass protocol: -g OID answers that object, -n OID the one after it.
oid=.1.3.6.1.2.1.2.2.1.6.1
case "\$1 \$2" in
    "-g \$oid" | "-n .1.3.6.1.2.1.2.2.1.6" | "-n .1.3.6.1.2.1.2.2.1.6.0") ;;
    *) exit 0 ;;
esac
printf '%s\noctet\n%s\n' "\$oid" "$pairs"
PASS
    chmod 755 "$work/mac-pass.sh"
    local addresses=udp:161,udp6:161 models=(v1 v2c)
    [[ $families == v4 ]] && addresses=udp:161
    [[ $families == v6 ]] && addresses=udp6:161
    [[ $versions == v1 ]] && models=(v1)
    [[ $versions == v2c ]] && models=(v2c)
    {
        echo "agentaddress $addresses"
        echo "com2sec reader default $community"
        echo "com2sec6 reader default $community"
        for model in "${models[@]}"; do
            echo "group readers $model reader"
        done
        echo "view everything included .1"
        echo "access readers \"\" any noauth exact everything none none"
        [[ -n $descr ]] && echo "sysdescr $descr"
        [[ -n $sysname ]] && echo "sysname $sysname"
        [[ -n $location ]] && echo "syslocation $location"
        [[ -n $mac ]] && echo "pass .1.3.6.1.2.1.2.2.1.6 $work/mac-pass.sh"
        # The printer's own tables, when the file has them.
        local subtree
        for subtree in $PASS_SUBTREES; do
            if grep -q "^$subtree\." "$record"; then
                echo "pass_persist .$subtree $PYTHON $RIG_DIR/snmprec-pass.py $record .$subtree"
            fi
        done
    } >"$work/snmpd.conf"
    # Separate IPv4 and IPv6 sockets; the host's interfaces table stays out of the answers.
    ip netns exec "$ns" sysctl -qw net.ipv6.bindv6only=1
    SNMP_PERSISTENT_DIR=$work/persist ip netns exec "$ns" /usr/sbin/snmpd -f -C -c "$work/snmpd.conf" \
        -Lf "$work/log" -I -ifTable,ifXTable,interfaces </dev/null >"$work/output" 2>&1 &
    local pid=$!
    echo "$pid" >"$STATE/pids/$name.snmpd"
    local deadline=$((SECONDS + READY_SECONDS))
    until ip netns exec "$ns" ss -Hlun 'sport = :161' | grep -q .; do
        if ! kill -0 "$pid" 2>/dev/null; then
            cat "$work/log" "$work/output" >&2
            die "snmpd of $name ended"
        fi
        if ((SECONDS > deadline)); then
            end_processes "$pid"
            die "snmpd of $name did not listen within $READY_SECONDS s"
        fi
        sleep 0.05
    done
}

standard_up() {
    net_up
    local data=$STATE/data-p1
    mkdir -p "$data"
    "$PYTHON" "$RIG_DIR/make-snmprec.py" --name tev-printer-1 --descr "TEV Test Plotter 44 PLOT" \
        --location "Test bench 1" --mac 02:77:00:00:00:0b --objects 10000 --output "$data/public.snmprec"
    host_up p1 11
    snmpsim_up p1 "$data"
    local family=$STATE/data-tp
    mkdir -p "$family"
    "$PYTHON" "$RIG_DIR/make-tev-printer.py" --output "$family/public.snmprec" --accounts "$family/accounts.txt"
    "$PYTHON" "$RIG_DIR/make-tev-printer.py" --department-access 4 --output "$family/passwords.snmprec"
    host_up tp 12 >/dev/null
    snmpsim_up tp "$family"
    cat >"$STATE/rig.env" <<ENV
TEV_RIG_TESTED_IPV4=$NET4.1
TEV_RIG_TESTED_IPV6=${NET6}:1
TEV_RIG_P1_IPV4=$NET4.11
TEV_RIG_P1_IPV6=${NET6}:11
TEV_RIG_P1_MAC=02:77:00:00:00:0b
TEV_RIG_P1_COMMUNITY=public
TEV_RIG_TABLE_ROOT=1.3.6.1.4.1.64999.1
TEV_RIG_TABLE_OBJECTS=10000
TEV_RIG_TEV_IPV4=$NET4.12
TEV_RIG_TEV_IPV6=${NET6}:12
TEV_RIG_TEV_SNMPREC=$family/public.snmprec
TEV_RIG_TEV_ACCOUNTS=$family/accounts.txt
TEV_RIG_TEV_PASSWORDS_COMMUNITY=passwords
TEV_RIG_TEV_PASSWORDS_SNMPREC=$family/passwords.snmprec
ENV
}

rig_down() {
    [[ -d $STATE ]] || return 0
    local name
    for name in $(ls "$STATE/names" 2>/dev/null); do
        host_down "$name"
    done
    # Hosts whose records were lost still carry the rig's prefix.
    for name in $(ip netns list 2>/dev/null | awk '{print $1}' | sed -n 's/^tev-//p'); do
        host_down "$name"
    done
    ip link del "$BRIDGE" 2>/dev/null || true
    rm -rf "$STATE"
}

command=${1:-}
shift || true
if [[ $command != check && -z $STATE ]]; then
    die "TEV_RIG_STATE must name the rig state directory"
fi
case $command in
    check) check ;;
    up) standard_up ;;
    down) check || exit $?; rig_down ;;
    net-up) net_up ;;
    host-up) (($# >= 1)) || die "host-up NAME [NUM]"; check || exit $?; net_up; host_up "$@" ;;
    host-up6) (($# >= 1)) || die "host-up6 NAME [NUM]"; check || exit $?; net_up; HOST_IPV4=0 host_up "$@" ;;
    host-number) (($# == 1)) || die "host-number NAME"; host_number "$1" ;;
    host-alias) (($# == 1)) || die "host-alias NAME"; check || exit $?; host_alias "$1" ;;
    host-down) (($# == 1)) || die "host-down NAME"; check || exit $?; host_down "$1" ;;
    snmpsim-up) (($# == 2)) || die "snmpsim-up NAME DATADIR"; check || exit $?; snmpsim_up "$@" ;;
    snmpsim-any) (($# == 2)) || die "snmpsim-any NAME DATADIR"; check || exit $?; snmpsim_up "$1" "$2" 1 ;;
    snmpd-up) (($# >= 2 && $# <= 4)) || die "snmpd-up NAME SNMPREC [v1|v2c|any] [v4|v6|both]"; check || exit $?; snmpd_up "$@" ;;
    *) die "unknown command '${command}' (see the head of this script)" ;;
esac
