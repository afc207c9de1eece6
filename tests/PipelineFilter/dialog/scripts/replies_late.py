#!/usr/bin/env python3
# A dialog program that takes a second over every reply, then answers with the settings it
# was given.
import sys
sys.dont_write_bytecode = True  # nothing written beside the scripts
import dialog_peer  # noqa: E402

peer = dialog_peer.connect()
messages = dialog_peer.take_group(peer, reply_delay=1.0)
dialog_peer.send(peer, messages[0])
dialog_peer.receive(peer)
