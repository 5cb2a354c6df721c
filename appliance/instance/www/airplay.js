// airplay.js - the AirPlay speakers screen: the speakers the appliance knows and the stored
// selection as a checklist; Apply stores the checked names.
//
// Apply is offered only while the boxes show a stored selection that was read: after a failed
// read, or an apply whose result is not known, it is off and Reload is offered instead, so that
// one click cannot overwrite a selection the screen never saw.
"use strict";
(() => {
  const list = document.getElementById("speakers");
  const boxes = document.getElementById("speakers-set");
  const form = document.getElementById("airplay-form");
  const apply = document.getElementById("apply");
  const reload = document.getElementById("reload");
  const status = document.getElementById("airplay-status");

  let known = [];  // the speakers the appliance has discovered
  let shown = [];  // the stored selection the boxes were last set to

  // The speakers the appliance has discovered (an editable list of the instance), or none.
  async function discovered() {
    try {
      // Marked as a script's call, as the endpoints' are: signed out, it is told so, and the
      // browser does not hold the page for its password prompt.
      const response = await fetch("speakers.json", { credentials: "same-origin", cache: "no-store",
                                                      headers: { "X-Requested-With": "fetch" } });
      const names = await response.json();
      return Array.isArray(names) ? names.filter((n) => typeof n === "string") : [];
    } catch (e) {
      return [];
    }
  }

  // The stored selection: {names} when it was read, else {call} with the call's result.
  async function readStored() {
    const call = await callEndpoint("airplay_select_cgi", { action: "load" }, "GET", API_LIMITS.readMs);
    if (call.outcome === "ok" && !Array.isArray(call.reply.selectedAirPlay))
      call.outcome = "unreadable";
    return call.outcome === "ok" ? { names: call.reply.selectedAirPlay } : { call };
  }

  // A line in place of the boxes.
  function renderNote(key) {
    const p = document.createElement("p");
    p.className = "muted";
    p.textContent = message(key);
    list.replaceChildren(p);
  }

  // The boxes: the known speakers and any stored name they lack, the stored ones checked.
  function render(selection) {
    shown = selection.slice();
    const names = known.slice();
    selection.forEach((n) => { if (!names.includes(n)) names.push(n); });
    if (names.length === 0) {
      renderNote("airplay.no_speakers");
      return 0;
    }
    list.replaceChildren();
    names.forEach((name, i) => {
      const label = document.createElement("label");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = "speaker-" + i;
      box.value = name;
      box.checked = selection.includes(name);
      label.append(box, document.createTextNode(name));
      list.append(label);
    });
    return names.length;
  }

  // Apply on (the boxes show what is stored), or off with Reload offered in its place.
  function offerApply(on) {
    boxes.disabled = !on;
    apply.disabled = !on;
    reload.hidden = on;
  }

  // The selection the boxes show is the stored one: read it and show it.
  async function load() {
    offerApply(false);
    reload.hidden = true;
    showStatus(status, message("airplay.loading"));
    const [speakers, stored] = await Promise.all([discovered(), readStored()]);
    known = speakers;
    if (!stored.names) {
      // Unchecked boxes would show a selection that was never read.
      renderNote("airplay.not_known");
      offerApply(false);
      showStatus(status, outcomeText(stored.call, "load", API_LIMITS.readMs) + " " +
                         message("airplay.apply_off"), "bad");
      return;
    }
    const count = render(stored.names);
    offerApply(count > 0);
    reload.hidden = true;
    showStatus(status, "");
  }

  function sameNames(a, b) {
    return a.length === b.length && a.every((n, i) => n === b[i]);
  }

  // What the reply to an apply, and for an error reply the selection stored now, prove.
  async function settle(call, checked, before) {
    if (call.outcome === "ok") {
      offerApply(true);
      return [message(checked.length ? "airplay.applied" : "airplay.applied_none"), "ok"];
    }
    if (call.outcome === "common.error_system") {
      // The endpoint stores before it notifies: what is stored now tells the causes apart as
      // far as they can be told.
      const now = await readStored();
      if (!now.names) {
        renderNote("airplay.not_known");
        offerApply(false);
        return [message("airplay.unknown"), "warn"];
      }
      render(now.names);
      offerApply(true);
      if (!sameNames(now.names, checked))
        return [message("airplay.not_stored"), "bad"];
      return sameNames(before, checked) ? [message("airplay.failed_unchanged"), "warn"]
                                        : [message("airplay.stored_not_confirmed"), "warn"];
    }
    const text = outcomeText(call, "apply", API_LIMITS.applyMs);
    if (call.outcome === "signed_out" || call.outcome.startsWith("request.")) {
      // Refused before any action ran: what is stored is what was shown.
      render(before);
      offerApply(call.outcome !== "signed_out");
      return [text, "bad"];
    }
    // No reply of the endpoint: whether it stored is not known.
    renderNote("airplay.not_known");
    offerApply(false);
    return [text, "warn"];
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (apply.disabled)
      return;
    const checked = Array.from(list.querySelectorAll("input[type=checkbox]:checked"), (b) => b.value);
    const before = shown;
    boxes.disabled = true;
    apply.disabled = true;
    const started = Date.now();
    const progress = () => showStatus(status, message("airplay.applying", {
      elapsed: Math.floor((Date.now() - started) / 1000),
      seconds: Math.round(API_LIMITS.applyMs / 1000),
    }));
    progress();
    const ticker = setInterval(progress, 1000);
    const call = await callEndpoint("airplay_select_cgi",
                                    { action: "apply", checked: JSON.stringify(checked) }, "POST",
                                    API_LIMITS.applyMs);
    clearInterval(ticker);
    const [text, tone] = await settle(call, checked, before);
    if (call.outcome === "ok")
      render(checked);
    showStatus(status, text, tone);
  });

  reload.addEventListener("click", () => load());
  load();
})();
