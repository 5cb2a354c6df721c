// messages.js - what each answer of the endpoints means to a person, as a language file would
// hold it. Every text says only what the answer proves, and what to check next.
"use strict";

// The outcomes of a call (api.js), each with its text for the three actions of the screens:
// load (the AirPlay screen reads the stored selection), apply (it stores the checked names) and
// lookup (the share screen names the shared folder of a path). A request that the web server
// or the web layer refused ran no action, so nothing was changed. {status} and {seconds} are
// filled in from the call.
const OUTCOMES = {
  // The web server asked for the name and password (HTTP 401).
  "signed_out": {
    load: "The appliance needs the administrator's name and password. Reload the page to sign in.",
    apply: "The appliance needs the administrator's name and password. Nothing was changed. Reload the page to sign in.",
    lookup: "The appliance needs the administrator's name and password. Reload the page to sign in.",
  },
  // The web layer's refusals (HTTP 403, 400, 413): no action ran.
  "request.forbidden": {
    load: "You are not allowed to see the stored selection. Sign in as an administrator.",
    apply: "You are not allowed to change the selection. Nothing was changed. Sign in as an administrator.",
    lookup: "You are not allowed to look up shared folders. Sign in as an administrator.",
  },
  "request.bad_request": {
    load: "The appliance could not read the request for the stored selection. Reload to try again.",
    apply: "The appliance could not read this request. Nothing was changed.",
    lookup: "The appliance could not read this path. Check it for unusual characters.",
  },
  "request.too_large": {
    load: "The request is too large for the appliance.",
    apply: "The selection is too large for the appliance. Nothing was changed. Check fewer speakers.",
    lookup: "The path is too long for the appliance.",
  },
  // The endpoint's own error reply: the same for every cause, so the text names each it may be.
  "common.error_system": {
    load: "The stored selection could not be read. Check the appliance's storage, then reload.",
    // apply: airplay.js tells its causes apart by what is stored now (the airplay.* texts)
    lookup: "No shared folder was found for this path, or the list of shared folders could not be read. Check the path; if it should lie in a shared folder, check the appliance's share settings.",
  },
  // Another HTTP status, with no reply of the endpoints.
  "http_error": {
    load: "The appliance answered with an error (HTTP {status}). Reload to try again.",
    apply: "The appliance answered with an error (HTTP {status}). The selection may or may not have been stored: reload to see what is stored.",
    lookup: "The appliance answered with an error (HTTP {status}). Try again.",
  },
  // An answer that is no reply of the endpoints.
  "unreadable": {
    load: "The appliance's answer could not be read. Reload to try again.",
    apply: "The appliance's answer could not be read. The selection may or may not have been stored: reload to see what is stored.",
    lookup: "The appliance's answer could not be read. Try again.",
  },
  // The page was opened with a name and password in its address (http://NAME:PASSWORD@HOST/):
  // the browser makes no call of the page's own from it, so none reached the appliance.
  "address_credentials": {
    load: "This page was opened with a name and password in its address, which the browser does not use for the screens' own requests. Open the address without them, and sign in at the browser's prompt.",
    apply: "This page was opened with a name and password in its address, which the browser does not use for the screens' own requests. Nothing was changed. Open the address without them, and sign in at the browser's prompt.",
    lookup: "This page was opened with a name and password in its address, which the browser does not use for the screens' own requests. Open the address without them, and sign in at the browser's prompt.",
  },
  // No answer at all.
  "network": {
    load: "The appliance did not answer. Check the connection, then reload.",
    apply: "The appliance did not answer. The selection may or may not have been stored: check the connection, then reload to see what is stored.",
    lookup: "The appliance did not answer. Check the connection and try again.",
  },
  "timeout": {
    load: "The appliance did not answer within {seconds} seconds. Reload to try again.",
    apply: "The appliance did not answer within {seconds} seconds. The selection may or may not have been stored: reload to see what is stored.",
    lookup: "The appliance did not answer within {seconds} seconds. Try again.",
  },
};

// The screens' own texts: progress, empty states, and the outcomes of an apply that the stored
// selection, read again after the endpoint's error reply, tells apart.
const MESSAGES = {
  "airplay.loading": "Loading…",
  "airplay.applying": "Applying… {elapsed} s (the appliance answers within {seconds} s)",
  "airplay.applied": "The selection is stored and the audio service confirmed it.",
  "airplay.applied_none": "No speaker is selected now: the empty selection is stored and the audio service confirmed it.",
  // The endpoint stores, then tells the audio service: these follow its error reply.
  "airplay.stored_not_confirmed": "The selection is stored, but the audio service did not confirm it. Check that the audio service is running.",
  "airplay.not_stored": "The selection could not be stored. The boxes show what is stored. Check the appliance's storage.",
  "airplay.failed_unchanged": "The appliance could not complete the change. The stored selection is the one shown, as before, so whether it was stored again and whether the audio service has it is not known. Check the appliance's storage and that the audio service is running.",
  "airplay.unknown": "The appliance could not complete the change, and the stored selection could not be read back. Reload to see what is stored.",
  "airplay.no_speakers": "No speakers are known yet, so there is nothing to apply.",
  "airplay.not_known": "The stored selection is not known.",
  "airplay.apply_off": "Apply is off until the stored selection has been read, so that it is not overwritten.",
  "share.looking_up": "Looking up…",
  "share.found": "This path lies in the shared folder {name} ({path}).",
  "share.empty": "Enter a path, such as /share/Multimedia/Music.",
};

// Fills {name} placeholders of text from values.
function fill(text, values) {
  return text.replace(/\{(\w+)\}/g, (_, name) => (values && name in values ? values[name] : ""));
}

// The text of one of MESSAGES.
function message(key, values) {
  return fill(MESSAGES[key] !== undefined ? MESSAGES[key] : "", values);
}

// The text of a call's result for action ("load", "apply" or "lookup").
function outcomeText(result, action, limitMs) {
  const texts = OUTCOMES[result.outcome] || OUTCOMES.unreadable;
  return fill(texts[action], { status: result.status, seconds: Math.round(limitMs / 1000) });
}
