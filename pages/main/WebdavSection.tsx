import { useEffect, useRef, useState } from 'react';
import { CloudDownload, CloudUpload } from 'lucide-react';
import { errorMessage, invoke } from '../shell/core';
import { useTaskStore } from '../store';
import { readerPieces, writeInto } from '../store/backupFiles';
import { Section, actionButton } from './settingsParts';
import {
  loadWebdavPassword,
  readWebdavAccount,
  saveWebdavPassword,
  saveWebdavRecord,
  webdavBackupFile,
  type PasswordKeeping,
  type WebdavConfig,
} from './webdavAccount';

type WebdavStatus = 'idle' | 'check' | 'up' | 'down';

const inputClass =
  'min-w-0 rounded-lg border border-slate-200 bg-white px-2.5 py-2 text-xs text-slate-700 outline-none focus:border-sky-300';

export const memoryPasswordNote = '系统密钥环不可用：密码只保存在本次运行中，重启后需重新输入';

/** The WebDAV account, its test and the two manual transfers (desktop program only). */
export function WebdavSection() {
  // Address and account name are at hand in local storage: shown and editable
  // at once. Only the password waits for the Secret Service.
  const [config, setConfig] = useState<WebdavConfig>(readWebdavAccount);
  const [keeping, setKeeping] = useState<PasswordKeeping>('keyring');
  const [status, setStatus] = useState<WebdavStatus>('idle');
  const [loaded, setLoaded] = useState(false);
  const [message, setMessage] = useState('');
  const alive = useRef(true);
  // A password typed before the Secret Service answered wins over its late answer.
  const passTyped = useRef(false);

  useEffect(() => {
    alive.current = true;
    void loadWebdavPassword().then(({ pass, keeping: kept }) => {
      if (!alive.current) return;
      setLoaded(true);
      if (passTyped.current) return;
      setConfig((c) => ({ ...c, pass }));
      setKeeping(kept);
    });
    return () => {
      alive.current = false;
    };
  }, []);

  const edit = (patch: Partial<WebdavConfig>) => {
    setConfig((c) => {
      const next = { ...c, ...patch };
      if (patch.url !== undefined || patch.user !== undefined) saveWebdavRecord(next);
      return next;
    });
    if (patch.pass !== undefined) {
      passTyped.current = true;
      void saveWebdavPassword(patch.pass).then((kept) => {
        if (alive.current) setKeeping(kept);
      });
    }
  };

  const endpoint = { base: config.url, username: config.user, password: config.pass };
  const run = async (kind: Exclude<WebdavStatus, 'idle'>, work: () => Promise<string>, failure: string) => {
    setStatus(kind);
    setMessage('');
    let text: string;
    try {
      text = await work();
    } catch (error) {
      text = failure + errorMessage(error);
    }
    if (!alive.current) return;
    setMessage(text);
    setStatus('idle');
  };

  const test = () =>
    run(
      'check',
      async () => {
        await invoke('webdav_check', endpoint);
        return '连接成功';
      },
      '',
    );
  const backUp = () =>
    run(
      'up',
      async () => {
        // Written piece by piece into the program, which sends it as one body.
        const writer = await invoke<string>('backup_writer_open', {});
        const written = await writeInto(writer);
        await invoke('webdav_upload', { ...endpoint, file: webdavBackupFile, writer });
        return `已备份到云端（${written.topLevelTodos} 条待办）`;
      },
      '备份失败：',
    );
  const restore = () =>
    run(
      'down',
      async () => {
        // Fetched whole by the program, read from it piece by piece.
        const reader = await invoke<string>('webdav_download_reader', { ...endpoint, file: webdavBackupFile });
        await useTaskStore.getState().restoreFromText(readerPieces(reader));
        return '已从云端恢复';
      },
      '恢复失败：',
    );

  const busy = status !== 'idle';
  const transferOff = busy || !config.url || !config.user;
  return (
    <Section title="WebDAV 云备份">
      <div className="flex flex-col gap-2" data-webdav={loaded ? 'loaded' : 'loading'}>
        <input
          className={inputClass}
          value={config.url}
          placeholder="服务器地址，如 https://dav.example.com/dav/brisklist"
          onChange={(e) => edit({ url: e.target.value })}
          data-webdav-url=""
        />
        <div className="flex gap-2">
          <input
            className={`${inputClass} flex-1`}
            value={config.user}
            placeholder="账号"
            autoComplete="off"
            onChange={(e) => edit({ user: e.target.value })}
            data-webdav-user=""
          />
          <input
            className={`${inputClass} flex-1`}
            type="password"
            value={config.pass}
            placeholder="密码/授权码"
            autoComplete="new-password"
            onChange={(e) => edit({ pass: e.target.value })}
            data-webdav-pass=""
          />
        </div>
        {keeping === 'memory' && (
          <div className="text-[11px] leading-4 text-amber-600" data-webdav-keyring-note="">
            {memoryPasswordNote}
          </div>
        )}
        <div className="flex gap-2">
          <button type="button" className={actionButton} disabled={busy || !config.url} onClick={() => void test()}>
            测试连接
          </button>
          <button
            type="button"
            className={actionButton}
            disabled={transferOff}
            title={`把当前全部数据备份为云端的 ${webdavBackupFile}`}
            onClick={() => void backUp()}
          >
            <CloudUpload size={13} /> 备份到云端
          </button>
          <button
            type="button"
            className={actionButton}
            disabled={transferOff}
            title={`用云端的 ${webdavBackupFile} 覆盖本地数据（含导入前快照兜底）`}
            onClick={() => void restore()}
          >
            <CloudDownload size={13} /> 从云端恢复
          </button>
        </div>
        {message && (
          <div className="text-[11px] leading-4 text-slate-500" data-webdav-message="">
            {message}
          </div>
        )}
        <div className="text-[11px] leading-4 text-slate-400">
          兼容坚果云等标准 WebDAV 网盘；备份与恢复均为手动触发，恢复会覆盖本地数据。
        </div>
      </div>
    </Section>
  );
}
