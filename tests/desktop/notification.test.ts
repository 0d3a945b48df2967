// Reminders as the desktop's notification service sees them: what is sent (the
// body escaped for a service that reads markup) and what a click on one does (the
// main window opens at the task). The service
// is tests/desktop/notification_server.py on a private bus of the test's own.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, removeHome, startReadyDesktop, waitFor, type DesktopSession } from './harness';
import { startPrivateBus, type PrivateBus } from './privateBus';

interface Sent {
  id: number;
  app: string;
  summary: string;
  body: string;
  actions: string[];
}

interface NotificationServer {
  sent: Sent[];
  /** Plays the user's click on a notification (the service then closes it). */
  click(id: number): Promise<void>;
  stop(): Promise<void>;
}

async function startNotificationServer(env: NodeJS.ProcessEnv, caps: string[]): Promise<NotificationServer> {
  const child: ChildProcess = spawn(
    '/usr/bin/python3',
    [path.join(import.meta.dirname, 'notification_server.py'), caps.join(',')],
    { env, stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const sent: Sent[] = [];
  const lines: string[] = [];
  let partial = '';
  child.stdout?.on('data', (chunk: Buffer) => {
    partial += chunk.toString();
    const complete = partial.split('\n');
    partial = complete.pop() ?? '';
    for (const line of complete) {
      if (line.startsWith('{')) sent.push(JSON.parse(line) as Sent);
      else lines.push(line);
    }
  });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  await waitFor('the notification service', () => {
    if (child.exitCode !== null) throw new Error('the notification service ended early');
    return lines.includes('ready');
  });
  return {
    sent,
    async click(id) {
      child.stdin?.write(`invoke ${id} default\n`);
      await waitFor('the click', () => lines.includes(`done invoke ${id} default`));
    },
    async stop() {
      child.stdin?.end();
      if (child.exitCode === null) child.kill();
      await exited;
    },
  };
}

const mainVisible = async (app: DesktopSession) => {
  const r = await app.invoke<boolean>('plugin:window|is_visible', { label: 'main' });
  return r.ok && r.value;
};

async function hideMain(app: DesktopSession): Promise<void> {
  await app.invoke('plugin:window|hide', { label: 'main' });
  await waitFor('main hidden', async () => !(await mainVisible(app)));
}

async function notify(app: DesktopSession, server: NotificationServer, options: Record<string, unknown>): Promise<Sent> {
  const before = server.sent.length;
  expect(await app.invoke('plugin:notification|notify', { options })).toEqual({ ok: true, value: null });
  return waitFor('the notification', () => server.sent[before]);
}

describe('reminders on a notification service that reads markup and reports clicks', () => {
  let bus: PrivateBus;
  let server: NotificationServer;
  let app: DesktopSession;

  beforeAll(async () => {
    const home = makeHome();
    bus = await startPrivateBus(home, { keyring: false });
    home.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    server = await startNotificationServer(bus.env, ['body', 'body-markup', 'actions']);
    app = await startReadyDesktop({ home });
    await waitFor('the main page', () => app.execute<boolean>("return !!document.querySelector('[data-main-body]')"));
  });
  afterAll(async () => {
    await app?.close();
    await server?.stop();
    await bus?.stop();
    if (app) await removeHome(app.home);
  });

  it('sends a title with markup escaped in the body and the summary as it is', async () => {
    const title = '<a href="http://127.0.0.1/">链接</a> & <img src=x> 1<2';
    const sent = await notify(app, server, { title: '素笺提醒 & <b>', body: title });
    expect(sent).toMatchObject({
      app: '素笺',
      summary: '素笺提醒 & <b>',
      body: '&lt;a href=&quot;http://127.0.0.1/&quot;&gt;链接&lt;/a&gt; &amp; &lt;img src=x&gt; 1&lt;2',
      actions: [],
    });
  });

  it('opens the hidden main window at the task when its reminder is clicked', async () => {
    const main = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^素笺 · 待办$'], { encoding: 'utf8' });
    execFileSync('xdotool', ['windowfocus', '--sync', main.trim().split('\n')[0]]);
    await app.execute("document.querySelector('[data-quick-add] input').focus()");
    execFileSync('xdotool', ['type', '--delay', '20', 'call the bank']);
    execFileSync('xdotool', ['key', 'Return']);
    const id = await waitFor('the new task', () =>
      app.execute<number | false>(`
        const card = [...document.querySelectorAll('[data-todo-id]')].find((el) => el.textContent.includes('call the bank'));
        return card ? Number(card.getAttribute('data-todo-id')) : false;`),
    );
    await hideMain(app);

    const sent = await notify(app, server, { title: '素笺提醒', body: 'call the bank', todo: id });
    expect(sent.actions).toEqual(['default', '查看']);
    await server.click(sent.id);
    await waitFor('main shown', () => mainVisible(app));
    await waitFor('the task open in the detail panel', () =>
      app.execute<boolean>('return !!document.querySelector(`[data-detail-panel="${arguments[0]}"]`)', id),
    );
  });
});
