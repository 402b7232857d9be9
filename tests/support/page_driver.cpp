/*
 * Drives one window's page through the bridge with JavaScript: each script is the fixed helper
 * library followed by a method's body, and it gets its arguments as JSON. Most actions go through
 * wait_until, which wraps a test expression in the helpers' waitFor. The page then polls every 50
 * ms until the test yields a truthy value or the limit passes, and a timeout message quotes the
 * page's text. The bridge waits the limit plus a margin, so the page's own message normally comes
 * back instead of a bare bridge timeout. snapshot settles the page first, then has the bridge
 * write a PNG and checks the size it reports.
 */
#include "support/page_driver.hpp"

#include <fmt/core.h>

namespace forge::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The helpers every script of the driver starts with. Names of script arguments must differ from
// these; the driver's own arguments start with "__".
constexpr const char* kHelpers = R"JS(
const norm = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();
const describeEl = (el) => el ? `<${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? ' class="' + el.className + '"' : ''}> "${norm(el.textContent).slice(0, 60)}"` : 'nothing';
// Shown to a person: in the layout, not hidden, and not inside a fully transparent box.
const visible = (el) => {
  if (!el || !el.isConnected) return false;
  if (getComputedStyle(el).visibility === 'hidden') return false;
  const box = el.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return false;
  for (let e = el; e; e = e.parentElement) if (Number(getComputedStyle(e).opacity) === 0) return false;
  return true;
};
// The text of an element's content with a blank between the texts of its parts ("Downloads 2");
// for a name, parts hidden from assistive technology (aria-hidden) are left out.
const textOf = (el, forName = false) => {
  const parts = [];
  const hidden = (node) => {
    for (let e = node.parentElement; e && e !== el.parentElement; e = e.parentElement)
      if (e.getAttribute('aria-hidden') === 'true') return true;
    return false;
  };
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (!forName || !hidden(node)) parts.push(node.data);
  return norm(parts.join(' '));
};
// The accessible name as assistive technology reads it, in the usual order of sources.
const nameOf = (el) => {
  const label = el.getAttribute('aria-label');
  if (label && label.trim()) return norm(label);
  const by = el.getAttribute('aria-labelledby');
  if (by) {
    const text = norm(by.split(/\s+/).map((id) => document.getElementById(id)).filter(Boolean).map((e) => textOf(e, true)).join(' '));
    if (text) return text;
  }
  if (el.labels && el.labels.length) return norm(Array.from(el.labels, (e) => textOf(e, true)).join(' '));
  const own = el.tagName === 'INPUT' ? (el.type === 'button' || el.type === 'submit' ? norm(el.value) : '') : textOf(el, true);
  return own || norm(el.getAttribute('title') || el.getAttribute('placeholder') || '');
};
const CONTROLS = 'button, [role="button"], [role="tab"], [role="link"], a[href], input[type="button"], input[type="submit"]';
const FIELDS = 'input:not([type="hidden"]):not([type="button"]):not([type="submit"]), textarea';
const controls = (want, opts = {}) => {
  const root = opts.within ? document.querySelector(opts.within) : document;
  if (!root) return [];
  const wanted = norm(want);
  return Array.from(root.querySelectorAll(CONTROLS)).filter((el) => {
    if (!visible(el)) return false;
    const name = nameOf(el);
    return opts.prefix ? name.startsWith(wanted) : name === wanted;
  });
};
const control = (want, opts = {}) => {
  const found = controls(want, opts);
  if (found.length > 1) throw new Error(`${found.length} controls are named "${want}": ${found.map(describeEl).join(', ')}`);
  return found[0] ?? null;
};
const field = (want) => {
  const wanted = norm(want);
  const found = Array.from(document.querySelectorAll(FIELDS)).filter((el) => visible(el) && (nameOf(el) === wanted || norm(el.placeholder) === wanted));
  if (found.length > 1) throw new Error(`${found.length} fields are labelled "${want}"`);
  return found[0] ?? null;
};
// A click of the primary button in the middle of the control, as the pointer would deliver it.
const press = (el) => {
  if (el.disabled || el.getAttribute('aria-disabled') === 'true') throw new Error(`"${nameOf(el)}" is disabled`);
  el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  const box = el.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const hit = document.elementFromPoint(x, y);
  if (!hit || (hit !== el && !el.contains(hit))) throw new Error(`"${nameOf(el)}" is covered by ${describeEl(hit)}`);
  const at = { bubbles: true, cancelable: true, composed: true, view: window, clientX: x, clientY: y, screenX: x, screenY: y, button: 0, detail: 1 };
  const pointer = { ...at, pointerId: 1, pointerType: 'mouse', isPrimary: true };
  el.dispatchEvent(new PointerEvent('pointerdown', { ...pointer, buttons: 1 }));
  el.dispatchEvent(new MouseEvent('mousedown', { ...at, buttons: 1 }));
  // A pointer focuses a button without its focus ring; a script's focus() would show the ring in
  // every snapshot, so only fields take the focus here.
  if (el.matches(FIELDS)) el.focus({ preventScroll: true });
  el.dispatchEvent(new PointerEvent('pointerup', { ...pointer, buttons: 0 }));
  el.dispatchEvent(new MouseEvent('mouseup', { ...at, buttons: 0 }));
  el.dispatchEvent(new MouseEvent('click', { ...at, buttons: 0 }));
};
// Replaces a field's text the way typing does: the value through the element's own setter, then
// the input event the page listens to.
const fill = (el, text) => {
  if (el.disabled || el.readOnly) throw new Error(`the field "${nameOf(el)}" does not take input`);
  el.scrollIntoView({ block: 'center', behavior: 'instant' });
  el.focus();
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, text);
  el.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: text }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
};
const pageText = () => norm(document.body ? document.body.innerText : '');
const hasText = (text, within) => {
  const root = within ? document.querySelector(within) : document.body;
  return !!root && norm(root.innerText).includes(norm(text));
};
const waitFor = async (what, test, ms) => {
  const end = Date.now() + ms;
  let last = null;
  for (;;) {
    try {
      const value = await test();
      if (value) return value;
      last = null;
    } catch (failure) {
      last = failure;
    }
    if (Date.now() >= end)
      throw new Error(`timed out after ${ms} ms waiting for ${what}${last ? ` (last: ${last.message})` : ''}; the page shows: ${pageText().slice(0, 1500)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
// Fonts loaded, every animation and transition that ends has ended (at most 3 s), two frames drawn.
const settle = async () => {
  await document.fonts.ready;
  const ending = document.getAnimations().filter((a) => a.effect && Number.isFinite(a.effect.getComputedTiming().endTime));
  await Promise.race([Promise.all(ending.map((a) => a.finished.catch(() => {}))), new Promise((resolve) => setTimeout(resolve, 3000))]);
  await frame();
  await frame();
};
)JS";

// Extra time the bridge waits beyond a script's own limit. For a 10 s limit the bridge waits 25 s,
// so waitFor's detailed timeout error arrives first.
constexpr auto kScriptMargin = 15s;

}  // namespace

// Names containing slashes make subfolders here, because snapshot creates the parent folders of
// the file.
fs::path snapshot_dir() { return fs::path(FORGE_BINARY_DIR) / "test-snapshots"; }

// One line per problem: the window, a colon and the payload as compact JSON. No problems give an
// empty string.
std::string describe_problems(const std::vector<BridgeEvent>& problems) {
  std::string out;
  for (const auto& p : problems) out += p.window + ": " + p.payload.dump() + "\n";
  return out;
}

PageDriver::PageDriver(BridgeClient& bridge, std::string window) : bridge_(bridge), window_(std::move(window)) {}

std::expected<nlohmann::json, std::string> PageDriver::run(const std::string& body, const nlohmann::json& args, std::chrono::milliseconds limit) {
  // The helpers come first so the body can call control, press, waitFor and the rest. A transport
  // failure gets the "no answer" prefix; an error thrown in the page, such as waitFor's timeout,
  // is passed on unchanged.
  auto answer = bridge_.script(window_, std::string(kHelpers) + body, args, limit + kScriptMargin);
  if (!answer) return std::unexpected("no answer from the page: " + answer.error());
  if (!answer->ok) return std::unexpected(answer->error);
  return answer->value;
}

std::expected<nlohmann::json, std::string> PageDriver::wait_until(const std::string& what, const std::string& test, const nlohmann::json& args,
                                                        std::chrono::milliseconds limit) {
  // A null or other non-object argument is replaced by an empty object so that the driver's "__"
  // keys can be added.
  nlohmann::json all = args.is_object() ? args : nlohmann::json::object();
  all["__what"] = what;
  // The page times out at the same limit the caller gave, in milliseconds.
  all["__ms"] = limit.count();
  // The test is pasted in parentheses, so it must be a single expression; it is awaited and may be
  // a promise. The result is the first truthy value it gave.
  return run("return await waitFor(__what, async () => (" + test + "), __ms);", all, limit);
}

std::expected<void, std::string> PageDriver::wait_for_text(const std::string& text, std::chrono::milliseconds limit,
                                                           const std::string& within) {
  // An empty within makes hasText search document.body. Both texts have their whitespace
  // collapsed, and any substring of the innerText matches.
  auto shown = wait_until(fmt::format("the text \"{}\"", text), "hasText(__text, __within)",
                          {{"__text", text}, {"__within", within}}, limit);
  if (!shown) return std::unexpected(shown.error());
  return {};
}

std::expected<void, std::string> PageDriver::wait_for_text_gone(const std::string& text, std::chrono::milliseconds limit,
                                                                const std::string& within) {
  // When within matches no element, hasText is false, so this succeeds at once.
  auto gone = wait_until(fmt::format("the text \"{}\" to go", text), "!hasText(__text, __within)",
                         {{"__text", text}, {"__within", within}}, limit);
  if (!gone) return std::unexpected(gone.error());
  return {};
}

std::expected<void, std::string> PageDriver::click(const std::string& name, const Find& where,
                                                   std::chrono::milliseconds limit) {
  // Errors thrown on one poll, such as several controls of that name or a covered or disabled
  // control, are caught and retried until the limit, and the last one is named in the timeout
  // message. press dispatches its events synchronously and the test then returns true, so a
  // control found is clicked once.
  auto clicked = wait_until(fmt::format("the control \"{}\"{} to click", name, where.within.empty() ? "" : " in " + where.within),
                            "(() => { const el = control(__name, { within: __within, prefix: __prefix });"
                            " if (!el) return false; press(el); return true; })()",
                            {{"__name", name}, {"__within", where.within}, {"__prefix", where.prefix}}, limit);
  if (!clicked) return std::unexpected(clicked.error());
  return {};
}

std::expected<void, std::string> PageDriver::click_to_close(const std::string& name, std::chrono::milliseconds limit) {
  // The press runs 100 ms after the script has answered, so the answer does not depend on what the
  // click does. An error from press at that point is not reported, which is why disabled is
  // checked before returning.
  auto found = wait_until(fmt::format("the control \"{}\" to click", name),
                          "(() => { const el = control(__name); if (!el) return false;"
                          " if (el.disabled) throw new Error(`\"${__name}\" is disabled`);"
                          " setTimeout(() => press(el), 100); return true; })()",
                          {{"__name", name}}, limit);
  if (!found) return std::unexpected(found.error());
  return {};
}

std::expected<void, std::string> PageDriver::type(const std::string& label, const std::string& text,
                                                  std::chrono::milliseconds limit) {
  // fill runs again on every poll until the value reads back equal to the text. A page that
  // changes the value, by trimming for example, is refilled until the limit. Fields match by
  // accessible name or by placeholder.
  auto typed = wait_until(fmt::format("the field \"{}\" to type into", label),
                          "(() => { const el = field(__label); if (!el) return false; fill(el, __value);"
                          " return el.value === __value; })()",
                          {{"__label", label}, {"__value", text}}, limit);
  if (!typed) return std::unexpected(typed.error());
  return {};
}

std::expected<void, std::string> PageDriver::press_key(const std::string& key) {
  // The key goes through the bridge itself rather than a script, so there are no helpers and no
  // waiting.
  auto answer = bridge_.key(window_, key);
  if (!answer) return std::unexpected("no answer to the key press: " + answer.error());
  if (!answer->ok) return std::unexpected(answer->error);
  return {};
}

std::string PageDriver::page_text() {
  // Never fails: an error or a value that is not a string becomes "<unreadable: ...>" text, so the
  // result can go straight into a failure message.
  auto text = run("return pageText();");
  return text && text->is_string() ? text->get<std::string>() : "<unreadable: " + (text ? text->dump() : text.error()) + ">";
}

std::expected<fs::path, std::string> PageDriver::snapshot(const std::string& name, int width, int height) {
  // Fonts, finite animations (at most 3 s) and two frames are waited for, so the picture does not
  // catch a transition halfway.
  if (auto settled = run("await settle(); return null;"); !settled) return std::unexpected("settling: " + settled.error());
  const fs::path path = snapshot_dir() / (name + ".png");
  std::error_code ec;
  // The error is ignored here; if the folder is missing, the bridge's snapshot fails and reports
  // it.
  fs::create_directories(path.parent_path(), ec);
  auto answer = bridge_.snapshot(window_, path);
  if (!answer) return std::unexpected("no snapshot: " + answer.error());
  if (!answer->ok) return std::unexpected("no snapshot: " + answer->error);
  const nlohmann::json size = answer->value;
  // value() gives 0 for a missing key, so an answer without width and height fails too; for an
  // expected 800x600, a reported 1600x1200 is an error.
  if (size.value("width", 0) != width || size.value("height", 0) != height)
    return std::unexpected(fmt::format("the snapshot {} is {} (expected {}x{})", path.string(), size.dump(), width, height));
  return path;
}

}  // namespace forge::test
