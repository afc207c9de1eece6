#!/usr/bin/env python3
# A dialog program started as the job's user (root in the test) whose connection comes from
# another user (nobody); writes down how that went.
import sys
import os
import time

sys.dont_write_bytecode = True  # nothing written beside the scripts
import dialog_peer  # noqa: E402

child = os.fork()
if child == 0:
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)
    try:
        dialog_peer.connect()
        outcome = "connected"
    except OSError as error:
        outcome = type(error).__name__
    with open(dialog_peer.report_path(), "w") as report:
        report.write(outcome)
    os._exit(0)
os.waitpid(child, 0)
time.sleep(60)
