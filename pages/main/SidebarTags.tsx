// The sidebar's tags, each with its count of open tasks; a click adds the tag to
// the tag view or takes it off. Below them the field for a new tag.
import { useState } from 'react';
import { useTaskStore } from '../store';
import { InlineField } from './InlineField';
import { SidebarTagItem } from './SidebarTagItem';
import { AddButton, SectionHeading, commitNew } from './sidebarParts';

export function SidebarTags({ collapsed, tagCounts }: { collapsed: boolean; tagCounts: Map<number, number> }) {
  const tags = useTaskStore((s) => s.tags);
  const view = useTaskStore((s) => s.view);
  const addTag = useTaskStore((s) => s.addTag);
  const [newTagOpen, setNewTagOpen] = useState(false);

  return (
    <>
      <SectionHeading collapsed={collapsed} label="标签" />
      {tags.map((t) => (
        <SidebarTagItem
          key={t.id}
          tag={t}
          collapsed={collapsed}
          count={tagCounts.get(t.id) ?? 0}
          selected={view.type === 'tags' && view.ids.includes(t.id)}
        />
      ))}
      {newTagOpen ? (
        <InlineField
          placeholder="标签名称，回车确认"
          className="my-1 h-8 w-full"
          onCommit={commitNew(addTag, () => setNewTagOpen(false))}
          onCancel={() => setNewTagOpen(false)}
        />
      ) : (
        <AddButton
          collapsed={collapsed}
          label="新建标签"
          title="新建标签"
          onClick={() => setNewTagOpen(true)}
          mark="data-new-tag"
        />
      )}
      {!collapsed && tags.length > 1 && view.type === 'tags' && (
        <div className="mt-1 px-2 text-[11px] text-slate-400" data-tag-note="">
          已选 {view.ids.length} 个标签，同时满足才显示（与关系），点击标签可增减
        </div>
      )}
    </>
  );
}
