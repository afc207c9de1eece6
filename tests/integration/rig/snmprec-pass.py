#!/usr/bin/python3
"""Serves the records of a .snmprec file below one subtree to net-snmp's snmpd through its
pass_persist protocol, so that snmpd (with whatever SNMP versions its configuration allows)
answers a simulated printer's tables:

    pass_persist .1.3.6.1.4.1.271828 snmprec-pass.py FILE .1.3.6.1.4.1.271828

snmpd writes "PING", "get" or "getnext" followed by an OID (and "set" with a value, refused);
the answer is the OID, its type and its value, or NONE."""

import bisect
import sys

TYPES = {
    '2': 'integer', '4': 'string', '4x': 'octet', '6': 'objectid', '64': 'ipaddress',
    '65': 'counter', '66': 'gauge', '67': 'timeticks', '70': 'counter64',
}


def parse_oid(text):
    return tuple(int(part) for part in text.strip('.').split('.') if part)


def load(path, root):
    records = {}
    with open(path, encoding='utf-8') as data:
        for line in data:
            line = line.rstrip('\n')
            if not line:
                continue
            oid, kind, value = line.split('|', 2)
            arcs = parse_oid(oid)
            if arcs[:len(root)] != root or kind not in TYPES:
                continue
            if kind == '4' and not value.isascii():
                kind, value = '4x', value.encode('utf-8').hex()
            if kind == '4x':
                # snmpd reads octets as hexadecimal pairs.
                value = ' '.join(value[i:i + 2] for i in range(0, len(value), 2))
            records[arcs] = (TYPES[kind], value)
    keys = sorted(records)
    return keys, records


def answer(arcs, records):
    kind, value = records[arcs]
    return '.%s\n%s\n%s\n' % ('.'.join(str(a) for a in arcs), kind, value)


def main():
    path, root = sys.argv[1], parse_oid(sys.argv[2])
    keys, records = load(path, root)
    out = sys.stdout
    while True:
        command = sys.stdin.readline()
        if not command:
            return
        command = command.strip()
        if command == 'PING':
            out.write('PONG\n')
        elif command in ('get', 'getnext'):
            arcs = parse_oid(sys.stdin.readline().strip())
            if command == 'get':
                out.write(answer(arcs, records) if arcs in records else 'NONE\n')
            else:
                at = bisect.bisect_right(keys, arcs)
                out.write(answer(keys[at], records) if at < len(keys) else 'NONE\n')
        elif command == 'set':
            sys.stdin.readline()
            sys.stdin.readline()
            out.write('not-writable\n')
        else:
            out.write('NONE\n')
        out.flush()


if __name__ == '__main__':
    main()
