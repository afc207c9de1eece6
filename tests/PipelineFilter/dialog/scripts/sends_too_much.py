#!/usr/bin/env python3
# A dialog program that replies with a message one byte over 1 MiB.
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the scripts
import dialog_peer  # noqa: E402

peer = dialog_peer.connect()
dialog_peer.receive(peer)
dialog_peer.send(peer, b"x" * (0x100000 + 1))
time.sleep(60)
