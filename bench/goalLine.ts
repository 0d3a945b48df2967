// The one form in which every benchmark prints a performance goal:
//   <what>: <figure> (reference <what the reference is>: <its figure>; ratio <x.xx>, goal ≤ <limit>) holds
// with MISSED in place of holds when the ratio is above the limit. A goal with an
// absolute limit has the limit itself as its reference and a ratio limit of 1.

export interface Goal {
  what: string;
  figure: number;
  reference: string;
  referenceFigure: number;
  /** The highest ratio figure / reference that meets the goal. */
  limit: number;
  unit?: string;
}

function amount(value: number, unit: string): string {
  const digits = Math.abs(value) >= 100 || Number.isInteger(value) ? 0 : 1;
  return `${value.toLocaleString('en-US', { maximumFractionDigits: digits, minimumFractionDigits: digits })} ${unit}`;
}

export function goalLine({ what, figure, reference, referenceFigure, limit, unit = 'ms' }: Goal): string {
  const ratio = figure / referenceFigure;
  const verdict = ratio <= limit ? 'holds' : 'MISSED';
  return `${what}: ${amount(figure, unit)} (reference ${reference}: ${amount(referenceFigure, unit)}; ratio ${ratio.toFixed(2)}, goal ≤ ${limit.toFixed(2)}) ${verdict}`;
}

/** An absolute limit: the reference is the limit itself. */
export function limitLine(what: string, figure: number, limitFigure: number, unit = 'ms'): string {
  return goalLine({ what, figure, reference: 'the limit', referenceFigure: limitFigure, limit: 1, unit });
}

export function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
