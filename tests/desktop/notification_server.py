# A notification service for the desktop tests (run with /usr/bin/python3, which
# has python3-dbus and python3-gi): takes org.freedesktop.Notifications on the
# session bus and records each notification as one JSON line on standard output.
#
#   notification_server.py <capabilities, comma-separated>
#
# Prints "ready" once it owns the name. Commands on standard input, one a line:
#   invoke <id> <action>   the user clicks: ActionInvoked, then NotificationClosed (dismissed)
#   expire <id>            NotificationClosed (expired)
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = 'org.freedesktop.Notifications'
CLOSED_EXPIRED = 1
CLOSED_DISMISSED = 2

DBusGMainLoop(set_as_default=True)
capabilities = [c for c in sys.argv[1].split(',') if c] if len(sys.argv) > 1 else ['body']


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.last_id = 0

    @dbus.service.method(IFACE, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        print(json.dumps({'id': self.last_id, 'app': str(app), 'summary': str(summary), 'body': str(body),
                          'actions': [str(a) for a in actions]}, ensure_ascii=False), flush=True)
        return self.last_id

    @dbus.service.method(IFACE, out_signature='ssss')
    def GetServerInformation(self):
        return ('recording', 'tests', '1', '1.2')

    @dbus.service.method(IFACE, out_signature='as')
    def GetCapabilities(self):
        return capabilities

    @dbus.service.method(IFACE, in_signature='u')
    def CloseNotification(self, id):
        self.NotificationClosed(id, 3)

    @dbus.service.signal(IFACE, signature='us')
    def ActionInvoked(self, id, action):
        pass

    @dbus.service.signal(IFACE, signature='uu')
    def NotificationClosed(self, id, reason):
        pass


bus = dbus.SessionBus()
name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
server = Server(bus)


def on_command(source, condition):
    line = sys.stdin.readline()
    if not line:
        GLib.idle_add(loop.quit)
        return False
    parts = line.split()
    if len(parts) == 3 and parts[0] == 'invoke':
        server.ActionInvoked(dbus.UInt32(int(parts[1])), parts[2])
        server.NotificationClosed(dbus.UInt32(int(parts[1])), dbus.UInt32(CLOSED_DISMISSED))
    elif len(parts) == 2 and parts[0] == 'expire':
        server.NotificationClosed(dbus.UInt32(int(parts[1])), dbus.UInt32(CLOSED_EXPIRED))
    print('done ' + line.strip(), flush=True)
    return True


loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
print('ready', flush=True)
loop.run()
