// share.js - the shared folder of a path: the share's name and path, or that the path is in none.
"use strict";
(() => {
  const form = document.getElementById("share-form");
  const input = document.getElementById("share-path");
  const button = document.getElementById("lookup");
  const status = document.getElementById("share-status");

  function showShare(reply) {
    status.className = "status ok";
    const text = document.createElement("p");
    text.textContent = message("share.found", { name: reply.share_name, path: reply.share_path });
    const details = document.createElement("dl");
    for (const [term, value] of [["Share", reply.share_name], ["Share path", reply.share_path],
                                 ["Path asked", reply.path]]) {
      const dt = document.createElement("dt");
      dt.textContent = term;
      const dd = document.createElement("dd");
      dd.textContent = value;
      details.append(dt, dd);
    }
    status.replaceChildren(text, details);
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const path = input.value;
    if (path.trim() === "") {
      showStatus(status, message("share.empty"), "warn");
      return;
    }
    button.disabled = true;
    showStatus(status, message("share.looking_up"));
    const call = await callEndpoint("share_lookup_cgi", { action: "get_share_name", path }, "GET",
                                    API_LIMITS.readMs);
    button.disabled = false;
    if (call.outcome === "ok")
      showShare(call.reply);
    else
      // The endpoint answers a path in no share and a share list it cannot read alike: the
      // text names both.
      showStatus(status, outcomeText(call, "lookup", API_LIMITS.readMs),
                 call.outcome === "common.error_system" ? "warn" : "bad");
  });
})();
