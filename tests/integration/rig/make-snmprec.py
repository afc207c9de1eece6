#!/usr/bin/python3
"""Writes the .snmprec data of one simulated printer: the system group, the first interface
(with its MAC address) and, when asked, a table of generated rows of mixed value types.
Records come out in OID order, as the simulator expects them."""

import argparse
import sys

TABLE_ROOT = (1, 3, 6, 1, 4, 1, 64999, 1, 1, 1)

# (snmprec type, value maker) per table column; row numbers start at 1.
COLUMNS = [
    ('2', lambda r: str((r * 7919) % 200001 - 100000)),            # Integer32, negative too
    ('4', lambda r: 'row %d text' % r),                             # OCTET STRING, printable
    ('4x', lambda r: ''.join('%02x' % ((r * k) & 0xFF) for k in range(r % 17))),  # binary, may be empty
    ('6', lambda r: '1.3.6.1.4.1.64999.2.%d.%d' % (r % 5, r)),      # OBJECT IDENTIFIER
    ('64', lambda r: '10.%d.%d.%d' % (r >> 16 & 255, r >> 8 & 255, r & 255)),  # IpAddress
    ('65', lambda r: str((r * 2654435761) & 0xFFFFFFFF)),           # Counter32
    ('66', lambda r: str(r * 1000)),                                # Gauge32
    ('67', lambda r: str(r * 360000)),                              # TimeTicks
    ('70', lambda r: str((r * 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF)),  # Counter64
    ('68x', lambda r: '%02x' % (r & 0xFF)),                         # Opaque
]


def oid_text(arcs):
    return '.'.join(str(a) for a in arcs)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--name', default='tev-printer-1')
    parser.add_argument('--descr', default='TEV Test Plotter 44 PLOT')
    parser.add_argument('--location', default='Test bench 1')
    parser.add_argument('--mac', default='02:77:00:00:00:0b')
    parser.add_argument('--objects', type=int, default=0,
                        help='number of generated table objects (rows x %d columns)' % len(COLUMNS))
    parser.add_argument('--output', default='-')
    args = parser.parse_args()

    mac = args.mac.replace(':', '').replace('-', '').lower()
    records = [
        ((1, 3, 6, 1, 2, 1, 1, 1, 0), '4', args.descr),
        ((1, 3, 6, 1, 2, 1, 1, 2, 0), '6', '1.3.6.1.4.1.64999.100.1'),
        ((1, 3, 6, 1, 2, 1, 1, 3, 0), '67', '8640123'),
        ((1, 3, 6, 1, 2, 1, 1, 4, 0), '4', 'test@example.invalid'),
        ((1, 3, 6, 1, 2, 1, 1, 5, 0), '4', args.name),
        ((1, 3, 6, 1, 2, 1, 1, 6, 0), '4', args.location),
        ((1, 3, 6, 1, 2, 1, 1, 7, 0), '2', '72'),
        ((1, 3, 6, 1, 2, 1, 2, 1, 0), '2', '1'),
        ((1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 1), '2', '1'),
        ((1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 1), '4', 'eth0'),
        ((1, 3, 6, 1, 2, 1, 2, 2, 1, 3, 1), '2', '6'),
        ((1, 3, 6, 1, 2, 1, 2, 2, 1, 4, 1), '2', '1500'),
        ((1, 3, 6, 1, 2, 1, 2, 2, 1, 5, 1), '66', '1000000000'),
        ((1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1), '4x', mac),
    ]
    if args.objects:
        rows = (args.objects + len(COLUMNS) - 1) // len(COLUMNS)
        count = 0
        for column, (kind, make) in enumerate(COLUMNS, start=1):
            for row in range(1, rows + 1):
                if count == args.objects:
                    break
                records.append((TABLE_ROOT + (column, row), kind, make(row)))
                count += 1
        # One object after the table, so that a walk of the table ends by leaving it.
        records.append(((1, 3, 6, 1, 4, 1, 64999, 2, 1, 0), '4', 'after the table'))
    records.sort(key=lambda record: record[0])

    out = sys.stdout if args.output == '-' else open(args.output, 'w')
    for arcs, kind, value in records:
        out.write('%s|%s|%s\n' % (oid_text(arcs), kind, value))
    if out is not sys.stdout:
        out.close()


if __name__ == '__main__':
    main()
