#!/usr/bin/python3
"""A virtual cable between two TAP devices, for kernels without veth pairs: creates both
devices and copies every Ethernet frame from one to the other until it is ended.

Usage: tap-cable.py NAME_A NAME_B READY_FILE"""

import fcntl
import os
import select
import signal
import struct
import sys

TUNSETIFF = 0x400454CA
IFF_TAP = 0x0002
IFF_NO_PI = 0x1000


def open_tap(name):
    fd = os.open('/dev/net/tun', os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack('16sH', name.encode(), IFF_TAP | IFF_NO_PI))
    return fd


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    first, second = open_tap(sys.argv[1]), open_tap(sys.argv[2])
    peer = {first: second, second: first}
    with open(sys.argv[3], 'w') as ready:
        ready.write('%d\n' % os.getpid())
    while True:
        readable, _, _ = select.select([first, second], [], [])
        for fd in readable:
            try:
                frame = os.read(fd, 65536)
                os.write(peer[fd], frame)
            except OSError:
                # A device that is down drops the frame, as a cable to a switched-off port would.
                pass


if __name__ == '__main__':
    main()
