// messages.js - what each answer of the endpoints means to a person, as a language file would
// hold it: keyed by the reply's error section and key, and by the screen's own outcomes.
"use strict";
const MESSAGES = {
  // Errors of the web layer, for requests that ran no action.
  "request.forbidden": "You are not allowed to do this. Sign in as an administrator.",
  "request.bad_request": "The appliance could not read this request.",
  "request.too_large": "The request is too large.",
  // The endpoints' error reply.
  "common.error_system": "The appliance could not complete the request.",
  // The AirPlay screen's outcomes.
  "airplay.loaded": "",
  "airplay.load_failed": "The stored selection could not be read.",
  "airplay.applied": "The selection is stored and the audio service plays on the checked speakers.",
  "airplay.not_stored": "The selection could not be stored. Nothing has changed.",
  "airplay.stored_not_confirmed":
      "The selection is stored, but the audio service did not confirm it. It takes effect when the service picks it up.",
  "airplay.unknown": "The selection may or may not have been stored. Reload to see what is stored.",
  "airplay.no_speakers": "No speakers are known yet.",
  // The share screen's outcomes.
  "share.found": "This path lies in the shared folder {name} ({path}).",
  "share.not_found": "This path is not inside a shared folder.",
  "share.empty": "Enter a path, such as /share/Multimedia/Music.",
  "network": "The appliance did not answer. Check the connection and try again.",
};

// The text of key, with {name} placeholders filled from values.
function message(key, values) {
  const text = MESSAGES[key] !== undefined ? MESSAGES[key] : MESSAGES["common.error_system"];
  return text.replace(/\{(\w+)\}/g, (_, name) => (values && name in values ? values[name] : ""));
}
