#!/usr/bin/python3
"""Sends one SNMPv1 GetRequest for sysDescr.0 and sysName.0 from a local address to a broadcast
or multicast address (port 161) and prints every answer that arrives within the wait, one JSON
line each: {"src": address, "descr": text, "name": text}. An independent view of which rig
printers answer a discovery request, to tell a fault of the rig from one of the tested code."""

import argparse
import json
import socket
import sys
import time

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api

V1 = api.protoModules[api.protoVersion1]
DESCR = (1, 3, 6, 1, 2, 1, 1, 1, 0)
NAME = (1, 3, 6, 1, 2, 1, 1, 5, 0)


def request(community):
    pdu = V1.GetRequestPDU()
    V1.apiPDU.setDefaults(pdu)
    V1.apiPDU.setVarBinds(pdu, [(DESCR, V1.Null('')), (NAME, V1.Null(''))])
    message = V1.Message()
    V1.apiMessage.setDefaults(message)
    V1.apiMessage.setCommunity(message, community)
    V1.apiMessage.setPDU(message, pdu)
    return encoder.encode(message)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--source', required=True, help='local address to send from')
    parser.add_argument('--target', required=True, help='broadcast or multicast address')
    parser.add_argument('--interface', help='interface of an IPv6 multicast target')
    parser.add_argument('--community', default='public')
    parser.add_argument('--wait', type=float, default=1.0, help='seconds to collect answers')
    args = parser.parse_args()

    family = socket.AF_INET6 if ':' in args.target else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    if family == socket.AF_INET:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        sock.bind((args.source, 0))
        destination = (args.target, 161)
    else:
        index = socket.if_nametoindex(args.interface)
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
        sock.bind((args.source, 0, 0, index if args.source.startswith('fe80') else 0))
        destination = (args.target, 161, 0, index)
    sock.sendto(request(args.community), destination)

    deadline = time.monotonic() + args.wait
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        sock.settimeout(left)
        try:
            data, sender = sock.recvfrom(65535)
        except socket.timeout:
            break
        try:
            message, _ = decoder.decode(data, asn1Spec=V1.Message())
        except Exception:  # not an SNMPv1 message: not an answer to judge
            continue
        values = {tuple(oid): value for oid, value in V1.apiPDU.getVarBinds(V1.apiMessage.getPDU(message))}
        print(json.dumps({'src': sender[0].split('%')[0],
                          'descr': str(values.get(DESCR, '')),
                          'name': str(values.get(NAME, ''))}))
    sys.stdout.flush()


if __name__ == '__main__':
    main()
