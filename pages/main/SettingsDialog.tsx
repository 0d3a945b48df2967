// The main window's settings. Everything the dialog holds is created when it opens
// and dropped when it closes; only the stored settings outlive it. Sections that
// need the desktop program are left out in a plain browser.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Download, Monitor, Moon, RefreshCw, Sun, Upload, type LucideIcon } from 'lucide-react';
import { inShell } from '../shell/core';
import { emitDrawerEnabled, runAction, setDrawerTrayItem, useTaskStore, type NotifyPermission, type Theme } from '../store';
import { isDrawerEnabledSetting, settingKeys, writeSetting } from '../store/storage';
import { CloseButton } from '../ui/CloseButton';
import { Modal } from '../ui/Modal';
import { RestoreConfirm } from './RestoreConfirm';
import { autoUpdateKey, checkForUpdate, isAutoUpdateOn } from './updateCheck';
import { ButtonRow, Section, SwitchRow, actionButton, smallButton } from './settingsParts';
import { useEscapeKey } from '../ui/useEscapeKey';
import { WebdavSection } from './WebdavSection';

const themeOptions: ReadonlyArray<{ value: Theme; name: string; icon: LucideIcon }> = [
  { value: 'light', name: '亮色', icon: Sun },
  { value: 'dark', name: '暗色', icon: Moon },
  { value: 'system', name: '跟随系统', icon: Monitor },
];

const notifyDescriptions: Partial<Record<NotifyPermission, string>> = {
  granted: '已授权系统通知，待办到期自动提醒',
  denied: '通知权限被拒绝，需在系统设置中恢复后才能收到提醒',
};

export const autostartFailedText = '设置开机自启失败，请重试';

/** The theme cycle has three steps, so at most three toggles reach any choice. */
function chooseTheme(target: Theme): void {
  for (let i = 0; i < 3 && useTaskStore.getState().theme !== target; i++) useTaskStore.getState().toggleTheme();
}

function useAutostart(shell: boolean): [boolean | null, (on: boolean) => void] {
  const [state, setState] = useState<boolean | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    if (shell) {
      void (async () => {
        let answer = false;
        try {
          answer = await (await import('../shell/autostart')).isEnabled();
        } catch {
          // An unknown state is shown as off, and may be switched on.
        }
        if (alive.current) setState(answer);
      })();
    }
    return () => {
      alive.current = false;
    };
  }, [shell]);
  const change = (on: boolean) => {
    void (async () => {
      try {
        const autostart = await import('../shell/autostart');
        await (on ? autostart.enable() : autostart.disable());
        const now = await autostart.isEnabled();
        if (alive.current) setState(now);
      } catch {
        window.alert(autostartFailedText);
      }
    })();
  };
  return [state, change];
}

function useManualUpdateCheck(): { busy: boolean; message: string; check(): void } {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const check = () => {
    setBusy(true);
    setMessage('');
    void checkForUpdate(false).then((result) => {
      if (!alive.current) return;
      setBusy(false);
      setMessage(result.msg);
    });
  };
  return { busy, message, check };
}

export function SettingsDialog({ onClose }: { onClose(): void }) {
  const shell = inShell();
  const theme = useTaskStore((s) => s.theme);
  const notifyEnabled = useTaskStore((s) => s.notifyEnabled);
  const notifyPermission = useTaskStore((s) => s.notifyPermission);
  const [drawerOn, setDrawerOn] = useState(() => shell && isDrawerEnabledSetting());
  const [autostart, setAutostart] = useAutostart(shell);
  const [autoUpdate, setAutoUpdate] = useState(isAutoUpdateOn);
  const update = useManualUpdateCheck();
  const [confirmOpen, setConfirmOpen] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  useEscapeKey(onClose);

  const switchDrawer = (on: boolean) => {
    setDrawerOn(on);
    writeSetting(settingKeys.drawerEnabled, on ? '1' : '0');
    void emitDrawerEnabled(on);
    void setDrawerTrayItem(on);
  };
  const confirmRestore = () => {
    setConfirmOpen(false);
    if (shell) runAction(useTaskStore.getState().importBackup());
    else fileInput.current?.click();
  };

  return createPortal(
    <Modal
      onDismiss={onClose}
      cardClass="max-h-[80vh] w-[420px] overflow-y-auto p-5 shadow-lg"
      mark="data-settings-dialog"
      over={confirmOpen && <RestoreConfirm onCancel={() => setConfirmOpen(false)} onConfirm={confirmRestore} />}
    >
      <div className="mb-3 flex items-center justify-between">
        <div className="text-[15px] font-medium text-slate-800">设置</div>
        <CloseButton title="关闭 (Esc)" onClick={onClose} iconSize={16} />
      </div>

      <Section title="外观">
        <div className="flex gap-2">
          {themeOptions.map(({ value, name, icon: Icon }) => (
            <button
              key={value}
              type="button"
              data-theme-option={value}
              onClick={() => chooseTheme(value)}
              className={`flex flex-1 items-center justify-center gap-1 rounded-lg border p-2 text-xs ${
                theme === value
                  ? 'border-sky-300 bg-sky-50 text-sky-700'
                  : 'border-slate-200 bg-white text-slate-600 hover:border-sky-200 hover:text-sky-600'
              }`}
            >
              <Icon size={14} /> {name}
            </button>
          ))}
        </div>
      </Section>

      {shell && (
        <Section title="桌面抽屉">
          <SwitchRow
            name="显示屏幕右缘热条"
            description="悬停呼出快捷面板，鼠标移开自动收起；全局快捷键 Ctrl+Shift+L（被占用时自动改用 Ctrl+Alt+L），托盘右键菜单同样可呼出。"
            checked={drawerOn}
            onChange={switchDrawer}
          />
        </Section>
      )}

      <Section title="通知">
        <SwitchRow
          name="到期提醒通知"
          description={notifyDescriptions[notifyPermission] ?? '开启后首次会请求系统通知权限'}
          checked={notifyEnabled}
          onChange={(on) => useTaskStore.getState().setNotifyEnabled(on)}
        />
      </Section>

      {shell && (
        <Section title="通用">
          <SwitchRow
            name="开机自启动"
            description="登录系统后自动在后台启动素笺（启动后仅显示托盘与热条）"
            checked={autostart === true}
            disabled={autostart === null}
            onChange={setAutostart}
          />
          <ButtonRow name="应用更新" description={update.message || '手动检查服务器上的新版本'}>
            <button type="button" className={`${smallButton} flex items-center`} disabled={update.busy} onClick={update.check}>
              <RefreshCw size={12} className={update.busy ? 'animate-spin' : ''} /> 检查更新
            </button>
          </ButtonRow>
          <SwitchRow
            name="启动时自动检查更新"
            description="启动后静默检查，发现新版本自动安装并重启（关闭则仅手动检查）"
            checked={autoUpdate}
            onChange={(on) => {
              setAutoUpdate(on);
              writeSetting(autoUpdateKey, on ? '1' : '0');
            }}
          />
        </Section>
      )}

      {shell && <WebdavSection />}

      <Section title="数据备份">
        <div className="flex gap-2">
          <button
            type="button"
            className={actionButton}
            title="导出全部数据为 JSON 备份文件"
            data-backup-export=""
            onClick={() => runAction(useTaskStore.getState().exportBackup())}
          >
            <Download size={13} /> 导出
          </button>
          <button
            type="button"
            className={actionButton}
            title="从备份文件恢复（覆盖当前数据）"
            data-backup-restore=""
            onClick={() => setConfirmOpen(true)}
          >
            <Upload size={13} /> 恢复
          </button>
        </div>
        <div className="mt-2 text-[11px] leading-4 text-slate-400">
          备份包含列表、待办、标签、子任务与图片；恢复会覆盖当前全部数据。
        </div>
        <input
          ref={fileInput}
          type="file"
          accept="application/json,.json"
          className="hidden"
          data-backup-file=""
          onChange={(e) => {
            const file = e.target.files?.[0];
            // Emptied at once, so choosing the same file again is noticed.
            e.target.value = '';
            if (file) runAction(useTaskStore.getState().importBackup(file));
          }}
        />
      </Section>

      <Section attr="guide">
        <ButtonRow name="新手引导" description="回顾应用的核心功能与快速上手步骤">
          <button
            type="button"
            className={smallButton}
            onClick={() => {
              onClose();
              useTaskStore.getState().setOnboardingOpen(true);
            }}
          >
            重新查看
          </button>
        </ButtonRow>
      </Section>
    </Modal>,
    document.body,
  );
}
