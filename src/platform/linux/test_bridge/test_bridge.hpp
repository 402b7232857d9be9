// The test bridge: end-to-end tests drive a running test executable (tolvara-forge-launcher-test,
// forge-host-probe) over the Unix socket "test-bridge.sock" in its runtime folder. It is linked
// into the test executables only; the launcher a person runs has none of it.
//
// One JSON object per line. Requests carry an "id" (echoed in the answer) and a "window" label;
// "op" says what to do ("call" when it is missing):
//   call      {"id": n, "window": "main", "command": "...", "args": {...}}
//             goes the way a page's call goes (same permissions, dispatcher and rejection texts);
//   script    {"id": n, "op": "script", "window": "main", "body": "return document.title", "args": {...}}
//             runs `body` in the window's page as the body of an async function whose parameters
//             are the keys of "args" (values as given); answers the JSON form of what it returns
//             (null for nothing); a throw or rejection is a failed answer with its text;
//   snapshot  {"id": n, "op": "snapshot", "window": "main", "path": "/abs/file.png"}
//             writes the visible page as PNG (the folder must exist), answers {"width", "height"};
//   key       {"id": n, "op": "key", "window": "main", "key": "F5", "modifiers": ["control", "shift", "alt"]}
//             presses and releases a key (GDK key name) in the window, answers null.
//   answer    {"id": n, "ok": true, "value": ...} or {"id": n, "ok": false, "error": "..."}
// Lines from the launcher that are not answers:
//   event     {"event": "...", "window": "...", "payload": ...}   (one per window an event reaches)
//   problem   {"event": "test-bridge:page-problem", "window": "...", "payload": {"kind": "error" |
//             "rejection" | "csp", "message": "...", "page": "<address>", ...}}
//             an uncaught script error, an unhandled promise rejection or a content-security-policy
//             violation of a page, from its first script on; every problem since the start also
//             goes to a client that connects later; sent before the answer of any later request.
#pragma once

namespace forge::platform {

// The name of the page-problem event line.
inline constexpr const char* page_problem_event = "test-bridge:page-problem";

// Installs the bridge and the test-only webview settings (page console to standard output, the
// page-problem report); call it before the normal start.
void install_test_bridge();

}  // namespace forge::platform
