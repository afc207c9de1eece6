#!/usr/bin/python3
"""Relays SNMP datagrams between a manager and an agent on loopback and keeps each one.

usage: udp_recorder.py LISTEN_PORT AGENT_PORT OUT_PREFIX

Every request that arrives on 127.0.0.1:LISTEN_PORT goes to 127.0.0.1:AGENT_PORT; the answer
goes back to the manager. Exchange N is saved as OUT_PREFIX-N.request.bin and
OUT_PREFIX-N.response.bin. Stops after 5 seconds without a request.
"""
import socket
import sys


def main():
    listen_port, agent_port, prefix = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    manager_side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    manager_side.bind(("127.0.0.1", listen_port))
    manager_side.settimeout(5)
    agent_side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    agent_side.settimeout(3)
    print("ready", flush=True)
    exchange = 0
    while True:
        try:
            request, manager = manager_side.recvfrom(65535)
        except socket.timeout:
            return
        exchange += 1
        with open("%s-%d.request.bin" % (prefix, exchange), "wb") as out:
            out.write(request)
        agent_side.sendto(request, ("127.0.0.1", agent_port))
        try:
            response, _ = agent_side.recvfrom(65535)
        except socket.timeout:
            continue
        with open("%s-%d.response.bin" % (prefix, exchange), "wb") as out:
            out.write(response)
        manager_side.sendto(response, manager)


if __name__ == "__main__":
    main()
