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

export interface MeasuredDriverRun extends DriverRun {
  /** The driver's peak resident memory (the kernel's high-water mark), in bytes. */
  peakMemoryBytes: number;
}

// Runs the driver as its own child and reports the child's peak resident memory
// from wait4 on a fourth descriptor, so that the driver's output stays its own.
const measureScript = `
import os, sys
pid = os.fork()
if pid == 0:
    os.close(3)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
os.write(3, str(usage.ru_maxrss * 1024).encode())
sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128)
`;

function driverEnv(options: DriverOptions): Record<string, string> {
  // No proxy may stand between the driver and the loopback servers.
  const env: Record<string, string> = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (value !== undefined && !/proxy/i.test(key)) env[key] = value;
  }
  return Object.assign(env, options.env ?? {});
}

function run(command: string, args: string[], options: DriverOptions, measured: boolean): Promise<MeasuredDriverRun> {
  return new Promise((resolve, reject) => {
    const stdio: Array<'pipe'> = measured ? ['pipe', 'pipe', 'pipe', 'pipe'] : ['pipe', 'pipe', 'pipe'];
    const child = spawn(command, args, { env: driverEnv(options), stdio });
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    const peak: Buffer[] = [];
    child.stdout!.on('data', (chunk: Buffer) => out.push(chunk));
    child.stderr!.on('data', (chunk: Buffer) => err.push(chunk));
    if (measured) (child.stdio[3] as NodeJS.ReadableStream).on('data', (chunk: Buffer) => peak.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      resolve({
        code,
        stdout: Buffer.concat(out),
        stderr: Buffer.concat(err).toString('utf8'),
        peakMemoryBytes: Number(Buffer.concat(peak).toString()),
      });
    });
    child.stdin!.on('error', () => {});
    child.stdin!.end(options.input ?? '');
  });
}

export function runDriver(args: string[], options: DriverOptions = {}): Promise<DriverRun> {
  return run(driverPath, args, options, false);
}

export function runDriverMeasured(args: string[], options: DriverOptions = {}): Promise<MeasuredDriverRun> {
  return run('/usr/bin/python3', ['-c', measureScript, driverPath, ...args], options, true);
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
