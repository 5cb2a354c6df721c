// api.js - calls of the endpoints as the screens make them.
"use strict";

// Calls a CGI endpoint and resolves to {ok, reply, errorKey}: ok with the reply on success;
// otherwise the MESSAGES key of the failure ("request.forbidden", "common.error_system", ...,
// or "network" when there was no answer that could be read).
async function callEndpoint(program, params, method) {
  const body = new URLSearchParams(params);
  const url = "/cgi-bin/" + program + (method === "GET" ? "?" + body : "");
  let response;
  try {
    response = await fetch(url, method === "GET" ? { credentials: "same-origin" }
                                                 : { method: "POST", body, credentials: "same-origin" });
  } catch (e) {
    return { ok: false, errorKey: "network" };
  }
  let reply = null;
  try {
    reply = await response.json();
  } catch (e) {
    return { ok: false, errorKey: response.status === 401 ? "request.forbidden" : "network" };
  }
  if (reply && reply.success === true)
    return { ok: true, reply };
  const error = reply && reply.error;
  const key = error && typeof error.section === "string" ? error.section + "." + error.key : "common.error_system";
  return { ok: false, reply, errorKey: key in MESSAGES ? key : "common.error_system" };
}

// Shows text in a status line (announced by screen readers), with a tone: ok, warn or bad.
function showStatus(element, text, tone) {
  element.className = "status" + (tone ? " " + tone : "");
  element.textContent = text;
}
