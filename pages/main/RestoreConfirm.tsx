import { Modal } from '../ui/Modal';

export interface RestoreConfirmProps {
  onCancel(): void;
  onConfirm(): void;
}

/**
 * Asks before a file restore replaces everything. It sits inside the settings
 * dialog's backdrop, so a click on its own backdrop closes both.
 */
export function RestoreConfirm({ onCancel, onConfirm }: RestoreConfirmProps) {
  return (
    <Modal onDismiss={onCancel} cardClass="w-80 p-5 shadow-lg" mark="data-restore-confirm">
      <div className="text-sm font-medium text-slate-800">从备份恢复数据？</div>
      <div className="mt-1 text-xs leading-5 text-slate-500">
        导入将<b className="font-bold text-red-500">覆盖当前全部数据</b>（列表、待办、标签、图片），建议先导出一份当前备份。
      </div>
      <div className="mt-4 flex flex-col gap-2">
        <button
          type="button"
          className="rounded-lg bg-red-500 px-3 py-2 text-[13px] text-[#fff] hover:bg-red-600"
          onClick={onConfirm}
        >
          选择备份文件并恢复
        </button>
        <button type="button" className="text-[13px] text-slate-500 hover:text-slate-700" onClick={onCancel}>
          取消
        </button>
      </div>
    </Modal>
  );
}
