// The first-run guide: four pages over the main window, paged by buttons, dots,
// the arrow keys or a horizontal swipe. Finishing it in any way (skip, Escape, the
// backdrop, "开始使用") sets the onboarding flag, so it never opens by itself again.
//
// Swipe: the axis locks after 8 px of travel; only a horizontal lock moves the
// page area, and past either end the area follows at a third of the pointer, so an
// overscroll feels heavy. A swipe may end over the backdrop: the click that the
// browser then fires there is not the user's click on the backdrop and must not
// finish the guide, so the backdrop only counts clicks that also started on it.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { AlarmClock, CircleCheck, Image as ImageIcon, ListChecks, Tag, type LucideIcon } from 'lucide-react';
import { useTaskStore } from '../store';
import { CloseButton } from '../ui/CloseButton';
import { pressedKey } from '../ui/keys';
import { Backdrop } from '../ui/Modal';
import { useFocusTrap } from '../ui/useFocusTrap';

/** Horizontal travel (px) past which a released swipe changes the page. */
export const swipeThreshold = 56;
/** Travel (px) in either direction after which a swipe commits to an axis. */
export const axisLockDistance = 8;
/** Past the first or last page the area follows the pointer at this fraction. */
export const edgeResistance = 1 / 3;

interface OnboardingPage {
  title: string;
  body: ReactNode;
}

const features: { icon: LucideIcon; tile: string; name: string; description: string }[] = [
  { icon: ListChecks, tile: 'bg-sky-50 text-sky-600', name: '智能视图', description: '今天、计划、旗标、逾期自动归类' },
  { icon: Tag, tile: 'bg-emerald-50 text-emerald-600', name: '列表与标签', description: '自由分组，任务可拆子任务逐步推进' },
  { icon: AlarmClock, tile: 'bg-amber-50 text-amber-600', name: '到期提醒', description: '到点弹系统通知，重要的事不遗漏' },
  { icon: ImageIcon, tile: 'bg-violet-50 text-violet-600', name: '图片附件', description: '给任务补充截图与参考素材' },
];

const steps: { title: string; description: string }[] = [
  { title: '添加待办', description: '在列表上方的输入框输入标题，回车即可；可设定到期时间、旗标与标签。' },
  { title: '整理与推进', description: '拖动卡片调整顺序；点开任务可添加备注、子任务和图片附件。' },
  { title: '完成与找回', description: '点击圆圈打勾完成，重复任务自动生成下一期；误删的任务可在回收站恢复。' },
];

/** The opening and closing pages: a check-mark tile, a line and a short text, centred. */
function HeroBody({
  tile,
  mark,
  line,
  lineSize,
  text,
}: {
  tile: string;
  mark: string;
  line: string;
  lineSize: string;
  text: string;
}) {
  return (
    <div className="flex flex-col items-center gap-3 pt-2 text-center">
      <div className={`flex h-16 w-16 items-center justify-center rounded-2xl ${tile}`}>
        <CircleCheck size={34} className={mark} />
      </div>
      <div className={`${lineSize} font-medium`}>{line}</div>
      <p className="max-w-[300px] text-[13px] leading-6 text-slate-500">{text}</p>
    </div>
  );
}

export const onboardingPages: OnboardingPage[] = [
  {
    title: '欢迎使用素笺',
    body: (
      <HeroBody
        tile="bg-sky-500 shadow-md shadow-sky-200"
        mark="text-white"
        line="轻量、本地的待办管理"
        lineSize="text-[17px]"
        text="数据全部保存在本机，无需注册登录； 列表、标签、提醒、统计一站搞定，帮你把事情记下来、做完它。"
      />
    ),
  },
  {
    title: '核心功能',
    body: (
      <div className="grid grid-cols-1 gap-2.5 pt-2 sm:grid-cols-2">
        {features.map(({ icon: Icon, tile, name, description }) => (
          <div key={name} className="rounded-xl border border-slate-100 p-3">
            <div className={`flex h-7 w-7 items-center justify-center rounded-lg ${tile}`}>
              <Icon size={16} />
            </div>
            <div className="mt-2 text-[13px] font-medium">{name}</div>
            <div className="mt-0.5 text-[11px] leading-4 text-slate-400">{description}</div>
          </div>
        ))}
      </div>
    ),
  },
  {
    title: '三步上手',
    body: (
      <div className="flex flex-col gap-3 pt-2">
        {steps.map(({ title, description }, i) => (
          <div key={title} className="flex items-start gap-3">
            <div className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-sky-500 text-xs font-medium text-white">
              {String(i + 1)}
            </div>
            <div className="min-w-0">
              <div className="text-[13px] font-medium">{title}</div>
              <div className="mt-0.5 text-xs leading-5 text-slate-500">{description}</div>
            </div>
          </div>
        ))}
      </div>
    ),
  },
  {
    title: '一切就绪',
    body: (
      <HeroBody
        tile="bg-sky-50"
        mark="text-sky-600"
        line="现在开始记录你的第一件事吧"
        lineSize="text-[15px]"
        text="小贴士：侧栏底部的「设置」里可以切换亮暗主题、导出备份与配置 WebDAV 云同步。"
      />
    ),
  },
];

const lastPage = onboardingPages.length - 1;

/** Where a swipe starts; `axis` stays null until the pointer has travelled far enough. */
interface SwipeStart {
  x: number;
  y: number;
  axis: 'x' | 'y' | null;
}

/** The page area's offset for a horizontal travel of `dx` on page `index`. */
export function swipeOffset(index: number, dx: number): number {
  const pastEdge = (index === 0 && dx > 0) || (index === lastPage && dx < 0);
  return pastEdge ? dx * edgeResistance : dx;
}

/** Where a released swipe goes: past the threshold, a pull to the left turns forward. */
export function swipeTurn(axis: SwipeStart['axis'], offset: number): 'next' | 'previous' | null {
  if (axis !== 'x' || Math.abs(offset) <= swipeThreshold) return null;
  return offset < 0 ? 'next' : 'previous';
}

export function OnboardingDialog() {
  const open = useTaskStore((s) => s.onboardingOpen);
  // Mounted afresh at each opening, so the guide always starts on its first page.
  return open ? <OnboardingCard /> : null;
}

function OnboardingCard() {
  const finish = useTaskStore((s) => s.completeOnboarding);
  const [index, setIndex] = useState(0);
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const start = useRef<SwipeStart | null>(null);
  // The offset of the last move, read by the release: the state may not have
  // rendered it yet when a quick release comes right after the move.
  const lastOffset = useRef(0);
  // The keyboard stays in the guide; the layer itself takes the focus, so the arrow keys still page.
  const layer = useRef<HTMLDivElement>(null);
  useFocusTrap(layer);

  const next = () => setIndex((i) => Math.min(i + 1, lastPage));
  const previous = () => setIndex((i) => Math.max(i - 1, 0));

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = pressedKey(e);
      if (key === 'ArrowRight') setIndex((i) => Math.min(i + 1, lastPage));
      else if (key === 'ArrowLeft') setIndex((i) => Math.max(i - 1, 0));
      else if (key === 'Escape') finish();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [finish]);

  const endSwipe = () => {
    const axis = start.current?.axis ?? null;
    start.current = null;
    setDragging(false);
    const turn = swipeTurn(axis, lastOffset.current);
    lastOffset.current = 0;
    if (turn === 'next') next();
    else if (turn === 'previous') previous();
    setOffset(0);
  };

  const page = onboardingPages[index];
  return (
    <Backdrop onDismiss={finish} pressedHere layerRef={layer} className="z-[80] bg-slate-900/40 p-4" mark="data-onboarding">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="新手引导"
        className="relative w-[400px] max-w-full overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-lg"
        data-onboarding-card=""
        onClick={(e) => e.stopPropagation()}
        // Keys typed on the card's buttons reach neither the guide's keys nor the
        // page's shortcuts; their own default actions (Tab, Enter, Space) still run.
        onKeyDown={(e) => e.stopPropagation()}
      >
        <CloseButton title="跳过引导（Esc）" onClick={finish} className="absolute top-3 right-3 z-10 h-7 w-7" iconSize={15} />
        <div className="p-6">
          {/* Every page is laid out in the same cell, unseen, so the area takes the
              tallest page's height and the buttons below stay where the pointer
              left them as the pages turn. */}
          <div className="grid">
            {onboardingPages.map((p) => (
              <div key={p.title} aria-hidden="true" className="invisible min-h-[220px] [grid-area:1/1]">
                <h2 className="text-[15px] font-medium">{p.title}</h2>
                <div className="mt-3">{p.body}</div>
              </div>
            ))}
            <div
              key={index}
              className="min-h-[220px] touch-pan-y select-none [grid-area:1/1] [-webkit-user-select:none]"
              style={{ transform: `translateX(${offset}px)`, transition: dragging ? 'none' : 'transform 180ms ease' }}
              data-onboarding-page={index}
              onPointerDown={(e) => {
                if (e.button !== 0) return;
                // Moves and the release outside the area still belong to this swipe.
                e.currentTarget.setPointerCapture(e.pointerId);
                start.current = { x: e.clientX, y: e.clientY, axis: null };
                lastOffset.current = 0;
                setDragging(true);
              }}
              onPointerMove={(e) => {
                const s = start.current;
                if (!s) return;
                const dx = e.clientX - s.x;
                const dy = e.clientY - s.y;
                if (s.axis === null && (Math.abs(dx) > axisLockDistance || Math.abs(dy) > axisLockDistance)) {
                  s.axis = Math.abs(dx) > Math.abs(dy) ? 'x' : 'y';
                }
                if (s.axis === 'x') {
                  lastOffset.current = swipeOffset(index, dx);
                  setOffset(lastOffset.current);
                }
              }}
              onPointerUp={endSwipe}
              onPointerCancel={endSwipe}
            >
              <h2 className="text-[15px] font-medium">{page.title}</h2>
              <div className="mt-3">{page.body}</div>
            </div>
          </div>
          <div className="mt-5 flex items-center border-t border-slate-100 pt-4">
            <div className="flex flex-1 justify-center gap-1.5">
              {onboardingPages.map((p, i) => (
                <button
                  key={p.title}
                  type="button"
                  aria-label={`第 ${i + 1} 页`}
                  aria-current={i === index ? 'step' : undefined}
                  className={`h-1.5 rounded-full transition-all ${
                    i === index ? 'w-4 bg-sky-500' : 'w-1.5 bg-slate-200 hover:bg-slate-300'
                  }`}
                  onClick={() => setIndex(i)}
                />
              ))}
            </div>
            <div className="flex gap-2">
              {index > 0 && (
                <button
                  type="button"
                  className="rounded-lg border border-slate-200 px-3 py-1.5 text-[13px] text-slate-600 hover:border-sky-300 hover:text-sky-600"
                  onClick={previous}
                >
                  上一步
                </button>
              )}
              <button
                type="button"
                // A border of its own, unseen, so the row keeps its height when "上一步"
                // (which has one) comes and goes.
                className="rounded-lg border border-transparent bg-sky-500 px-4 py-1.5 text-[13px] text-white hover:bg-sky-600"
                onClick={index === lastPage ? finish : next}
              >
                {index === lastPage ? '开始使用' : '下一步'}
              </button>
            </div>
          </div>
        </div>
      </div>
    </Backdrop>
  );
}
