#!/usr/bin/env python3
# A dialog program that answers with the settings it was given, the number of copies changed
# behind the checksum's back.
import sys
sys.dont_write_bytecode = True  # nothing written beside the scripts
import dialog_peer  # noqa: E402

peer = dialog_peer.connect()
settings = dialog_peer.take_group(peer)[0]
at = settings.index("|27|") + len("|27|")
dialog_peer.send(peer, settings[:at] + ("8" if settings[at] == "9" else "9") + settings[at + 1:])
dialog_peer.receive(peer)
