// The checks a chosen file passes before it is compressed and stored.
export const maxImageBytes = 10 * 1024 * 1024;

export const imageMessages = {
  notImage: '仅支持图片文件',
  tooLarge: '图片不能超过 10MB',
  failed: '图片读取失败，请重试',
} as const;

/** Why a chosen file is refused, or null when it may be stored. */
export function imageRefusal(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith('image/')) return imageMessages.notImage;
  if (file.size > maxImageBytes) return imageMessages.tooLarge;
  return null;
}
