import { useRef, type ChangeEvent } from 'react';
import { ImagePlus, X } from 'lucide-react';
import { compressImage, type TodoRow } from '../data';
import { runAction, useTaskStore } from '../store';
import { Card } from './Card';
import { imageMessages, imageRefusal } from './imageChoice';

export function ImageCard({ todo }: { todo: TodoRow }) {
  const images = useTaskStore((s) => s.images);
  const addTodoImage = useTaskStore((s) => s.addTodoImage);
  const removeTodoImage = useTaskStore((s) => s.removeTodoImage);
  const openImagePreview = useTaskStore((s) => s.openImagePreview);
  const showToast = useTaskStore((s) => s.showToast);
  const inputRef = useRef<HTMLInputElement>(null);
  const shown = images.filter((img) => img.data || img.thumb);

  const onChosen = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    // Reset at once, so choosing the same file again still reports a change.
    e.target.value = '';
    if (!file) return;
    const refusal = imageRefusal(file);
    if (refusal) {
      showToast({ message: refusal });
      return;
    }
    try {
      await addTodoImage(todo.id, file.name, await compressImage(file));
    } catch {
      showToast({ message: imageMessages.failed });
    }
  };

  return (
    <Card caption="图片" data="images">
      {shown.length > 0 && (
        <div className="mb-2 grid grid-cols-3 gap-1.5">
          {shown.map((img) => (
            <div key={img.id} className="group/dimg relative" data-detail-image={img.id}>
              <button
                type="button"
                title="查看大图"
                className="block w-full"
                onClick={() => runAction(openImagePreview(img.id, img.file_name))}
              >
                <img
                  src={img.thumb || img.data || undefined}
                  alt={img.file_name}
                  draggable={false}
                  className="h-16 w-full rounded-md object-cover"
                />
              </button>
              <button
                type="button"
                title="删除图片"
                className="absolute -top-1.5 -right-1.5 flex h-4 w-4 items-center justify-center rounded-full bg-[#1e293b] text-[#fff] focus-visible:opacity-100 pointer-fine:opacity-0 pointer-fine:group-hover/dimg:opacity-100"
                onClick={() => runAction(removeTodoImage(img.id))}
              >
                <X size={10} />
              </button>
            </div>
          ))}
        </div>
      )}
      <button
        type="button"
        className="flex w-full items-center justify-center gap-1 rounded-md border border-dashed border-slate-300 py-1.5 text-xs text-slate-500 hover:border-sky-300 hover:text-sky-600"
        onClick={() => inputRef.current?.click()}
      >
        <ImagePlus size={12} /> 添加图片（自动压缩）
      </button>
      <input ref={inputRef} type="file" accept="image/*" className="hidden" onChange={(e) => void onChosen(e)} />
    </Card>
  );
}
