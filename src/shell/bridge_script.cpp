#include "shell/bridge_script.h"

#include "shell/json.h"

namespace shell {

std::string bridge_script(std::string_view label) {
  // The label travels as a JSON literal; nothing of it is ever code.
  const std::string label_literal = Json(label).dump(-1, ' ', true);
  return R"JS((function () {
  'use strict';
  if (window.__BRISKLIST_IPC__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brisklist;
  if (!handler) return;
  var label = )JS" + label_literal + R"JS(;
  var post = handler.postMessage.bind(handler);
  var parse = JSON.parse, stringify = JSON.stringify;
  function invoke(cmd, args) {
    var text;
    try {
      text = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e);
    }
    return post(text).then(function (reply) { return parse(reply); });
  }
  function deliver(text) {
    var message = parse(text);
    window.dispatchEvent(new CustomEvent('brisklist:ipc', { detail: { event: message.event, payload: message.payload } }));
  }
  Object.defineProperty(window, '__BRISKLIST_IPC__', {
    value: Object.freeze({ label: label, invoke: invoke, deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false
  });
  // A press on a drag region moves the window only once the pointer moves with the
  // button held: a click without movement (a touchpad tap) never starts a move, so
  // it cannot leave the window following the pointer, and the second press of a
  // double click toggles maximize however fast it comes.
  var moveSlopPx = 3;
  var pressed = null;
  window.addEventListener('mousedown', function (e) {
    pressed = null;
    if (e.button !== 0) return;
    var target = e.target;
    if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute('data-shell-drag-region')) return;
    if (e.detail === 2) {
      invoke('plugin:window|internal_toggle_maximize', { label: label }).catch(function () {});
      return;
    }
    pressed = { x: e.screenX, y: e.screenY };
  }, true);
  window.addEventListener('mousemove', function (e) {
    if (!pressed) return;
    if (!(e.buttons & 1)) { pressed = null; return; }
    if (Math.abs(e.screenX - pressed.x) < moveSlopPx && Math.abs(e.screenY - pressed.y) < moveSlopPx) return;
    pressed = null;
    invoke('plugin:window|start_dragging', { label: label }).catch(function () {});
  }, true);
  window.addEventListener('mouseup', function () { pressed = null; }, true);
})();
)JS";
}

}  // namespace shell
