/*
 * Builds the page bridge as one self-running function: the label and the resize event name come
 * first as constants, then the fixed script body that uses them. The body installs itself at most
 * once per page and posts each invoke to the forge message handler. It expects a JSON answer with
 * ok plus value or error. listen registers through event:listen and keeps handlers in a local map
 * that __FORGE_DELIVER__ walks. Both globals are non-writable and non-configurable, so page
 * scripts cannot replace them.
 */
#include "platform/linux/bridge_script.hpp"

#include "platform/builtins.hpp"
#include "platform/call_router.hpp"

namespace forge::platform {

namespace {

// window.__FORGE__ = {
//   inside: true, label,
//   invoke(command, args) -> Promise (value | rejection text),
//   listen(event, handler) -> Promise<unlisten>, handler receives {event, payload},
//   window: {label, show, setFocus, minimize, toggleMaximize, close, isMaximized, startDragging,
//            onResized(handler) -> Promise<unlisten>, handler receives {width, height}},
// }
// Elements with the attribute data-forge-drag-region move the window when pressed (double click:
// maximise or restore). The host delivers events through __FORGE_DELIVER__(event, payloadText).
constexpr std::string_view script_body = R"JS(
  if (window.__FORGE__ !== undefined) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.forge;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const text = (e) => (typeof e === 'string' ? e : String((e && e.message) || e));

  const invoke = (command, args) =>
    new Promise((resolve) => resolve(post({ command: String(command), args: args === undefined ? {} : args })))
      .then(
        (answer) => {
          const parsed = JSON.parse(answer);
          if (parsed.ok) return parsed.value;
          throw parsed.error;
        },
        (e) => { throw text(e); },
      );

  const listeners = new Map();
  const listen = async (event, handler) => {
    const id = await invoke('event:listen', { event: String(event) });
    listeners.set(id, { event: String(event), handler });
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      listeners.delete(id);
      invoke('event:unlisten', { id }).catch(() => {});
    };
  };
  const deliver = (event, payloadText) => {
    let payload;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, payload }); } catch (e) { console.error(e); }
    }
  };

  const op = (name) => () => invoke('window:' + name);
  const win = Object.freeze({
    label,
    show: op('show'),
    setFocus: op('set_focus'),
    minimize: op('minimize'),
    toggleMaximize: op('toggle_maximize'),
    close: op('close'),
    isMaximized: op('is_maximized'),
    startDragging: op('start_dragging'),
    onResized: (handler) => listen(RESIZED, (e) => handler(e.payload)),
  });

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-forge-drag-region')) return;
    e.preventDefault();
    const request = e.detail === 2 ? invoke('window:internal_toggle_maximize') : invoke('window:start_dragging');
    request.catch(() => {});
  }, true);

  const hidden = { enumerable: false, writable: false, configurable: false };
  Object.defineProperty(window, '__FORGE_DELIVER__', { ...hidden, value: deliver });
  Object.defineProperty(window, '__FORGE__', {
    ...hidden,
    value: Object.freeze({ inside: true, label, invoke, listen, window: win }),
  });
)JS";

}  // namespace

std::string bridge_script(std::string_view label) {
  // The body's top-level return statements are valid only because the body sits inside this arrow
  // function.
  std::string out = "(() => {\n  'use strict';\n  const label = ";
  // A JSON string literal is also a JavaScript literal, so a quote or backslash in the label
  // cannot end it early.
  out += json_quote(label);
  out += ";\n  const RESIZED = ";
  out += json_quote(window_resized_event);
  out += ";";
  // The body refers to label and RESIZED, so it must follow both declarations; the raw literal
  // starts with a newline, which separates it from the semicolon.
  out += script_body;
  // The function is closed and called at once, so the script runs as soon as it is injected.
  out += "})();\n";
  return out;
}

}  // namespace forge::platform
