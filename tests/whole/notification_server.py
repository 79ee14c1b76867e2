#!/usr/bin/env python3
"""A stand-in for the desktop's notification server on the session bus: it
owns org.freedesktop.Notifications, answers Notify with a fresh id (or the
id it replaces) and writes what each Notify got as one JSON line:

  notification_server.py OUT.jsonl

{"replaces": 0, "id": 1, "app": ..., "icon": ..., "summary": ..., "body": ...,
 "hints": {...}}. It prints "owned" once it holds the name, and ends on
SIGTERM.
"""

import json
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


def main(argv):
    out = open(argv[1], "a", buffering=1)
    loop = GLib.MainLoop()
    last_id = [0]

    def called(connection, sender, path, interface, method, args, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = args.unpack()
            if replaces:
                given = replaces
            else:
                last_id[0] += 1
                given = last_id[0]
            out.write(json.dumps({"replaces": replaces, "id": given, "app": app, "icon": icon,
                                  "summary": summary, "body": body,
                                  "hints": {k: str(v) for k, v in hints.items()}}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (given,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "velmora tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def acquired(connection, name):
        print("owned", flush=True)

    def bus_ready(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        connection.register_object(PATH, node.interfaces[0], called, None, None)

    def lost(connection, name):
        print("lost", flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, bus_ready, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
