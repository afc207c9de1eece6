#!/usr/bin/env python3
# A dialog program that never connects to the channel.
import time

time.sleep(60)
