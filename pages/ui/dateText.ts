/** YYYY-MM-DD as 2024年5月1日; anything that is not three positive numbers comes back unchanged. */
export function fullDateLabel(text: string): string {
  const parts = text.split('-');
  if (parts.length < 3) return text;
  const [y, m, d] = parts.slice(0, 3).map((p) => (p.trim() === '' ? NaN : Number(p)));
  if (!y || !m || !d || !Number.isFinite(y) || !Number.isFinite(m) || !Number.isFinite(d)) return text;
  return `${y}年${m}月${d}日`;
}

/** Local midnight of a YYYY-MM-DD text, or undefined when it is not one. */
export function textToLocalDate(text: string | null): Date | undefined {
  if (!text) return undefined;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!m) return undefined;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}
