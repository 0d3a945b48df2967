import { markHintSeen } from '../../store/flags';

export type HintId = 'batch' | 'recycle' | 'settings';

export interface HintDefinition {
  id: HintId;
  text: string;
  side: 'bottom' | 'top';
  align: 'left' | 'right';
  delay: number;
}

/** The one-time tips, keyed by id; each owner anchors its bubble on one control. */
export const hints: Readonly<Record<HintId, HintDefinition>> = {
  batch: { id: 'batch', text: '进入多选模式，可批量完成或删除待办', side: 'bottom', align: 'right', delay: 400 },
  recycle: { id: 'recycle', text: '已删除的任务在这里保留 30 天，可随时恢复', side: 'bottom', align: 'left', delay: 800 },
  settings: { id: 'settings', text: '主题、备份与云同步都在这里', side: 'top', align: 'left', delay: 1600 },
};

/** Hides the tip for good; every bubble with that id on the page goes at once. */
export function dismissHint(id: string): void {
  markHintSeen(id);
}
