// A data folder on a full disk: the program runs in a mount namespace of its own,
// where the folder is a small tmpfs filled to the last block, and is ended with
// SIGTERM. The window state written at exit cannot fit; the last good one must stay.
import { execFileSync } from 'node:child_process';
import { afterEach, expect, it } from 'vitest';
import { binary, makeHome, removeHome, type DesktopHome } from './harness';

let home: DesktopHome | null = null;
afterEach(async () => {
  if (home) await removeHome(home);
  home = null;
});

const goodState = JSON.stringify({
  main: { x: 40, y: 30, width: 1000, height: 700, maximized: false, visible: true, decorated: false, fullscreen: false },
});

// Runs inside `unshare -m`: the mount and everything written to it vanish with the namespace,
// so the script reports the exit code and the state file on its standard output.
const script = `
set -u
dir="$1"; bin="$2"; state="$3"
mkdir -p "$dir"
mount -t tmpfs -o size=512k tmpfs "$dir"
printf '%s' "$state" > "$dir/.window-state.json"
dd if=/dev/zero of="$dir/filler" bs=4k >/dev/null 2>&1 || true
"$bin" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
kill -TERM "$pid"
wait "$pid"
echo "exit=$?"
cat "$dir/.window-state.json"
`;

it('keeps the last good window state when the disk is full at exit', () => {
  home = makeHome();
  const out = execFileSync(
    'unshare',
    ['-m', '--propagation', 'private', 'bash', '-c', script, 'bash', home.dataDir, binary, goodState],
    {
      env: home.env,
      encoding: 'utf8',
      timeout: 60000,
    },
  );
  const [exitLine, ...rest] = out.trim().split('\n');
  expect(exitLine).toBe('exit=0');
  expect(rest.join('\n')).toBe(goodState);
});
