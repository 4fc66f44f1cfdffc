#include "platform/gui/page_script.h"

#include <string>

#include <memory>

namespace halvorine::platform {
namespace {

// Runs before the page's own scripts. Calls reach the program as POSTs to ipc://localhost/<name>;
// the answer is {"ok": value, "tag": n} or {"error": text} (or {"same": n}, see below), and a
// rejection carries the plain text.
constexpr const char* kPageScript = R"JS((() => {
  'use strict';
  if (window.top !== window || window.location.origin !== 'app://main') return;

  // The last answer of each command with its tag: the program answers {"same": tag} instead of
  // sending an equal answer again (a long job list every two seconds), and the page gets the value
  // it holds.
  const heldAnswers = new Map();
  const invoke = (command, args) => {
    const name = String(command);
    const held = heldAnswers.get(name);
    return fetch('ipc://localhost/' + encodeURIComponent(name) + (held ? '?held=' + held.tag : ''), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args === undefined || args === null ? {} : args),
    }).then(
      (response) => response.text().then((text) => {
        let envelope = null;
        try { envelope = JSON.parse(text); } catch (_) { /* refused: no envelope */ }
        if (held && envelope !== null && typeof envelope === 'object' && envelope.same === held.tag) {
          envelope = held.envelope;
        } else if (envelope !== null && typeof envelope === 'object' &&
                   typeof envelope.tag === 'number' && envelope.tag > 0) {
          heldAnswers.set(name, { tag: envelope.tag, envelope });
        }
        if (envelope === null || typeof envelope !== 'object') {
          throw 'The program refused the call to ' + command;
        }
        if (Object.prototype.hasOwnProperty.call(envelope, 'error')) throw envelope.error;
        return envelope.ok;
      }),
      () => { throw 'The program did not answer the call to ' + command; });
  };

  Object.defineProperty(window, '__HALVORINE_INTERNALS__', {
    value: Object.freeze({ invoke }),
  });

  const ignoreFailure = (promise) => { promise.catch(() => {}); };

  // Links meant for a new window open in the default handler, never in this window.
  const externalSchemes = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const link = event.target.closest('a[href]');
    if (!link || link.target !== '_blank') return;
    event.preventDefault();
    let url = null;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (externalSchemes.includes(url.protocol)) {
      ignoreFailure(invoke('shell:open', { url: url.href }));
    }
  }, true);

  // A move starts on the first movement with the button held, so that a double click still
  // reaches the page as one.
  const dragAttribute = '@DRAG_ATTRIBUTE@';
  let press = null;
  document.addEventListener('mousedown', (event) => {
    press = null;
    if (event.button !== 0 || !(event.target instanceof Element) ||
        !event.target.hasAttribute(dragAttribute)) return;
    if (event.detail === 2) {
      ignoreFailure(invoke('window:toggle_maximize', {}));
      return;
    }
    press = { x: event.screenX, y: event.screenY };
  }, true);
  document.addEventListener('mousemove', (event) => {
    if (press === null) return;
    if ((event.buttons & 1) === 0) { press = null; return; }
    if (Math.abs(event.screenX - press.x) + Math.abs(event.screenY - press.y) < 3) return;
    press = null;
    ignoreFailure(invoke('window:start_drag', {}));
  }, true);
  document.addEventListener('mouseup', () => { press = null; }, true);
})();
)JS";

// The property is not writable, so page code cannot swap the array for another, while the array
// itself still grows. The listener sits on the document in the capture phase, so it hears a
// violation before handlers on inner elements do. An empty blockedURI is recorded as the word
// inline, giving an entry such as "script-src inline".
constexpr const char* kViolationRecorder = R"JS((() => {
  const violations = [];
  Object.defineProperty(window, '__halvorineViolations', { value: violations });
  document.addEventListener('securitypolicyviolation', (event) => {
    violations.push(event.effectiveDirective + ' ' + (event.blockedURI || 'inline'));
  }, true);
})();
)JS";

// WebKitUserScript is a reference-counted boxed type and not a GObject, so it has its own unref
// function.
struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

// Both public functions share this helper so that the page filter, the frame choice and the
// injection time stay the same for both scripts.
void add_app_page_script(WebKitUserContentManager* content_manager, const std::string& source) {
  // WebKit reads the list up to the null entry, which therefore has to stay last. The pattern
  // matches any path on the host main.
  const char* const allowed_pages[] = {"app://main/*", nullptr};
  std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed_pages, nullptr));
  // The manager takes its own reference, so the one held here can be dropped when the function
  // returns.
  webkit_user_content_manager_add_script(content_manager, script.get());
}

}  // namespace

// The script text cannot name the C++ constant itself, so the attribute is filled in here on each
// call, which keeps page and program on one name.
void add_page_script(WebKitUserContentManager* content_manager) {
  std::string source = kPageScript;
  const std::string placeholder = "@DRAG_ATTRIBUTE@";
  // The placeholder must stay in the script: if find came back with npos, replace would throw
  // std::out_of_range. Only the first occurrence is replaced, and the quotes around it remain, so
  // the attribute name must not contain a quote or a backslash.
  source.replace(source.find(placeholder), placeholder.size(), kDragRegionAttribute);
  add_app_page_script(content_manager, source);
}

// Add it before the page is loaded, since a script injected at document start does not reach a
// document that is already running.
void add_violation_recorder(WebKitUserContentManager* content_manager) {
  add_app_page_script(content_manager, kViolationRecorder);
}

}  // namespace halvorine::platform
