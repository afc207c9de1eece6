#!/usr/bin/python3
"""Writes the .snmprec data of a simulated printer of the family: the system group, the first
interface, the two Printer MIB tables the library reads (marker supplies and inputs, with the
host resource index 1) and the process colorants, every private table and scalar of the
family's arc 1.3.6.1.4.1.271828.1.1.1, and accounting users, projects and departments whose
salts and tokens are made here with the credential proof:

    proof = SHA-512(session salt || SHA-512(authentication salt || UTF-16LE password))

so that a right password validates and a wrong one does not. The token of a name is the proof
of its password with its client salt. Salts are derived from fixed seeds, so the data is the
same on every run.

The data holds the cases the tests need: the media table has rows 1, 2 and 4 (a gap), one
media id of ten bytes, a non-ASCII medium name; a quality preset with shifts above 127; an
input measured in micrometres and one in ten-thousandths of an inch; a user whose client salt
is 63 bytes and one whose token is 32 bytes.

--accounts FILE writes one tab-separated line per accounting name: kind (user, project,
department), index, name, password (UTF-8). Users and projects are asked for passwords,
departments by drop-down unless --department-access says otherwise. --rows N adds N
generated rows to every table (for benchmarks). Records come out in OID order, as the simulator expects them."""

import argparse
import hashlib
import sys

PRIVATE = '1.3.6.1.4.1.271828.1.1.1'
SUPPLIES = '1.3.6.1.2.1.43.11.1.1'
INPUTS = '1.3.6.1.2.1.43.8.2.1'
PROCESS_COLORANTS = '1.3.6.1.2.1.43.10.2.1.6.1.1'

SESSION_SALT = hashlib.sha512(b'tev rig session salt').digest()

# kind, index, name, password, mono allowed, color allowed
USERS = [
    (1, 'alice', 'Secret-1', 1, 1),
    (2, 'bob', 'hunter2', 1, 0),
    (3, 'J\u00fcrgen', 'Gr\u00fc\u00dfe!', 1, 1),
    (4, 'nopass', '', 0, 1),
    (5, 'shortsalt', 'pw-short-salt', 1, 1),   # client salt of 63 bytes
    (6, 'shorttoken', 'pw-short-token', 1, 1), # token of 32 bytes
]
PROJECTS = [(1, 'Bridge', 'b-pass'), (2, 'Tunnel', 'tunnel.2024'), (3, 'Road works', 'road')]
DEPARTMENTS = [(1, 'Design', 'design-pw'), (2, 'Survey', 's\u00fcrvey')]


def proof(password, session_salt, auth_salt):
    inner = hashlib.sha512(auth_salt + password.encode('utf-16-le')).digest()
    return hashlib.sha512(session_salt + inner).digest()


def salt(seed):
    return hashlib.sha512(seed.encode('utf-8')).digest()


def credentials(kind, index, password, client_salt_size=64, token_size=64):
    """Token, client salt and server salt of a name; a shortened salt or token is cut from
    the right one, so only its length is wrong."""
    client = salt('%s %d client' % (kind, index))
    server = salt('%s %d server' % (kind, index))
    token = proof(password, SESSION_SALT, client)
    return token[:token_size], client[:client_salt_size], server


def text_record(oid, text):
    """An OCTET STRING; non-ASCII text goes as hexadecimal UTF-8 so no reader guesses a charset."""
    if all(ord(c) < 128 for c in text) and '|' not in text and '\n' not in text:
        return (oid, '4', text)
    return (oid, '4x', text.encode('utf-8').hex())


def bytes_record(oid, data):
    return (oid, '4x', data.hex())


def oid_key(oid):
    return tuple(int(part) for part in oid.split('.'))


class Table:
    """Rows of one table: columns by suffix, values as (type, value) or a text."""

    def __init__(self, base, records):
        self.base = base
        self.records = records

    def row(self, index_suffix, columns):
        for column, value in columns:
            oid = '%s%s%s' % (self.base, column, index_suffix)
            if isinstance(value, str):
                self.records.append(text_record(oid, value))
            elif isinstance(value, bytes):
                self.records.append(bytes_record(oid, value))
            else:
                kind, number = value
                self.records.append((oid, kind, str(number)))


def gauge(n):
    return ('66', n)


def integer(n):
    return ('2', n)


def build(args):
    records = []
    mac = args.mac.replace(':', '').replace('-', '').lower()
    records += [
        text_record('1.3.6.1.2.1.1.1.0', args.descr),
        ('1.3.6.1.2.1.1.2.0', '6', '1.3.6.1.4.1.271828.1'),
        ('1.3.6.1.2.1.1.3.0', '67', '8640123'),
        text_record('1.3.6.1.2.1.1.4.0', 'service@example.invalid'),
        text_record('1.3.6.1.2.1.1.5.0', args.name),
        text_record('1.3.6.1.2.1.1.6.0', args.location),
        ('1.3.6.1.2.1.1.7.0', '2', '72'),
        ('1.3.6.1.2.1.2.1.0', '2', '1'),
        ('1.3.6.1.2.1.2.2.1.1.1', '2', '1'),
        text_record('1.3.6.1.2.1.2.2.1.2.1', 'eth0'),
        ('1.3.6.1.2.1.2.2.1.6.1', '4x', mac),
        (PROCESS_COLORANTS, '2', '4'),
    ]
    extra = args.rows

    # Marker supplies: description, max capacity, level (host resource index 1).
    supplies = Table(SUPPLIES, records)
    colorants = [('Black ink', 100, 80), ('Cyan ink', 100, 55), ('Magenta ink', 100, 40), ('Yellow ink', 100, 95)]
    colorants += [('Supply %d' % (i + 5), 1000, i % 1000) for i in range(extra)]
    for i, (name, capacity, level) in enumerate(colorants, start=1):
        supplies.row('.%d' % i, [('.6.1', name), ('.8.1', integer(capacity)), ('.9.1', integer(level))])

    # Inputs: index, type, units, cross-feed, max capacity, level, status, media name, name.
    inputs = Table(INPUTS, records)
    input_rows = [(6, 3, 360000, 5000, 3750, 0, 'Bond', 'Roll 1'),           # 36 inches
                  (6, 4, 841000, 5000, 0, 0, 'Photo gloss', 'Roll 2'),        # 841 mm
                  (5, 3, 85000, 0, 0, 4, '', 'Manual feed')]                  # 8.5 inches
    input_rows += [(6, 4, 914400, 100, i % 100, 0, 'Media %d' % i, 'Roll %d' % (i + 3)) for i in range(extra)]
    for i, (kind, units, width, capacity, level, status, media, name) in enumerate(input_rows, start=1):
        inputs.row('.%d' % i, [('.1.1', integer(i)), ('.2.1', integer(kind)), ('.3.1', integer(units)),
                               ('.5.1', integer(width)), ('.9.1', integer(capacity)), ('.10.1', integer(level)),
                               ('.11.1', integer(status)), ('.12.1', media), ('.13.1', name)])

    def simple_table(arc, names):
        table = Table('%s.%s' % (PRIVATE, arc), records)
        for i, name in enumerate(names, start=1):
            table.row('.%d' % i, [('.1', gauge(i)), ('.2', integer(100 + i)), ('.3', name)])

    simple_table('1.1.1', ['No Stamp', 'Draft', 'Confidential'] + ['Stamp %d' % i for i in range(extra)])
    simple_table('6.1.1', ['No Folder', 'Fold A4', 'Fold A3'] + ['Folder %d' % i for i in range(extra)])
    simple_table('10.1.1', ['Default', 'PS Photo'] + ['PS preset %d' % i for i in range(extra)])

    # Media: rows 1, 2 and 4 (row 3 missing ends the table at row 2); the id of row 2 has ten
    # bytes, of which the first eight count.
    media = Table(PRIVATE + '.2.1.1', records)
    media_rows = [(1, bytes([1, 2, 0, 0, 0, 0, 0, 0]), 'Bond', 1),
                  (2, bytes([0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x02]), 'Papier glac\u00e9', 7),
                  (4, bytes([4]), 'Behind the gap', 2)]
    if extra:
        media_rows = [(i, (i * 1000003).to_bytes(8, 'little'), 'Medium %d' % i, i % 9) for i in range(1, extra + 4)]
    for i, media_id, name, kind in media_rows:
        media.row('.%d' % i, [('.1', gauge(i)), ('.2', media_id), ('.3', name), ('.4', gauge(kind))])

    # Quality presets: columns 1-3, gray shifts 10/11, colour shifts 20-23 (stored 0..255).
    presets = Table(PRIVATE + '.5.1.1', records)
    preset_rows = [('CAD', (0, 0, 0, 0, 0, 0)), ('Photo', (250, 5, 130, 127, 250, 1)), ('Poster', (3, 253, 0, 128, 12, 200))]
    preset_rows += [('Preset %d' % i, (i % 256, 0, 0, 0, 0, 0)) for i in range(extra)]
    for i, (name, (gray_b, gray_c, color_b, color_c, green_red, blue_yellow)) in enumerate(preset_rows, start=1):
        presets.row('.%d' % i, [('.1', gauge(i)), ('.2', integer(200 + i)), ('.3', name),
                                ('.10', integer(gray_b)), ('.11', integer(gray_c)), ('.20', integer(color_b)),
                                ('.21', integer(color_c)), ('.22', integer(green_red)), ('.23', integer(blue_yellow))])

    # Configuration: rows 5, 6 and 7 are the switches the printer data reads as scalars.
    config = Table(PRIVATE + '.7.1.1', records)
    config_rows = [('Model', 'TEV 4400'), ('Firmware', '3.2.1'), ('Language', 'en'), ('Units', 'metric'),
                   ('ClearAccountingInfoAfterPrint', 'True'), ('SecurePrintRequired', 'true'),
                   ('RawPortVersion', '2.1')]
    config_rows += [('Setting %d' % i, str(i)) for i in range(extra)]
    for i, (name, value) in enumerate(config_rows, start=1):
        config.row('.%d' % i, [('.1', gauge(i)), ('.2', name), ('.3', value)])

    pages = Table(PRIVATE + '.8.1.1', records)
    page_rows = [('A4', 1, 2100, 2970), ('A0', 1, 8410, 11890), ('Arch E', 2, 3600, 4800)]
    page_rows += [('Size %d' % i, 1, 1000 + i, 2000 + i) for i in range(extra)]
    for i, (name, unit, short, long) in enumerate(page_rows, start=1):
        pages.row('.%d' % i, [('.1', gauge(i)), ('.2', name), ('.3', integer(unit)), ('.4', gauge(short)),
                              ('.5', gauge(long))])

    trays = Table(PRIVATE + '.11.1.1', records)
    for i, value in enumerate([1, 3, 7] + [i for i in range(extra)], start=1):
        trays.row('.%d' % i, [('.1', gauge(i)), ('.2', integer(value))])

    counters = Table(PRIVATE + '.4.4.1', records)
    counter_rows = [('Printed area', '1234.5', 'm2'), ('Ink used', '0.75', 'l')]
    counter_rows += [('Counter %d' % i, str(i), 'n') for i in range(extra)]
    for i, (name, value, unit) in enumerate(counter_rows, start=1):
        counters.row('.%d' % i, [('.1', gauge(i)), ('.2', name), ('.3', value), ('.4', unit)])

    flags = Table(PRIVATE + '.3.5.1.1', records)
    for i, (name, value) in enumerate([('UserRequired', 'yes'), ('ProjectRequired', 'no')] +
                                      [('Flag %d' % i, 'no') for i in range(extra)], start=1):
        flags.row('.%d' % i, [('.1', gauge(i)), ('.2', name), ('.3', value)])

    # Accounting: the session salt, the user field's access (password), prompt and default.
    records += [
        bytes_record(PRIVATE + '.3.1.0', SESSION_SALT),
        (PRIVATE + '.3.2.1.0', '2', '4'),
        text_record(PRIVATE + '.3.2.2.0', 'User name'),
        text_record(PRIVATE + '.3.2.3.0', '%USERNAME%'),
        (PRIVATE + '.3.2.5.0', '2', '1'),
        (PRIVATE + '.3.2.6.0', '2', '0'),
        text_record(PRIVATE + '.20.6.0', 'Ready'),
    ]
    info = Table(PRIVATE + '.3.3.1', records)
    info.row('.1', [('.1', gauge(1)), ('.2', integer(4)), ('.3', 'Project'), ('.4', 'Bridge'), ('.5', integer(1))])
    info.row('.2', [('.1', gauge(2)), ('.2', integer(args.department_access)), ('.3', 'Department'), ('.4', ''),
                    ('.5', integer(2))])

    accounts = []
    users = Table(PRIVATE + '.3.2.4.1', records)
    user_rows = list(USERS) + [(7 + i, 'user%d' % (7 + i), 'pw%d' % i, 1, 1) for i in range(extra)]
    for index, name, password, mono, color in user_rows:
        token, client, server = credentials('user', index, password,
                                            client_salt_size=63 if name == 'shortsalt' else 64,
                                            token_size=32 if name == 'shorttoken' else 64)
        users.row('.%d' % index, [('.1', gauge(index)), ('.2', name), ('.3', token), ('.4', client), ('.5', server),
                                  ('.6', integer(mono)), ('.7', integer(color))])
        accounts.append(('user', index, name, password))
    children = Table(PRIVATE + '.3.4.1', records)
    for component, kind, rows in ((1, 'project', PROJECTS), (2, 'department', DEPARTMENTS)):
        rows = list(rows) + [(len(rows) + 1 + i, '%s %d' % (kind, i), 'pw%d' % i) for i in range(extra)]
        for index, name, password in rows:
            token, client, server = credentials(kind, index, password)
            children.row('.%d.%d' % (component, index), [('.1', gauge(index)), ('.2', name), ('.3', token),
                                                         ('.4', client), ('.5', server)])
            accounts.append((kind, index, name, password))

    records.sort(key=lambda record: oid_key(record[0]))
    return records, accounts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--name', default='tev-plotter-7')
    parser.add_argument('--descr', default='TEV PlotWave 4400 wide-format printer')
    parser.add_argument('--location', default='Drawing office')
    parser.add_argument('--mac', default='02:77:00:00:00:0c')
    parser.add_argument('--rows', type=int, default=0, help='generated rows added to every table')
    parser.add_argument('--department-access', type=int, default=3,
                        help='access mode of the department field (3 drop-down, 4 password)')
    parser.add_argument('--accounts', help='write the accounting names and passwords here')
    parser.add_argument('--output', default='-')
    args = parser.parse_args()

    records, accounts = build(args)
    out = sys.stdout if args.output == '-' else open(args.output, 'w', encoding='utf-8')
    for oid, kind, value in records:
        out.write('%s|%s|%s\n' % (oid, kind, value))
    if out is not sys.stdout:
        out.close()
    if args.accounts:
        with open(args.accounts, 'w', encoding='utf-8') as listing:
            for kind, index, name, password in accounts:
                listing.write('%s\t%d\t%s\t%s\n' % (kind, index, name, password))


if __name__ == '__main__':
    main()
