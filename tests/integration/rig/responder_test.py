#!/usr/bin/python3
"""Byte-level checks of the scripted responder: the malformed datagrams it sends, answers from
the wrong port or address, and its capture mode. Runs inside the test command's network
namespace on the rig's test network; exits 77 (skipped) where the rig cannot run."""

import json
import os
import socket
import subprocess
import sys
import time
import unittest

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import responder  # noqa: E402  (its BER helpers take apart what pyasn1 refuses to decode)
RIG = os.path.join(HERE, 'rig.sh')
STATE = os.environ.get('TEV_RIG_STATE', '')
V2C = api.protoModules[api.protoVersion2c]


def rig(*arguments):
    return subprocess.run([RIG] + list(arguments), check=True, capture_output=True, text=True).stdout.strip()


class Host:
    """A rig host running the responder with the given options."""

    count = 0

    def __init__(self, *options):
        Host.count += 1
        self.name = 'py%d%s' % (os.getpid() % 10000, chr(ord('a') + Host.count))
        rig('host-up', self.name)
        self.number = int(rig('host-number', self.name))
        self.ipv4 = '10.77.0.%d' % self.number
        self.alias = None
        self.directory = os.path.join(STATE, 'pyresponder-' + self.name)
        os.makedirs(self.directory, exist_ok=True)
        self.log = os.path.join(self.directory, 'log')
        ready = os.path.join(self.directory, 'ready')
        options = list(options)
        if '--wrong-address' in options:
            self.alias = '10.77.0.%s' % rig('host-alias', self.name)
            options[options.index('--wrong-address') + 1] = self.alias
        if '--listen' not in options:
            options += ['--listen', self.ipv4 + ':161']
        self.process = subprocess.Popen(
            ['ip', 'netns', 'exec', 'tev-' + self.name, '/usr/bin/python3', os.path.join(HERE, 'responder.py'),
             '--log', self.log, '--ready-file', ready] + options,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError('responder did not start')
            time.sleep(0.02)

    def entries(self):
        with open(self.log) as log:
            return [json.loads(line) for line in log]

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        rig('host-down', self.name)


def get_request(request_id, oid='1.3.6.1.2.1.1.5.0'):
    pdu = V2C.GetRequestPDU()
    V2C.apiPDU.setDefaults(pdu)
    V2C.apiPDU.setRequestID(pdu, request_id)
    V2C.apiPDU.setVarBinds(pdu, [(oid, V2C.Null(''))])
    message = V2C.Message()
    V2C.apiMessage.setDefaults(message)
    V2C.apiMessage.setCommunity(message, 'public')
    V2C.apiMessage.setPDU(message, pdu)
    return encoder.encode(message)


def decode(datagram):
    message, rest = decoder.decode(datagram, asn1Spec=V2C.Message())
    return message, rest


class ResponderTest(unittest.TestCase):
    def exchange(self, host, request, count, port=161):
        """Sends request to the host from the tested side and returns count datagrams with senders."""
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(('10.77.0.1', 0))
        sock.settimeout(10)
        sock.sendto(request, (host.ipv4, port))
        received = []
        try:
            while len(received) < count:
                received.append(sock.recvfrom(65535))
        finally:
            sock.close()
        return received

    def test_malformed_datagrams_come_before_the_answer_in_order(self):
        kinds = ['empty', 'junk', 'truncated', 'overlong', 'wrongtype', 'wrongid', 'deep', 'wideid', 'widearc']
        options = []
        for kind in kinds:
            options += ['--malformed', kind]
        host = Host(*options)
        try:
            received = [data for data, _ in self.exchange(host, get_request(4711), len(kinds) + 1)]
        finally:
            host.close()
        empty, junk, truncated, overlong, wrongtype, wrongid, deep, wideid, widearc, good = received
        answer, rest = decode(good)
        self.assertEqual(rest, b'')
        answer_pdu = V2C.apiMessage.getPDU(answer)
        self.assertEqual(int(V2C.apiPDU.getRequestID(answer_pdu)), 4711)
        self.assertEqual(str(V2C.apiPDU.getVarBinds(answer_pdu)[0][1]), 'tev-responder')

        self.assertEqual(empty, b'')
        self.assertEqual(len(junk), 64)
        self.assertTrue(good.startswith(truncated) and len(truncated) < len(good))
        self.assertEqual(overlong[:6], b'\x30\x84\x7f\xff\xff\xff')
        self.assertLess(len(overlong), 0x7fffffff)
        self.assertEqual(len(wrongtype), len(good))
        differing = [i for i in range(len(good)) if good[i] != wrongtype[i]]
        self.assertEqual(len(differing), 1)
        self.assertEqual((good[differing[0]], wrongtype[differing[0]]), (0xA2, 0xA0))
        wrong, _ = decode(wrongid)
        self.assertEqual(int(V2C.apiPDU.getRequestID(V2C.apiMessage.getPDU(wrong))), 4710)
        depth, offset = 0, 0
        while deep[offset] == 0x30:
            depth += 1
            offset += 2 if deep[offset + 1] < 128 else 2 + (deep[offset + 1] & 0x7F)
        self.assertGreater(depth, 1000)
        # The request id, and the last arc of every name, plus 2^32 in five bytes; the rest as answered.
        good_fields = responder.message_parts(good)[3]
        wide_fields = responder.message_parts(wideid)[3]
        self.assertEqual(wide_fields[0], (0x02, bytes([0x01, 0x00, 0x00, 0x12, 0x67])))
        self.assertEqual(wide_fields[1:], good_fields[1:])
        arc_fields = responder.message_parts(widearc)[3]
        self.assertEqual(arc_fields[:3], good_fields[:3])
        (_, name), value = responder.tlvs(responder.tlvs(arc_fields[3][1])[0][1])
        self.assertEqual(responder.oid_arcs(name), [1, 3, 6, 1, 2, 1, 1, 5, 1 << 32])
        self.assertEqual(value, (0x04, b'tev-responder'))

    def test_malformed_only_sends_no_answer(self):
        host = Host('--malformed', 'wrongid', '--malformed-only')
        try:
            received = self.exchange(host, get_request(99), 1)
            with self.assertRaises(socket.timeout):
                self.exchange(host, get_request(100), 2)
        finally:
            host.close()
        wrong, _ = decode(received[0][0])
        self.assertEqual(int(V2C.apiPDU.getRequestID(V2C.apiMessage.getPDU(wrong))), 98)

    def test_answers_from_the_wrong_port_or_address(self):
        for options, check in (
                (('--wrong-port',), lambda host, sender: sender == (host.ipv4, 162)),
                (('--wrong-address', '-'), lambda host, sender: sender == (host.alias, 161)),
                ((), lambda host, sender: sender == (host.ipv4, 161))):
            host = Host(*options)
            try:
                (data, sender), = self.exchange(host, get_request(7), 1)
            finally:
                host.close()
            self.assertTrue(check(host, sender), (options, sender))
            answer, _ = decode(data)
            self.assertEqual(int(V2C.apiPDU.getRequestID(V2C.apiMessage.getPDU(answer))), 7)

    def test_capture_logs_every_datagram_and_answers_nothing(self):
        host = Host('--capture', '--listen', '0.0.0.0:7')
        try:
            payload = bytes(range(256)) * 2
            with self.assertRaises(socket.timeout):
                self.exchange(host, payload, 1, port=7)
            entries = host.entries()
        finally:
            host.close()
        self.assertEqual(len(entries), 1)
        self.assertEqual(entries[0]['hex'], payload.hex())
        self.assertEqual(entries[0]['src'].split(':')[0], '10.77.0.1')
        self.assertEqual(entries[0]['dst_port'], 7)


if __name__ == '__main__':
    if not STATE or subprocess.run([RIG, 'check'], capture_output=True).returncode != 0:
        print('network test rig not available here')
        sys.exit(77)
    unittest.main(verbosity=2)
