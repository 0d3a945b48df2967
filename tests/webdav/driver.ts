import { spawn } from 'node:child_process';
import path from 'node:path';

// Runs the brisklist-webdav driver. BRISKLIST_WEBDAV_DRIVER points at another
// build of it; by default the project's build/ folder is used.
export const driverPath =
  process.env.BRISKLIST_WEBDAV_DRIVER ?? path.resolve(import.meta.dirname, '../../build/brisklist-webdav');

export interface DriverRun {
  code: number | null;
  stdout: Buffer;
  stderr: string;
}

export interface DriverOptions {
  input?: string | Buffer;
  env?: Record<string, string>;
}

export function runDriver(args: string[], options: DriverOptions = {}): Promise<DriverRun> {
  // No proxy may stand between the driver and the loopback servers.
  const env: Record<string, string> = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (value !== undefined && !/proxy/i.test(key)) env[key] = value;
  }
  Object.assign(env, options.env ?? {});
  return new Promise((resolve, reject) => {
    const child = spawn(driverPath, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    child.stdout.on('data', (chunk: Buffer) => out.push(chunk));
    child.stderr.on('data', (chunk: Buffer) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      resolve({ code, stdout: Buffer.concat(out), stderr: Buffer.concat(err).toString('utf8') });
    });
    child.stdin.on('error', () => {});
    child.stdin.end(options.input ?? '');
  });
}

export const check = (base: string, user: string, pass: string, options?: DriverOptions) =>
  runDriver(['check', base, user, pass], options);
export const upload = (
  base: string,
  user: string,
  pass: string,
  file: string,
  contents: string | Buffer,
  options?: DriverOptions,
) => runDriver(['upload', base, user, pass, file], { ...options, input: contents });
export const download = (base: string, user: string, pass: string, file: string, options?: DriverOptions) =>
  runDriver(['download', base, user, pass, file], options);
