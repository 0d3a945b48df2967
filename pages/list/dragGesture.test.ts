import { describe, expect, it } from 'vitest';
import { dragThresholdPx, touchSlopPx } from './dragConstants';
import { idleGesture, stepGesture, type GestureEvent, type GestureState } from './dragGesture';

// The gesture from the first press to the end of the settle phase, as the page
// would feed it: each case plays events from idle and reads the phase it ends in
// and everything it asked the page to do, in order.

const press = (pointer: string, y = 100, id = 1, button = 0): GestureEvent => ({ type: 'press', id, key: 9, y, pointer, button });
const rowMove = (pointer: string, y: number, id = 1, buttons = 1): GestureEvent => ({
  type: 'row-move',
  id,
  y,
  pointer,
  buttons,
});
const windowMove = (y: number, buttons = 1, pointer = 'mouse'): GestureEvent => ({ type: 'window-move', y, pointer, buttons });
const hold: GestureEvent = { type: 'hold-elapsed' };
const begun: GestureEvent = { type: 'begun' };
const escape: GestureEvent = { type: 'escape' };
const settled: GestureEvent = { type: 'settled' };
const rowUp = (id = 1): GestureEvent => ({ type: 'row-release', id, end: 'drop' });
const windowUp: GestureEvent = { type: 'window-release', end: 'drop' };
const windowCancel: GestureEvent = { type: 'window-release', end: 'cancel' };

function play(events: GestureEvent[]): { state: GestureState; did: string[] } {
  let state = idleGesture;
  const did: string[] = [];
  for (const event of events) {
    const step = stepGesture(state, event);
    state = step.state;
    for (const e of step.effects) {
      if (e.type === 'begin') did.push(`begin ${e.id}@${e.startY}${e.moveTo === undefined ? '' : ` to ${e.moveTo}`}`);
      else if (e.type === 'move') did.push(`move ${e.y}`);
      else if (e.type === 'end') did.push(`end ${e.end}`);
      else did.push(e.type);
    }
  }
  return { state, did };
}

const below = 100 + dragThresholdPx - 1;
const past = 100 + dragThresholdPx;

describe('drag gesture', () => {
  it.each<{ name: string; events: GestureEvent[]; phase: GestureState['phase']; did: string[] }>([
    // Mouse: travel decides.
    { name: 'a mouse press blocks selection and waits', events: [press('mouse')], phase: 'pressed', did: ['block-selection'] },
    { name: 'a secondary button never presses', events: [press('mouse', 100, 1, 2)], phase: 'idle', did: [] },
    {
      name: 'mouse travel short of the threshold stays a press',
      events: [press('mouse'), rowMove('mouse', below)],
      phase: 'pressed',
      did: ['block-selection'],
    },
    {
      name: 'mouse travel to the threshold asks to begin and to follow',
      events: [press('mouse'), rowMove('mouse', past), begun],
      phase: 'dragging',
      did: ['block-selection', `begin 1@100 to ${past}`],
    },
    {
      name: 'a begin that failed is asked again on the next travel',
      events: [press('mouse'), rowMove('mouse', past), rowMove('mouse', past + 5)],
      phase: 'pressed',
      did: ['block-selection', `begin 1@100 to ${past}`, `begin 1@100 to ${past + 5}`],
    },
    {
      name: 'a move seen by another row does not count',
      events: [press('mouse'), rowMove('mouse', past, 2)],
      phase: 'pressed',
      did: ['block-selection'],
    },
    {
      name: 'a mouse moving with no button held was released unseen',
      events: [press('mouse'), rowMove('mouse', past, 2, 0)],
      phase: 'idle',
      did: ['block-selection', 'restore-selection'],
    },
    {
      name: 'a press released in place is over',
      events: [press('mouse'), rowUp()],
      phase: 'idle',
      did: ['block-selection', 'cancel-hold', 'restore-selection'],
    },
    {
      name: 'a press released outside its row is over',
      events: [press('mouse'), windowUp],
      phase: 'idle',
      did: ['block-selection', 'cancel-hold', 'restore-selection'],
    },
    // Touch and pen: the long press decides; moving first is a scroll.
    { name: 'a touch press starts the hold', events: [press('touch')], phase: 'pressed', did: ['block-selection', 'start-hold'] },
    {
      name: 'a touch held long enough asks to begin where it was pressed',
      events: [press('touch'), rowMove('touch', 100 + touchSlopPx), hold, begun],
      phase: 'dragging',
      did: ['block-selection', 'start-hold', 'begin 1@100'],
    },
    {
      name: 'a pen moving past the slop before the hold is a scroll',
      events: [press('pen'), rowMove('pen', 100 + touchSlopPx + 1), hold],
      phase: 'idle',
      did: ['block-selection', 'start-hold', 'cancel-hold', 'restore-selection'],
    },
    {
      name: 'a held touch whose begin failed begins on travel',
      events: [press('touch'), hold, rowMove('touch', past), begun],
      phase: 'dragging',
      did: ['block-selection', 'start-hold', 'begin 1@100', `begin 1@100 to ${past}`],
    },
    // The drag: moves follow, every way out settles.
    {
      name: 'window moves follow the pointer; row moves are the window’s to report',
      events: [press('mouse'), rowMove('mouse', past), begun, rowMove('mouse', 300), windowMove(300)],
      phase: 'dragging',
      did: ['block-selection', `begin 1@100 to ${past}`, 'move 300'],
    },
    ...(
      [
        ['release on the row', rowUp(), 'end drop'],
        ['release in the window', windowUp, 'end drop'],
        ['a mouse found released', windowMove(300, 0), 'end drop'],
        ['Escape', escape, 'end cancel'],
        ['a cancelled pointer', windowCancel, 'end cancel'],
      ] as const
    ).map(([how, event, end]) => ({
      name: `${how} ends the drag (${end})`,
      events: [press('mouse'), rowMove('mouse', past), begun, event],
      phase: 'settling' as const,
      did: ['block-selection', `begin 1@100 to ${past}`, end],
    })),
    {
      name: 'a release on another row leaves the drag on',
      events: [press('mouse'), rowMove('mouse', past), begun, rowUp(2)],
      phase: 'dragging',
      did: ['block-selection', `begin 1@100 to ${past}`, 'cancel-hold', 'restore-selection'],
    },
    {
      name: 'the release ends the drag once: the window’s release after the row’s is ignored',
      events: [press('mouse'), rowMove('mouse', past), begun, rowUp(), windowUp, escape],
      phase: 'settling',
      did: ['block-selection', `begin 1@100 to ${past}`, 'end drop'],
    },
    {
      name: 'a press while settling is ignored; settled gives the selection back',
      events: [press('mouse'), rowMove('mouse', past), begun, windowUp, press('mouse', 50, 2), settled],
      phase: 'idle',
      did: ['block-selection', `begin 1@100 to ${past}`, 'end drop', 'restore-selection'],
    },
    {
      name: 'a second press during a drag is ignored',
      events: [press('mouse'), rowMove('mouse', past), begun, press('touch', 50, 2)],
      phase: 'dragging',
      did: ['block-selection', `begin 1@100 to ${past}`],
    },
    {
      name: 'stray events in idle do nothing',
      events: [hold, begun, windowMove(5), escape, settled, windowUp],
      phase: 'idle',
      did: [],
    },
  ])('$name', ({ events, phase, did }) => {
    const played = play(events);
    expect(played.state.phase).toBe(phase);
    expect(played.did).toEqual(did);
  });
});
