#!/usr/bin/python3
"""Prints the accounting tokens a job ticket must carry for the family printer's names, made
from what the printer serves: for each line of the accounts file (kind, index, name, password,
tab-separated), the name's server salt and the session salt are read from the .snmprec data and

    token = Base64(SHA-512(session salt || SHA-512(server salt || UTF-16LE password)))

is printed as "kind<TAB>name<TAB>token". Usage: ticket-tokens.py SNMPREC ACCOUNTS"""

import base64
import hashlib
import sys

PRIVATE = '1.3.6.1.4.1.271828.1.1.1'


def read_snmprec(path):
    values = {}
    with open(path, encoding='utf-8') as data:
        for line in data:
            oid, kind, value = line.rstrip('\n').split('|', 2)
            values[oid] = bytes.fromhex(value) if kind == '4x' else value.encode('utf-8')
    return values


def main():
    values = read_snmprec(sys.argv[1])
    session = values[PRIVATE + '.3.1.0']
    columns = {'user': PRIVATE + '.3.2.4.1.5.%s', 'project': PRIVATE + '.3.4.1.5.1.%s',
               'department': PRIVATE + '.3.4.1.5.2.%s'}
    with open(sys.argv[2], encoding='utf-8') as accounts:
        for line in accounts:
            kind, index, name, password = line.rstrip('\n').split('\t')
            server = values[columns[kind] % index]
            inner = hashlib.sha512(server + password.encode('utf-16-le')).digest()
            token = base64.b64encode(hashlib.sha512(session + inner).digest()).decode('ascii')
            print('%s\t%s\t%s' % (kind, name, token))


if __name__ == '__main__':
    main()
