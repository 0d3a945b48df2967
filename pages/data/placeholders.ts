/** One "?" per value, separated by commas: id lists are always bound, never spliced. */
export function placeholders(count: number): string {
  return Array.from({ length: count }, () => '?').join(',');
}
