#!/usr/bin/python3
"""A printer's raw port for the rig: listens on the host's addresses (IPv4 and IPv6) on port
9100, or the port given, and stores what each connection brings in OUTDIR/job-N (N from 1, in
the order they came), then writes OUTDIR/job-N.end: "complete" when the sender ended the
connection cleanly, "reset" when it was reset, and OUTDIR/job-N.first: the system's monotonic clock (seconds) when
its first byte came. OUTDIR/ready appears once it listens.

    raw-port.py OUTDIR [PORT]
"""

import os
import socket
import sys
import time


def main():
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 9100
    listener = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('::', port))
    listener.listen(4)
    open(os.path.join(folder, 'ready'), 'w').close()
    number = 0
    while True:
        connection, _ = listener.accept()
        number += 1
        path = os.path.join(folder, 'job-%d' % number)
        end = 'complete'
        first = None
        with open(path, 'wb') as job:
            try:
                while True:
                    data = connection.recv(65536)
                    if not data:
                        break
                    if first is None:
                        first = time.monotonic()
                    job.write(data)
            except ConnectionResetError:
                end = 'reset'
        connection.close()
        if first is not None:
            with open(path + '.first', 'w') as mark:
                mark.write('%.6f' % first)
        with open(path + '.end', 'w') as mark:
            mark.write(end)


if __name__ == '__main__':
    main()
