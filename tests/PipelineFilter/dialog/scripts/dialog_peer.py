"""The dialog program's side of the filter's channel, for the misbehaving dialog programs of
the tests: started as "<script> <PrintTime> NAME", they connect to $TEV_PIPE_DIR/NAME/pipe and
exchange messages framed as a 4-byte little-endian length and the bytes."""

import os
import socket
import struct
import sys


def pipe_path():
    folder = os.environ.get("TEV_PIPE_DIR") or "/tmp"
    return os.path.join(folder, sys.argv[2], "pipe")


def report_path():
    """Where a script leaves what it saw, for the test to read."""
    folder = os.environ.get("TEV_PIPE_DIR") or "/tmp"
    return os.path.join(folder, sys.argv[2] + ".report")


def connect():
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(pipe_path())
    return peer


def send(peer, message):
    data = message.encode() if isinstance(message, str) else message
    peer.sendall(struct.pack("<I", len(data)) + data)


def receive(peer):
    def exactly(count):
        data = b""
        while len(data) < count:
            chunk = peer.recv(count - len(data))
            if not chunk:
                raise EOFError("the filter closed the channel")
            data += chunk
        return data

    (length,) = struct.unpack("<I", exactly(4))
    return exactly(length).decode()


def take_group(peer, reply_delay=0.0):
    """Reads the message group, replying to each message; returns the group's messages."""
    import time

    start = receive(peer)
    count = int(start[len("<MessageGroupStart>"):])
    time.sleep(reply_delay)
    send(peer, "OK")
    messages = []
    for _ in range(count):
        messages.append(receive(peer))
        time.sleep(reply_delay)
        send(peer, "OK")
    receive(peer)
    time.sleep(reply_delay)
    send(peer, "OK")
    return messages
