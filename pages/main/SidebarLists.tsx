// The sidebar's lists, each with its count of open tasks, and the field for a new
// one (also opened by Ctrl+N through `newListEvent`).
import { useEffect, useMemo, useState } from 'react';
import { useTaskStore } from '../store';
import { InlineField } from './InlineField';
import { SidebarListItem } from './SidebarListItem';
import { AddButton, SectionHeading, commitNew } from './sidebarParts';
import { newListEvent } from './useMainShortcuts';

export function SidebarLists({ collapsed, listCounts }: { collapsed: boolean; listCounts: Map<number, number> }) {
  const lists = useTaskStore((s) => s.lists);
  const view = useTaskStore((s) => s.view);
  const addList = useTaskStore((s) => s.addList);
  const [newListOpen, setNewListOpen] = useState(false);

  useEffect(() => {
    const onNewList = () => setNewListOpen(true);
    window.addEventListener(newListEvent, onNewList);
    return () => window.removeEventListener(newListEvent, onNewList);
  }, []);

  const defaultList = useMemo(() => {
    const marked = lists.find((l) => l.is_default === 1);
    const chosen =
      marked ?? lists.reduce<(typeof lists)[number] | undefined>((low, l) => (!low || l.id < low.id ? l : low), undefined);
    return chosen ? { id: chosen.id, name: chosen.name } : null;
  }, [lists]);

  return (
    <>
      <SectionHeading collapsed={collapsed} label="我的列表" />
      {lists.map((l) => (
        <SidebarListItem
          key={l.id}
          id={l.id}
          name={l.name}
          collapsed={collapsed}
          count={listCounts.get(l.id) ?? 0}
          current={view.type === 'list' && view.id === l.id}
          defaultList={defaultList}
          listCount={lists.length}
        />
      ))}
      {newListOpen ? (
        <InlineField
          placeholder="列表名称，回车确认"
          className="my-1 h-8 w-full"
          onCommit={commitNew(addList, () => setNewListOpen(false))}
          onCancel={() => setNewListOpen(false)}
        />
      ) : (
        <AddButton
          collapsed={collapsed}
          label="新建列表"
          title={collapsed ? '新建列表（Ctrl+N）' : '快捷键 Ctrl+N'}
          onClick={() => setNewListOpen(true)}
          mark="data-new-list"
        />
      )}
    </>
  );
}
