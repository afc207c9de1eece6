#!/usr/bin/python3
"""pysnmp as the other side of the SNMP encoding tests.

  snmp_peer.py decode   reads one hexadecimal message per line on standard input and prints
                        each as one canonical line (or "ERROR <reason>").
  snmp_peer.py encode   prints reference messages built by pysnmp, one per line, as
                        "<canonical line><TAB><hexadecimal message>".

Canonical line: "v=<version> c=<community hex> t=<PDU tag hex> id=<request id>
es=<error status> ei=<error index>", then for each binding " | <oid> <tag hex> <value>":
decimal for the number kinds, dotted text for OBJECT IDENTIFIER and IpAddress, hexadecimal
for OCTET STRING and Opaque, "-" for NULL and the exception values.
"""
import binascii
import sys

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api, rfc1902, rfc1905


def tag_byte(value):
    tag = value.tagSet[0]
    return tag.tagClass | tag.tagFormat | tag.tagId


def value_text(value):
    tag = tag_byte(value)
    if tag in (0x05, 0x80, 0x81, 0x82):
        return "-"
    if tag in (0x04, 0x44):
        return binascii.hexlify(bytes(value)).decode()
    if tag == 0x06:
        return ".".join(str(arc) for arc in value)
    if tag == 0x40:
        return ".".join(str(octet) for octet in value.asOctets())
    return str(int(value))


def canonical(data):
    version = int(api.decodeMessageVersion(data))
    module = api.protoModules[version]
    message, _ = decoder.decode(data, asn1Spec=module.Message())
    pdu = module.apiMessage.getPDU(message)
    community = bytes(module.apiMessage.getCommunity(message))
    numbers = [int(pdu.getComponentByPosition(i)) for i in range(3)]
    line = "v=%d c=%s t=%02x id=%d es=%d ei=%d" % (
        version, binascii.hexlify(community).decode(), tag_byte(pdu), numbers[0], numbers[1], numbers[2])
    for name, value in module.apiPDU.getVarBinds(pdu):
        line += " | %s %02x %s" % (name, tag_byte(value), value_text(value))
    return line


def decode():
    for text in sys.stdin:
        text = text.strip()
        if not text:
            continue
        try:
            print(canonical(binascii.unhexlify(text)))
        except Exception as error:  # every failure of the peer is one answer line
            print("ERROR %s" % type(error).__name__)
        sys.stdout.flush()


def message(version, pdu_class, request_id, bindings, community=b"public", numbers=(0, 0)):
    module = api.protoModules[version]
    pdu = pdu_class()
    module.apiPDU.setDefaults(pdu)
    pdu.setComponentByPosition(0, request_id)
    pdu.setComponentByPosition(1, numbers[0])
    pdu.setComponentByPosition(2, numbers[1])
    module.apiPDU.setVarBinds(pdu, bindings)
    msg = module.Message()
    module.apiMessage.setDefaults(msg)
    module.apiMessage.setCommunity(msg, community)
    module.apiMessage.setPDU(msg, pdu)
    return encoder.encode(msg)


def encode():
    v1 = api.protoModules[api.protoVersion1]
    v2 = api.protoModules[api.protoVersion2c]
    sys_descr = "1.3.6.1.2.1.1.1.0"
    request = [(sys_descr, v2.Null("")), ("1.3.6.1.2.1.43.5.1.1.17.1", v2.Null(""))]
    mixed_v1 = [
        (sys_descr, v1.OctetString(b"Tev Plotter 4000")),
        ("1.3.6.1.2.1.1.2.0", v1.ObjectIdentifier("1.3.6.1.4.1.271828.1.1")),
        ("1.3.6.1.2.1.1.3.0", v1.TimeTicks(4294967295)),
        ("1.3.6.1.2.1.1.7.0", v1.Integer(-2147483648)),
        ("1.3.6.1.2.1.2.2.1.5.1", v1.Gauge(1000000000)),
        ("1.3.6.1.2.1.2.2.1.10.1", v1.Counter(2147483648)),
        ("1.3.6.1.2.1.4.20.1.1.10.0.0.5", v1.IpAddress("10.0.0.5")),
        ("1.3.6.1.4.1.271828.1.1.1.9.0", v1.Opaque(b"\x9f\x78\x04\x3f\x80\x00\x00")),
        ("1.3.6.1.4.1.271828.1.1.1.10.0", v1.Null("")),
    ]
    mixed_v2 = [
        (sys_descr, v2.OctetString(b"Plotter\r\n")),
        ("1.3.6.1.2.1.1.4.0", v2.OctetString(b"")),
        ("1.3.6.1.2.1.1.6.0", v2.OctetString("Geb\u00e4ude 3".encode("utf-8"))),
        ("1.3.6.1.2.1.1.2.0", v2.ObjectIdentifier("1.3.6.1.4.1.271828.1.1.1.2.1.1")),
        ("1.3.6.1.2.1.1.3.0", v2.TimeTicks(8640000)),
        ("1.3.6.1.2.1.43.11.1.1.9.1.1", v2.Integer(-3)),
        ("1.3.6.1.2.1.43.11.1.1.9.1.2", v2.Integer(2147483647)),
        ("1.3.6.1.2.1.2.2.1.5.1", v2.Gauge32(4294967295)),
        ("1.3.6.1.2.1.2.2.1.10.1", v2.Counter32(0)),
        ("1.3.6.1.2.1.31.1.1.1.6.1", v2.Counter64(18446744073709551615)),
        ("1.3.6.1.2.1.31.1.1.1.6.2", v2.Counter64(4294967296)),
        ("1.3.6.1.2.1.4.20.1.1.192.168.1.1", v2.IpAddress("192.168.1.1")),
        ("1.3.6.1.4.1.271828.1.1.1.9.0", v2.Opaque(b"\x01\x02")),
        ("1.3.6.1.2.1.1.99.0", rfc1905.noSuchObject),
        ("1.3.6.1.2.1.1.1.1", rfc1905.noSuchInstance),
        ("1.3.6.1.6", rfc1905.endOfMibView),
        ("1.3.6.1.2.1.1.5.0", v2.Null("")),
    ]
    long_text = [("1.3.6.1.2.1.43.18.1.1.8.1.%d" % i, v2.OctetString(b"x" * (i * 40))) for i in range(1, 12)]
    messages = [
        message(0, v1.GetRequestPDU, 1, request),
        message(0, v1.GetNextRequestPDU, 2147483647, request, community=b"printer"),
        message(0, v1.GetResponsePDU, 17, mixed_v1),
        message(0, v1.GetResponsePDU, 18, [(sys_descr, v1.Null(""))], numbers=(2, 1)),
        message(0, v1.SetRequestPDU, 19, [("1.3.6.1.2.1.1.5.0", v1.OctetString(b"Plotter"))]),
        message(1, v2.GetRequestPDU, 0, request),
        message(1, v2.GetNextRequestPDU, -1, request, community=b""),
        message(1, v2.GetBulkRequestPDU, 4711, request, numbers=(1, 25)),
        message(1, v2.ResponsePDU, 4711, mixed_v2),
        message(1, v2.ResponsePDU, 4712, long_text, community=b"\xc3\xa4\x00x"),
        message(1, v2.SetRequestPDU, 12, [("1.3.6.1.2.1.1.6.0", v2.OctetString(b"Raum 1"))]),
        message(1, v2.InformRequestPDU, 13, [("1.3.6.1.2.1.1.3.0", v2.TimeTicks(5))]),
        message(1, v2.SNMPv2TrapPDU, 14, [("1.3.6.1.6.3.1.1.4.1.0", v2.ObjectIdentifier("1.3.6.1.6.3.1.1.5.1"))]),
        message(1, v2.ReportPDU, 15, [("1.3.6.1.6.3.15.1.1.4.0", v2.Counter32(3))]),
        message(1, v2.ResponsePDU, 16, []),
    ]
    for data in messages:
        print("%s\t%s" % (canonical(data), binascii.hexlify(data).decode()))


if __name__ == "__main__":
    {"decode": decode, "encode": encode}[sys.argv[1]]()
