// The stand-in web application: shows the product's name, offers an update check, and
// mirrors its own log records to the host's log when it runs inside the desktop shell.
const bridge = window.__varenta;
const inShell = Boolean(bridge && typeof bridge.invoke === "function");

// Levels as the host's log command takes them: 1 trace ... 3 info, 4 warn, 5 error.
function log(level, message, location) {
  if (!inShell) return;
  bridge.invoke("plugin:log|log", { level, message, location }).catch(() => {});
}

const root = document.getElementById("root");

const title = document.createElement("h1");
title.className = "product-name";
title.textContent = "Varenta";

const check = document.createElement("button");
check.className = "update-check";
check.textContent = "Check for updates";
check.hidden = !inShell;

const status = document.createElement("p");
status.className = "update-status";
status.setAttribute("role", "status");

root.append(title, check, status);

check.addEventListener("click", async () => {
  check.disabled = true;
  status.textContent = "Checking…";
  try {
    const update = await bridge.invoke("plugin:updater|check", {});
    status.textContent = update ? `Version ${update.version} is available.${update.body ? " " + update.body : ""}`
                                : "Varenta is up to date.";
    log(3, update ? `update offered: ${update.version}` : "no update", "start page: update check");
  } catch (error) {
    status.textContent = String(error);
    log(4, `update check failed: ${error}`, "start page: update check");
  } finally {
    check.disabled = false;
  }
});

log(3, `start page shown at ${location.pathname}`, "start page");
