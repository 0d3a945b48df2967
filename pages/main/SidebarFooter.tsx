// The sidebar's bottom row: the settings button and the theme switch.
import { Monitor, Moon, Settings, Sun, type LucideIcon } from 'lucide-react';
import { useTaskStore, type Theme } from '../store';
import { HintBubble } from '../ui/bound/HintBubble';
import { dismissHint, hints } from '../ui/bound/hints';

const themeButtons: Readonly<Record<Theme, { title: string; icon: LucideIcon }>> = {
  light: { title: '亮色模式 · 点击切换暗色（再点跟随系统）', icon: Moon },
  dark: { title: '暗色模式 · 点击切换为跟随系统', icon: Sun },
  system: { title: '跟随系统配色 · 点击切换亮色', icon: Monitor },
};

export function SidebarFooter({ collapsed, onOpenSettings }: { collapsed: boolean; onOpenSettings(): void }) {
  const theme = useTaskStore((s) => s.theme);
  const toggleTheme = useTaskStore((s) => s.toggleTheme);
  const ThemeIcon = themeButtons[theme].icon;
  return (
    <div
      className={`flex gap-1 border-t border-slate-200 py-3 ${collapsed ? 'flex-col items-center px-1' : 'items-center px-3'}`}
    >
      <div className={`relative ${collapsed ? '' : 'flex-1'}`}>
        <button
          type="button"
          data-settings-button=""
          title="外观、数据备份、云同步等设置"
          onClick={() => {
            dismissHint('settings');
            onOpenSettings();
          }}
          className={`flex h-8 items-center gap-2 rounded-lg text-[13px] text-slate-600 hover:bg-slate-200/50 ${
            collapsed ? 'w-8 justify-center' : 'w-full px-2'
          }`}
        >
          <Settings size={14} className="text-slate-400" />
          {!collapsed && '设置'}
        </button>
        <HintBubble {...hints.settings} />
      </div>
      <button
        type="button"
        data-theme-button={theme}
        title={themeButtons[theme].title}
        onClick={toggleTheme}
        className="flex h-8 w-8 items-center justify-center rounded-lg text-slate-400 hover:bg-slate-200/50 hover:text-slate-600"
      >
        <ThemeIcon size={14} />
      </button>
    </div>
  );
}
