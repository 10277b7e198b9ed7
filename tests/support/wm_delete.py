#!/usr/bin/python3
"""Asks a window to close as a window manager does when its close button is
pressed: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.

Usage: wm_delete.py WINDOW_ID (on the display in DISPLAY)."""

import sys

from Xlib import X, display, protocol


def main():
    d = display.Display()
    window = d.create_resource_object("window", int(sys.argv[1], 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(
        window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()
    d.close()


if __name__ == "__main__":
    main()
