// api.js - calls of the endpoints as the screens make them, and what came of each.
"use strict";

// How long a screen waits for an answer before it says so. An apply waits longest: the endpoint
// stores, then gives the audio daemon up to three limits of 10 s (connect, send, reply). The
// browser tests shorten them by setting window.API_LIMITS_FOR_TESTS before the page loads.
const API_LIMITS = Object.assign({ readMs: 10000, applyMs: 35000 }, window.API_LIMITS_FOR_TESTS);

// Calls a CGI endpoint; resolves, never rejects, to {outcome, reply, status}. outcome is one of
// the OUTCOMES of messages.js: "ok" (reply is the endpoint's success), a reply's error as
// "SECTION.KEY" ("request.forbidden", "common.error_system", ...), "signed_out" (401: the web
// server wants the name and password), "http_error" (another status without a reply of ours),
// "unreadable" (an answer that is not an endpoint's reply), "network" (no answer at all),
// "address_credentials" (the page's address holds a name and password, which the browser will not
// send with the page's own calls: they fail before any request leaves it) or "timeout" (no answer
// within limitMs).
async function callEndpoint(program, params, method, limitMs) {
  const body = new URLSearchParams(params);
  const url = "/cgi-bin/" + program + (method === "GET" ? "?" + body : "");
  // Every request carries the client header the web layer asks for: a page of another site
  // cannot make the browser send it.
  const init = { credentials: "same-origin", cache: "no-store",
                 headers: { "X-Requested-With": "fetch" } };
  if (method !== "GET") {
    init.method = "POST";
    init.body = body;
  }
  const abort = new AbortController();
  init.signal = abort.signal;
  const timer = setTimeout(() => abort.abort(), limitMs);
  try {
    let response;
    try {
      response = await fetch(url, init);
    } catch (e) {
      if (abort.signal.aborted)
        return { outcome: "timeout" };
      // (location hides them; the document's URL, against which the call's is read, keeps them.)
      const page = new URL(document.URL);
      return { outcome: page.username || page.password ? "address_credentials" : "network" };
    }
    if (response.status === 401)
      return { outcome: "signed_out", status: 401 };
    let reply = null;
    try {
      reply = await response.json();
    } catch (e) {
      if (abort.signal.aborted)
        return { outcome: "timeout" };
      return { outcome: response.ok ? "unreadable" : "http_error", status: response.status };
    }
    if (reply && reply.success === true)
      return { outcome: "ok", reply, status: response.status };
    const error = reply && reply.error;
    const key = error && typeof error.section === "string" ? error.section + "." + error.key : "";
    if (key in OUTCOMES)
      return { outcome: key, reply, status: response.status };
    return { outcome: response.ok ? "unreadable" : "http_error", reply, status: response.status };
  } finally {
    clearTimeout(timer);
  }
}

// Shows text in a status line (announced by screen readers), with a tone: ok, warn or bad.
function showStatus(element, text, tone) {
  element.className = "status" + (tone ? " " + tone : "");
  element.textContent = text;
}
