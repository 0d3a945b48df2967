/*
 * Builds the script each window runs at document start, and the JSON text of a refused call.
 * for_scheme derives the handler, global, event and channel names from the application's scheme.
 * bridge_script splices those names, the window label and the inline request limit into a fixed
 * script as JSON literals. refusal_text writes the {"kind","message"} object that the script's
 * refusal() parses back into an Error carrying error.kind.
 */
#include "shell/bridge_script.h"

#include <cctype>

#include "shell/json.h"

namespace shell {

BridgeNames BridgeNames::for_scheme(std::string_view scheme) {
  std::string upper(scheme);
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return {std::string(scheme), "__" + upper + "_IPC__", std::string(scheme) + ":ipc",
          std::string(scheme) + "://app" + std::string(kChannelPath)};
}

namespace {

// These strings become error.kind in the page, which compares them. Renaming one changes what
// pages see. A value outside the switch reads as "Failed".
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Failed: return "Failed";
    case ErrorKind::InvalidArgs: return "InvalidArgs";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::NotAllowed: return "NotAllowed";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::MissingState: return "MissingState";
    case ErrorKind::Ended: return "Ended";
    case ErrorKind::Busy: return "Busy";
    case ErrorKind::InvalidRequest: return "InvalidRequest";
  }
  return "Failed";
}

}  // namespace

// dump(-1) writes compact JSON. The replace handler swaps invalid UTF-8 in the message for U+FFFD
// instead of throwing while the call is being refused.
std::string refusal_text(const Error& error) {
  return Json{{"kind", kind_name(error.kind)}, {"message", error.message}}.dump(-1, ' ', false,
                                                                                Json::error_handler_t::replace);
}

std::string bridge_script(const BridgeNames& names, std::string_view label) {
  // Names and label travel as JSON literals; nothing of them is ever code.
  auto literal = [](std::string_view text) { return Json(text).dump(-1, ' ', true); };
  // The script does nothing if the global already exists or the message handler is missing. A
  // short request with no gate pending is posted at once. Otherwise it chains after the gate: a
  // long one is POSTed to channel+"request", and the returned id is posted instead. A short
  // request queued behind a long one waits until that id has been sent. The gate resets once the
  // last chained send settles. Drag: a primary press on a marked element records its position. A
  // second click toggles maximize. Moving 3 px or more on either axis with the button held starts
  // dragging.
  return R"JS((function () {
  'use strict';
  var globalName = )JS" +
         literal(names.global) + R"JS(;
  var eventName = )JS" +
         literal(names.event) + R"JS(;
  if (window[globalName]) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[)JS" +
         literal(names.handler) + R"JS(];
  if (!handler) return;
  var label = )JS" +
         literal(label) + R"JS(;
  var channel = )JS" +
         literal(names.channel) + R"JS(;
  var inlineChars = )JS" +
         std::to_string(kInlineRequestChars) + R"JS(;
  var post = handler.postMessage.bind(handler);
  var parse = JSON.parse, stringify = JSON.stringify;
  // Taken now, before any page script runs, as the functions above are.
  var postText = (function (fetch, text) {
    return function (url, body) {
      return fetch(url, { method: 'POST', body: body, cache: 'no-store' }).then(function (response) {
        return text.call(response).then(function (answer) {
          if (!response.ok) throw refusal({ message: answer });
          return answer;
        });
      });
    };
  })(window.fetch.bind(window), Response.prototype.text);
  // A long request goes ahead as a body the shell reads off its main thread; the
  // message then names it. Later requests wait until it has been named, so the
  // shell still takes a page's requests in the order it sent them.
  var gate = null;
  function invoke(cmd, args) {
    var text;
    try {
      text = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e);
    }
    var isLong = text.length > inlineChars;
    if (!isLong && gate === null) return replyOf(post(text));
    var sent = null;
    var handed = (gate || Promise.resolve()).then(function () {
      if (!isLong) {
        sent = post(text);
        return;
      }
      return postText(channel + 'request', text).then(function (id) {
        sent = post({ request: id });
      });
    });
    var settled = handed.then(
      function () {},
      function () {}
    );
    gate = settled;
    settled.then(function () {
      if (gate === settled) gate = null;
    });
    return handed.then(
      function () {
        return replyOf(sent);
      },
      function (e) {
        throw refusal(e);
      }
    );
  }
  // A reply is JSON text, or {reply: id, parts: n} for one the shell keeps, asked
  // for part by part.
  function replyOf(message) {
    return message.then(
      function (reply) {
        if (typeof reply === 'string') return parse(reply);
        return partsOf(reply.reply, reply.parts).then(parse);
      },
      function (e) {
        throw refusal(e);
      }
    );
  }
  function partsOf(id, count) {
    var parts = [];
    function next() {
      if (parts.length >= count) return parts.join('');
      return post({ reply: id }).then(
        function (part) {
          parts.push(part);
          return next();
        },
        function (e) {
          throw refusal(e);
        }
      );
    }
    return Promise.resolve().then(next);
  }
  // The shell's refusals carry their kind (refusal_text); WebKit's own pass as they came.
  function refusal(e) {
    var answer;
    try {
      answer = parse(e && e.message);
    } catch (_) {
      return e;
    }
    if (!answer || typeof answer.message !== 'string' || typeof answer.kind !== 'string') return e;
    var error = new Error(answer.message);
    error.kind = answer.kind;
    return error;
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
