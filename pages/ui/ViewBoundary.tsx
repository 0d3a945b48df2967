// Keeps a view's failure to draw inside that view. Without it, one value a view
// cannot read throws during render and React unmounts the whole page: no sidebar,
// no settings, no restore, and the same again after every reload. With it, the
// view that failed shows a line and a retry, and everything around it works.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorMessage } from '../shell/core';

interface Props {
  /** What the view is, for the line shown in its place ("任务列表"). */
  name: string;
  /** A change of this value (the chosen view, the selected task) tries drawing again. */
  resetKey?: unknown;
  children: ReactNode;
  className?: string;
}

interface State {
  error: unknown;
  failedKey: unknown;
}

export const viewFailedText = (name: string) => `${name}无法显示`;

export class ViewBoundary extends Component<Props, State> {
  override state: State = { error: null, failedKey: undefined };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error ?? new Error('unknown') };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    // Another view or another task chosen: draw again rather than keep the failure.
    if (state.error !== null && props.resetKey !== state.failedKey) return { error: null, failedKey: props.resetKey };
    if (state.error === null && props.resetKey !== state.failedKey) return { failedKey: props.resetKey };
    return null;
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`[view] ${this.props.name} failed to draw:`, error, info.componentStack);
  }

  override render(): ReactNode {
    if (this.state.error === null) return this.props.children;
    return (
      <div
        className={this.props.className ?? 'flex min-w-0 flex-1 flex-col items-center justify-center gap-2 px-6 text-center'}
        data-view-failed={this.props.name}
        role="alert"
      >
        <div className="text-sm text-slate-500">{viewFailedText(this.props.name)}</div>
        <div className="max-w-sm text-xs break-all text-slate-400">{errorMessage(this.state.error)}</div>
        <button
          type="button"
          className="mt-1 rounded-lg border border-sky-300 px-3 py-1 text-xs text-sky-600 hover:bg-sky-50"
          onClick={() => this.setState({ error: null })}
        >
          重试
        </button>
      </div>
    );
  }
}
