#!/usr/bin/env python3
# A dialog program that leaves after the first message of the group.
import sys

sys.dont_write_bytecode = True  # nothing written beside the scripts
import dialog_peer  # noqa: E402

peer = dialog_peer.connect()
dialog_peer.receive(peer)
dialog_peer.send(peer, "OK")
dialog_peer.receive(peer)
sys.exit(3)
