// The desktop's colour scheme (the XDG settings portal) reaches the pages as
// prefers-color-scheme, at start and when the user switches it.
import { spawn, type ChildProcess } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closeDesktop, startReadyDesktop, waitFor, type DesktopSession } from './harness';

// A settings portal answering org.freedesktop.appearance color-scheme; each line
// on its standard input is a new value, announced with SettingChanged.
const fakePortal = `
import sys, dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
IFACE = 'org.freedesktop.portal.Settings'
class Portal(dbus.service.Object):
    value = int(sys.argv[1])
    def current(self, level):
        return dbus.UInt32(self.value, variant_level=level)
    @dbus.service.method(IFACE, in_signature='ss', out_signature='v')
    def ReadOne(self, ns, key):
        if (ns, key) != ('org.freedesktop.appearance', 'color-scheme'):
            raise dbus.exceptions.DBusException('not found', name='org.freedesktop.portal.Error.NotFound')
        return self.current(1)
    @dbus.service.method(IFACE, in_signature='ss', out_signature='v')
    def Read(self, ns, key):
        return self.current(2)
    @dbus.service.signal(IFACE, signature='ssv')
    def SettingChanged(self, ns, key, value):
        pass
bus = dbus.SessionBus()
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
portal = Portal(bus, '/org/freedesktop/portal/desktop')
def on_line(source, condition):
    line = sys.stdin.readline()
    if not line:
        return False
    portal.value = int(line)
    portal.SettingChanged('org.freedesktop.appearance', 'color-scheme', portal.current(1))
    return True
GLib.io_add_watch(sys.stdin, GLib.IO_IN, on_line)
print('ready', flush=True)
GLib.MainLoop().run()
`;

describe('a desktop that prefers dark', () => {
  let portal: ChildProcess;
  let app: DesktopSession;

  beforeAll(async () => {
    portal = spawn('/usr/bin/python3', ['-c', fakePortal, '1'], { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise<void>((resolve, reject) => {
      portal.stdout?.on('data', (chunk: Buffer) => {
        if (chunk.toString().includes('ready')) resolve();
      });
      portal.once('exit', (code) => reject(new Error(`the fake portal ended with ${code}`)));
    });
    app = await startReadyDesktop();
  });
  afterAll(async () => {
    await closeDesktop(app);
    portal.kill('SIGTERM');
  });

  const prefersDark = () => app.execute<boolean>("return matchMedia('(prefers-color-scheme: dark)').matches");

  it('shows the pages a dark colour scheme and follows a switch to light and back', async () => {
    await waitFor('dark at start', async () => (await prefersDark()) === true);
    portal.stdin?.write('2\n');
    await waitFor('light after the switch', async () => (await prefersDark()) === false);
    // "No preference" leaves the last choice in place rather than guessing.
    portal.stdin?.write('0\n');
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(await prefersDark()).toBe(false);
    portal.stdin?.write('1\n');
    await waitFor('dark again', async () => (await prefersDark()) === true);
  });

  it('keeps the main window theme command from changing the pages\u2019 colour scheme', async () => {
    expect(await app.invoke('set_window_theme', { dark: false })).toEqual({ ok: true, value: null });
    expect(await prefersDark()).toBe(true);
  });
});
