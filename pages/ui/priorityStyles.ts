// Names and pill colours of the four priorities; shared by every view that shows one.
export interface PriorityStyle {
  name: string;
  classes: string;
}

export const priorityStyles: Record<number, PriorityStyle> = {
  0: { name: '无', classes: '' },
  1: { name: '低', classes: 'text-sky-700 bg-sky-50' },
  2: { name: '中', classes: 'text-amber-700 bg-amber-50' },
  3: { name: '高', classes: 'text-red-700 bg-red-50' },
};

/** The style of a stored priority; values outside 0..3 read as none. */
export function priorityStyle(priority: number): PriorityStyle {
  return priorityStyles[priority] ?? priorityStyles[0];
}
