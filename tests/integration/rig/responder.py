#!/usr/bin/python3
"""A scripted SNMP agent for the behaviour no simulator shows: late answers, answers from the
wrong address or port, malformed datagrams, error-status answers, oversized answers, OIDs
that repeat or go backwards, numbers beyond 32 bits, a walk without end, silence after some
answers or for some objects. It serves Get, GetNext and GetBulk (SNMPv1 and SNMPv2c) from a .snmprec file and logs
every request it receives as one JSON line.

With --capture it answers nothing and logs every datagram it receives (hex), which makes it a
listener for broadcast and Wake-on-LAN tests."""

import argparse
import bisect
import ctypes
import heapq
import json
import os
import random
import select
import signal
import socket
import sys
import time

from pyasn1.codec.ber import decoder, encoder
from pyasn1.type import univ
from pysnmp.proto import api, rfc1902, rfc1905

DEFAULT_DATA = [
    ('1.3.6.1.2.1.1.1.0', '4', 'TEV Scripted Responder'),
    ('1.3.6.1.2.1.1.3.0', '67', '4242'),
    ('1.3.6.1.2.1.1.5.0', '4', 'tev-responder'),
    ('1.3.6.1.2.1.1.6.0', '4', 'Responder bench'),
    ('1.3.6.1.2.1.2.2.1.6.1', '4x', '02770000ff01'),
]

PR_SET_PDEATHSIG = 1

# What the objects of one endless-walk answer may take, so that it never arrives truncated.
ENDLESS_DATAGRAM_BYTES = 40000

MALFORMED_KINDS = ('empty', 'junk', 'truncated', 'overlong', 'wrongtype', 'wrongid', 'deep', 'wideid', 'widearc')


def parse_oid(text):
    return tuple(int(part) for part in text.strip('.').split('.'))


def make_value(kind, text):
    if kind == '2':
        return rfc1902.Integer32(int(text))
    if kind == '4':
        return rfc1902.OctetString(text)
    if kind == '4x':
        return rfc1902.OctetString(hexValue=text)
    if kind == '5':
        return univ.Null('')
    if kind == '6':
        return rfc1902.ObjectIdentifier(text)
    if kind == '64':
        return rfc1902.IpAddress(text)
    if kind == '65':
        return rfc1902.Counter32(int(text))
    if kind == '66':
        return rfc1902.Gauge32(int(text))
    if kind == '67':
        return rfc1902.TimeTicks(int(text))
    if kind == '68x':
        return rfc1902.Opaque(hexValue=text)
    if kind == '70':
        return rfc1902.Counter64(int(text))
    raise ValueError('unsupported snmprec type %s' % kind)


def load_data(path):
    records = DEFAULT_DATA
    if path:
        records = []
        with open(path) as data:
            for line in data:
                line = line.rstrip('\n')
                if line:
                    oid, kind, value = line.split('|', 2)
                    records.append((oid, kind, value))
    mib = sorted((parse_oid(oid), make_value(kind, value)) for oid, kind, value in records)
    return [oid for oid, _ in mib], [value for _, value in mib]


def parse_endpoint(text):
    host, _, port = text.rpartition(':')
    host = host.strip('[]')
    family = socket.AF_INET6 if ':' in host else socket.AF_INET
    return family, host, int(port)


def tlv_end(data, offset):
    """Offset after the tag and length of the TLV at offset, and its content length."""
    length = data[offset + 1]
    offset += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[offset:offset + count], 'big')
        offset += count
    return offset, length


def ber_length(length):
    if length < 0x80:
        return bytes([length])
    count = (length.bit_length() + 7) // 8
    return bytes([0x80 | count]) + length.to_bytes(count, 'big')


def tlv(tag, contents):
    return bytes([tag]) + ber_length(len(contents)) + contents


def tlvs(data):
    """The (tag, contents) of the TLVs that follow each other in data."""
    items, offset = [], 0
    while offset < len(data):
        start, length = tlv_end(data, offset)
        items.append((data[offset], data[start:start + length]))
        offset = start + length
    return items


def integer_contents(value):
    """Minimal two's-complement contents of an INTEGER of any size."""
    return value.to_bytes(max(1, (value.bit_length() + 8) // 8), 'big', signed=True)


def oid_contents(arcs):
    """BER contents of an OID; arcs of any size (also beyond 32 bits)."""
    out = bytearray([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        groups = [arc & 0x7F]
        arc >>= 7
        while arc:
            groups.append(0x80 | (arc & 0x7F))
            arc >>= 7
        out += bytes(reversed(groups))
    return bytes(out)


def oid_arcs(contents):
    arcs = list(divmod(contents[0], 40)) if contents[0] < 80 else [2, contents[0] - 80]
    arc = 0
    for byte in contents[1:]:
        arc = (arc << 7) | (byte & 0x7F)
        if not byte & 0x80:
            arcs.append(arc)
            arc = 0
    return arcs


def message_parts(message):
    """version, community and PDU tag with its fields (request id, status, index, bindings)."""
    version, community, pdu = tlvs(tlvs(message)[0][1])
    return version, community, pdu[0], tlvs(pdu[1])


def build_message(version, community, pdu_tag, fields):
    pdu = tlv(pdu_tag, b''.join(tlv(tag, contents) for tag, contents in fields))
    return tlv(0x30, tlv(*version) + tlv(*community) + pdu)


def pdu_offset(message):
    offset, _ = tlv_end(message, 0)            # SEQUENCE
    start, length = tlv_end(message, offset)   # version
    offset = start + length
    start, length = tlv_end(message, offset)   # community
    return start + length


class Responder:
    def __init__(self, args):
        self.args = args
        self.oids, self.values = load_data(args.data)
        self.sockets = []
        self.reply_socket = {}
        self.queue = []
        self.sequence = 0
        self.requests = 0
        self.answered = 0
        self.silenced = 0
        self.log = open(args.log, 'a', buffering=1) if args.log else None
        self.random = random.Random(7)

    def bind(self):
        for endpoint in self.args.listen:
            family, host, port = parse_endpoint(endpoint)
            sock = socket.socket(family, socket.SOCK_DGRAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            if family == socket.AF_INET6:
                sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            sock.bind((host, port))
            self.sockets.append(sock)
            self.reply_socket[sock] = sock
            if self.args.wrong_port or self.args.wrong_address:
                source = self.args.wrong_address or host
                other = socket.socket(family, socket.SOCK_DGRAM)
                other.bind((source, port + 1 if self.args.wrong_port else port))
                self.reply_socket[sock] = other
        if self.args.ready_file:
            with open(self.args.ready_file + '.tmp', 'w') as ready:
                ready.write('%d\n' % os.getpid())
            os.rename(self.args.ready_file + '.tmp', self.args.ready_file)

    def write_log(self, entry):
        if self.log:
            entry['t'] = round(time.monotonic(), 6)
            self.log.write(json.dumps(entry) + '\n')

    def schedule(self, delay_ms, sock, data, peer):
        self.sequence += 1
        heapq.heappush(self.queue, (time.monotonic() + delay_ms / 1000.0, self.sequence, sock, data, peer))

    def run(self):
        while True:
            timeout = None
            if self.queue:
                timeout = max(0.0, self.queue[0][0] - time.monotonic())
            ready, _, _ = select.select(self.sockets, [], [], timeout)
            now = time.monotonic()
            while self.queue and self.queue[0][0] <= now:
                _, _, sock, data, peer = heapq.heappop(self.queue)
                try:
                    sock.sendto(data, peer)
                except OSError as error:
                    self.write_log({'event': 'send-failed', 'error': str(error), 'bytes': len(data)})
            for sock in ready:
                data, peer = sock.recvfrom(65535)
                self.handle(sock, data, peer)

    def handle(self, sock, data, peer):
        source = '%s:%d' % (peer[0], peer[1]) if sock.family == socket.AF_INET else '[%s]:%d' % (peer[0], peer[1])
        if self.args.capture:
            self.write_log({'event': 'datagram', 'src': source, 'dst_port': sock.getsockname()[1],
                            'hex': data.hex()})
            return
        try:
            version = int(api.decodeMessageVersion(data))
            module = api.protoModules[version]
            request, _ = decoder.decode(data, asn1Spec=module.Message())
        except Exception as error:  # pylint: disable=broad-except
            self.write_log({'event': 'undecodable', 'src': source, 'error': str(error)[:200]})
            return
        pdu = module.apiMessage.getPDU(request)
        community = str(module.apiMessage.getCommunity(request))
        request_id = int(module.apiPDU.getRequestID(pdu))
        tag = pdu.tagSet[0][2] | 0xA0
        oids = [str(oid) for oid, _ in module.apiPDU.getVarBinds(pdu)]
        entry = {'event': 'request', 'src': source, 'version': version, 'community': community,
                 'id': request_id, 'type': tag, 'oids': oids}
        if tag == 0xA5:
            entry['non_repeaters'] = int(module.apiBulkPDU.getNonRepeaters(pdu))
            entry['max_repetitions'] = int(module.apiBulkPDU.getMaxRepetitions(pdu))
        self.requests += 1
        number = self.requests

        action = 'answered'
        if self.args.community and community != self.args.community:
            action = 'wrong-community'
        elif number <= self.args.drop_first:
            action = 'dropped'
        elif self.args.silent_after is not None and self.answered >= self.args.silent_after and (
                self.args.silent_count is None or self.silenced < self.args.silent_count):
            self.silenced += 1
            action = 'silent'
        elif any(oid == root or oid.startswith(root + '.') for root in self.args.silent_for for oid in oids):
            action = 'silent'
        response = None
        if action == 'answered' and self.args.endless and tag in (0xA1, 0xA5):
            endless = self.endless_answer(data, tag, oids)
            if endless is not None:
                self.answered += 1
                entry['answer_bytes'] = len(endless)
                entry['action'] = action
                self.write_log(entry)
                self.schedule(0, self.reply_socket[sock], endless, peer)
                return
        if action == 'answered':
            self.answered += 1
            response = self.respond(version, module, request, pdu, tag)
            entry['answer_bytes'] = len(encoder.encode(response))
        entry['action'] = action
        self.write_log(entry)
        if response is None:
            return

        delay = self.args.delay_ms if (self.args.delay_count == 0 or number <= self.args.delay_count) else 0
        reply = self.reply_socket[sock]
        for kind in self.args.malformed:
            self.schedule(delay, reply, self.malformed(kind, module, response), peer)
        if not self.args.malformed_only:
            self.schedule(delay, reply, encoder.encode(response), peer)

    def endless_answer(self, data, tag, oids):
        """The answer to a GetNext or GetBulk at or below the --endless root: objects that
        follow the asked one without end, each named root.K followed by --endless-arcs arcs of
        1, with the INTEGER K, as many as were asked for and fit one datagram."""
        root = parse_oid(self.args.endless)
        asked = parse_oid(oids[0])
        if asked[:len(root)] != root:
            return None
        version, community, _, fields = message_parts(data)
        count = 1
        if tag == 0xA5:
            count = max(1, int.from_bytes(fields[2][1], 'big', signed=True))
        number = asked[len(root)] if len(asked) > len(root) else 0
        bindings, size = [], 0
        while len(bindings) < count:
            number += 1
            name = tlv(0x06, oid_contents(root + (number,) + (1,) * self.args.endless_arcs))
            binding = tlv(0x30, name + tlv(0x02, integer_contents(number)))
            if bindings and size + len(binding) > ENDLESS_DATAGRAM_BYTES:
                break
            bindings.append(binding)
            size += len(binding)
        fields = [fields[0], (0x02, b'\x00'), (0x02, b'\x00'), (0x30, b''.join(bindings))]
        return build_message(version, community, 0xA2, fields)

    def respond(self, version, module, request, pdu, tag):
        response = module.apiMessage.getResponse(request)
        response_pdu = module.apiMessage.getPDU(response)
        asked = [(tuple(oid), value) for oid, value in module.apiPDU.getVarBinds(pdu)]
        varbinds = []
        error_status, error_index = 0, 0
        if tag == 0xA0:
            for index, (oid, _) in enumerate(asked, start=1):
                position = bisect.bisect_left(self.oids, oid)
                if position < len(self.oids) and self.oids[position] == oid:
                    varbinds.append((oid, self.values[position]))
                elif version == 0:
                    error_status, error_index = error_status or 2, error_index or index
                    varbinds.append((oid, univ.Null('')))
                else:
                    varbinds.append((oid, rfc1905.NoSuchObject('')))
        elif tag == 0xA1:
            for index, (oid, _) in enumerate(asked, start=1):
                found = self.next_of(oid)
                if found is None:
                    if version == 0:
                        error_status, error_index = error_status or 2, error_index or index
                        varbinds.append((oid, univ.Null('')))
                    else:
                        varbinds.append((oid, rfc1905.EndOfMibView('')))
                else:
                    varbinds.append(found)
        elif tag == 0xA5:
            non_repeaters = max(0, int(module.apiBulkPDU.getNonRepeaters(pdu)))
            repetitions = max(0, int(module.apiBulkPDU.getMaxRepetitions(pdu)))
            for oid, _ in asked[:non_repeaters]:
                varbinds.append(self.next_of(oid) or (oid, rfc1905.EndOfMibView('')))
            current = [oid for oid, _ in asked[non_repeaters:]]
            for _ in range(repetitions if current else 0):
                row = []
                for oid in current:
                    row.append(self.next_of(oid) or (oid, rfc1905.EndOfMibView('')))
                varbinds.extend(row)
                current = [oid for oid, _ in row]
            if self.args.oversize_above_reps is not None and repetitions > self.args.oversize_above_reps:
                varbinds.append(((1, 3, 6, 1, 4, 1, 64999, 9, 9), rfc1902.OctetString(b'\x55' * self.args.oversize_bytes)))
        if self.args.error_status is not None:
            error_status, error_index = self.args.error_status, self.args.error_index
        module.apiPDU.setVarBinds(response_pdu, varbinds)
        module.apiPDU.setErrorStatus(response_pdu, error_status)
        module.apiPDU.setErrorIndex(response_pdu, error_index)
        return response

    def next_of(self, oid):
        if self.args.repeat_oid:
            position = bisect.bisect_left(self.oids, oid)
            value = self.values[min(position, len(self.values) - 1)]
            return (oid, value)
        if self.args.backwards_after is not None and self.answered > self.args.backwards_after:
            return (self.oids[0], self.values[0])
        position = bisect.bisect_right(self.oids, oid)
        if position >= len(self.oids):
            return None
        return (self.oids[position], self.values[position])

    def malformed(self, kind, module, response):
        good = encoder.encode(response)
        if kind == 'empty':
            return b''
        if kind == 'junk':
            return bytes(self.random.randrange(256) for _ in range(64))
        if kind == 'truncated':
            return good[:len(good) // 2]
        if kind == 'overlong':
            # The outer length claims far more than the datagram holds.
            inner_start, _ = tlv_end(good, 0)
            return b'\x30\x84\x7f\xff\xff\xff' + good[inner_start:]
        if kind == 'wrongtype':
            offset = pdu_offset(good)
            return good[:offset] + b'\xa0' + good[offset + 1:]
        if kind == 'wrongid':
            # The id before the asked one: a retry's id is the one after, and an answer with it
            # would be a late but right answer to that retry.
            pdu = module.apiMessage.getPDU(response)
            module.apiPDU.setRequestID(pdu, int(module.apiPDU.getRequestID(pdu)) - 1)
            bad = encoder.encode(response)
            module.apiPDU.setRequestID(pdu, int(module.apiPDU.getRequestID(pdu)) + 1)
            return bad
        if kind == 'wideid':
            # The request id plus 2^32, in five bytes: only its low 32 bits match.
            version, community, tag, fields = message_parts(good)
            wide = (int.from_bytes(fields[0][1], 'big', signed=True) & 0xFFFFFFFF) + (1 << 32)
            fields[0] = (0x02, integer_contents(wide))
            return build_message(version, community, tag, fields)
        if kind == 'widearc':
            # Every name's last arc plus 2^32: only its low 32 bits name the object asked for.
            version, community, tag, fields = message_parts(good)
            bindings = b''
            for _, binding in tlvs(fields[3][1]):
                (_, name), value = tlvs(binding)
                arcs = oid_arcs(name)
                arcs[-1] += 1 << 32
                bindings += tlv(0x30, tlv(0x06, oid_contents(arcs)) + tlv(*value))
            fields[3] = (0x30, bindings)
            return build_message(version, community, tag, fields)
        if kind == 'deep':
            data = b'\x05\x00'
            for _ in range(3000):
                length = len(data)
                prefix = bytes([length]) if length < 128 else b'\x82' + length.to_bytes(2, 'big')
                data = b'\x30' + prefix + data
                if len(data) > 60000:
                    break
            return data
        raise ValueError(kind)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--listen', action='append', required=True, help='ADDRESS:PORT or [ADDRESS]:PORT; repeatable')
    parser.add_argument('--data', help='.snmprec file to serve (a small system group when absent)')
    parser.add_argument('--community', help='answer only this community')
    parser.add_argument('--capture', action='store_true', help='answer nothing, log every datagram')
    parser.add_argument('--delay-ms', type=int, default=0, help='delay answers by this many ms')
    parser.add_argument('--delay-count', type=int, default=0, help='delay only the first N requests (0 = all)')
    parser.add_argument('--drop-first', type=int, default=0, help='ignore the first N requests')
    parser.add_argument('--silent-after', type=int, help='answer N requests, then nothing')
    parser.add_argument('--silent-count', type=int,
                        help='with --silent-after, answer again after this many requests went unanswered')
    parser.add_argument('--silent-for', action='append', default=[], metavar='OID',
                        help='answer no request that asks for this object or one below it; repeatable')
    parser.add_argument('--wrong-port', action='store_true', help='answer from port + 1')
    parser.add_argument('--wrong-address', help='answer from this local address')
    parser.add_argument('--malformed', action='append', default=[], choices=MALFORMED_KINDS,
                        help='send a malformed datagram of this kind before each answer; repeatable')
    parser.add_argument('--malformed-only', action='store_true', help='send the malformed datagrams only')
    parser.add_argument('--error-status', type=int, help='answer with this error status')
    parser.add_argument('--error-index', type=int, default=1)
    parser.add_argument('--oversize-above-reps', type=int,
                        help='GetBulk answers asking for more repetitions carry --oversize-bytes more')
    parser.add_argument('--oversize-bytes', type=int, default=60000)
    parser.add_argument('--repeat-oid', action='store_true', help='GetNext/GetBulk answers repeat the asked OID')
    parser.add_argument('--backwards-after', type=int, help='after N answers, GetNext/GetBulk go back to the first OID')
    parser.add_argument('--endless', metavar='OID',
                        help='GetNext/GetBulk at or below this object are answered by a walk without end')
    parser.add_argument('--endless-arcs', type=int, default=64,
                        help='arcs of 1 that lengthen each name of the endless walk')
    parser.add_argument('--log', help='append one JSON line per request or datagram')
    parser.add_argument('--ready-file', help='written once listening')
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    # Ends with the test that started it, even when that test could not end it itself.
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    responder = Responder(args)
    responder.bind()
    responder.run()


if __name__ == '__main__':
    main()
