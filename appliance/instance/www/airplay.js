// airplay.js - the AirPlay speakers screen: the speakers the appliance knows and the stored
// selection as a checklist; Apply stores the checked names.
"use strict";
(() => {
  const list = document.getElementById("speakers");
  const form = document.getElementById("airplay-form");
  const button = document.getElementById("apply");
  const status = document.getElementById("airplay-status");

  // The speakers the appliance has discovered (an editable list of the instance), or none.
  async function discovered() {
    try {
      const response = await fetch("speakers.json", { credentials: "same-origin", cache: "no-store" });
      const names = await response.json();
      return Array.isArray(names) ? names.filter((n) => typeof n === "string") : [];
    } catch (e) {
      return [];
    }
  }

  // The stored selection, or null; the MESSAGES key of the failure is left in loadError.
  let loadError = "airplay.load_failed";
  async function stored() {
    const result = await callEndpoint("airplay_select_cgi", { action: "load" }, "GET");
    if (!result.ok || !Array.isArray(result.reply.selectedAirPlay)) {
      loadError = result.errorKey && result.errorKey.startsWith("request.") ? result.errorKey
                                                                            : "airplay.load_failed";
      return null;
    }
    return result.reply.selectedAirPlay;
  }

  function render(names, checked) {
    list.replaceChildren();
    if (names.length === 0) {
      const p = document.createElement("p");
      p.className = "muted";
      p.textContent = message("airplay.no_speakers");
      list.append(p);
      return;
    }
    names.forEach((name, i) => {
      const label = document.createElement("label");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = "speaker-" + i;
      box.value = name;
      box.checked = checked.includes(name);
      label.append(box, document.createTextNode(name));
      list.append(label);
    });
  }

  async function load() {
    const [known, selection] = await Promise.all([discovered(), stored()]);
    if (selection === null) {
      render(known, []);
      showStatus(status, message(loadError), "bad");
      return null;
    }
    const names = known.slice();
    selection.forEach((n) => { if (!names.includes(n)) names.push(n); });
    render(names, selection);
    return selection;
  }

  function sameNames(a, b) {
    return a.length === b.length && a.every((n, i) => n === b[i]);
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const checked = Array.from(list.querySelectorAll("input[type=checkbox]:checked"), (b) => b.value);
    button.disabled = true;
    showStatus(status, "Applying…");
    const result = await callEndpoint("airplay_select_cgi",
                                      { action: "apply", checked: JSON.stringify(checked) }, "POST");
    let key, tone;
    if (result.ok) {
      key = "airplay.applied";
      tone = "ok";
    } else if (result.errorKey === "common.error_system") {
      // The endpoint stores before it notifies: what is stored now tells the two failures apart.
      const now = await stored();
      if (now === null) {
        key = "airplay.unknown";
        tone = "warn";
      } else if (sameNames(now, checked)) {
        key = "airplay.stored_not_confirmed";
        tone = "warn";
      } else {
        key = "airplay.not_stored";
        tone = "bad";
      }
    } else {
      key = result.errorKey;
      tone = "bad";
    }
    button.disabled = false;
    showStatus(status, message(key), tone);
  });

  load();
})();
