/*
 * Builds the bridge names from the URI scheme and the page script that uses them. The script exits
 * early when its global already exists or the named WebKit message handler is missing. Otherwise
 * it defines a frozen, non-writable global whose invoke posts {cmd, args} as JSON text and parses
 * the reply, and whose deliver turns a JSON message into a window event. Left-button presses on
 * elements marked data-shell-drag-region start window dragging, or toggle maximizing on a double
 * click.
 */
#include "shell/bridge_script.h"

#include <cctype>

#include "shell/json.h"

namespace shell {

BridgeNames BridgeNames::for_scheme(std::string_view scheme) {
  std::string upper(scheme);
  // std::toupper gets an unsigned char value, since a negative char is undefined input;
  // "brisklist" gives "brisklist", "__BRISKLIST_IPC__" and "brisklist:ipc".
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return {std::string(scheme), "__" + upper + "_IPC__", std::string(scheme) + ":ipc"};
}

std::string bridge_script(const BridgeNames& names, std::string_view label) {
  // Names and label travel as JSON literals; nothing of them is ever code.
  auto literal = [](std::string_view text) { return Json(text).dump(-1, ' ', true); };
  // The mousedown listener runs in the capture phase, and a rejected drag or maximize call is
  // ignored.
  return R"JS((function () {
  'use strict';
  var globalName = )JS" + literal(names.global) + R"JS(;
  var eventName = )JS" + literal(names.event) + R"JS(;
  if (window[globalName]) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[)JS" + literal(names.handler) + R"JS(];
  if (!handler) return;
  var label = )JS" + literal(label) + R"JS(;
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
    window.dispatchEvent(new CustomEvent(eventName, { detail: { event: message.event, payload: message.payload } }));
  }
  Object.defineProperty(window, globalName, {
    value: Object.freeze({ label: label, invoke: invoke, deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false
  });
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    var target = e.target;
    if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute('data-shell-drag-region')) return;
    var cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, { label: label }).catch(function () {});
  }, true);
})();
)JS";
}

}  // namespace shell
