// The quick panel page: the strip with its handle at the screen's right edge,
// the card, and the store's toast. The window behaviour lives in
// DrawerController (drawerMotion.ts); this component starts it and renders.
// A failed start of the store keeps the strip and shows its reason in the card:
// the window docks and opens as always, so it never sits over the desktop.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { readSetting } from '../store/storage';
import { runAction, useTaskStore } from '../store';
import { Toast } from '../ui/bound/Toast';
import { pressedKey } from '../ui/keys';
import { hotZoneHalfHeight } from './drawerConstants';
import { DrawerCard } from './DrawerCard';
import { DrawerController, drawerPinKey, type DrawerHost } from './drawerMotion';
import { drawerWindow, openMainWithTodo } from './drawerWindow';

/** Whether a pointer on the strip is close enough to the handle to open the panel. */
function nearHandle(e: MouseEvent<HTMLElement>): boolean {
  const box = e.currentTarget.getBoundingClientRect();
  return Math.abs(e.clientY - (box.top + box.height / 2)) <= hotZoneHalfHeight;
}

/**
 * A closing panel lets go of its fields. The window keeps the keyboard after it
 * slides out (nothing else asked for it), so a caret left in the quick input would
 * take keys typed into the hidden panel and keep counting as typing, which holds
 * every later hover opening open after the pointer has left.
 */
function leaveFocusedField(): void {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && focused !== document.body) focused.blur();
}

export function DrawerPanel() {
  const initError = useTaskStore((s) => s.initError);
  const [openShown, setOpenShown] = useState(false);
  const [pinned, setPinned] = useState(() => readSetting(drawerPinKey) === '1');
  const controllerRef = useRef<DrawerController | null>(null);

  useEffect(() => {
    void useTaskStore.getState().init({ skipSeed: true });
    const host: DrawerHost = {
      refresh: (options) => runAction(useTaskStore.getState().refreshAll(options)),
      openChanged: (open) => {
        setOpenShown(open);
        if (!open) leaveFocusedField();
      },
      pinChanged: setPinned,
      // On the root element, so tests and the benchmark see the motion without a render.
      motionChanged: (motion) => document.documentElement.setAttribute('data-drawer-state', motion),
      placeChanged: (x) => document.documentElement.setAttribute('data-drawer-x', String(x)),
    };
    const controller = new DrawerController(drawerWindow(), host);
    controllerRef.current = controller;
    const onKey = (e: KeyboardEvent) => {
      if (controller.escapeCollapses(pressedKey(e), e.target)) controller.collapseDrawer();
    };
    window.addEventListener('keydown', onKey);
    void controller.start();
    return () => {
      window.removeEventListener('keydown', onKey);
      controller.dispose();
      controllerRef.current = null;
    };
  }, []);

  const collapse = useCallback(() => controllerRef.current?.collapseDrawer(), []);
  const togglePin = useCallback(() => controllerRef.current?.togglePin(), []);
  const openMain = useCallback((id?: number) => {
    const controller = controllerRef.current;
    if (!controller?.docked) return;
    void openMainWithTodo(id);
    controller.collapseDrawer();
  }, []);
  const setTyping = useCallback((typing: boolean) => {
    if (controllerRef.current) controllerRef.current.typing = typing;
  }, []);
  const setMenuOpen = useCallback((open: boolean) => {
    if (controllerRef.current) controllerRef.current.menuOpen = open;
  }, []);

  return (
    <div data-drawer-panel="" className="flex h-screen w-screen">
      <div
        data-drawer-strip=""
        title="素笺快捷面板"
        className="flex w-[3px] shrink-0 cursor-pointer items-center"
        onPointerEnter={(e) => {
          const controller = controllerRef.current;
          if (controller && !controller.isOpen && nearHandle(e)) void controller.expandDrawer(false, true);
        }}
        onClick={(e) => {
          if (nearHandle(e)) void controllerRef.current?.expandDrawer(false, true);
        }}
      >
        <div
          className={`h-9 w-[3px] rounded-full bg-gradient-to-b from-sky-400 to-indigo-500 transition-opacity ${
            openShown ? 'opacity-40' : 'opacity-90'
          }`}
        />
      </div>
      {initError !== null ? (
        <div
          data-drawer-failure=""
          className="flex min-w-0 flex-1 items-center justify-center overflow-hidden rounded-l-xl border-y-2 border-l-2 border-slate-200 bg-white px-4 text-center text-[12px] text-red-400 shadow-[0_0_18px_rgb(15_23_42/0.08)]"
        >
          面板初始化失败：{initError}
        </div>
      ) : (
        <DrawerCard
          pinned={pinned}
          onTogglePin={togglePin}
          onCollapse={collapse}
          onOpenMain={openMain}
          onTyping={setTyping}
          onMenuOpen={setMenuOpen}
        />
      )}
      <Toast />
    </div>
  );
}
