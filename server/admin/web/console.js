// The operator console: one page per hash (#players, #mail, ...), everything from the JSON API under /api/.
// Every value from the server reaches the page as text (textContent), never as markup, and control and
// bidirectional characters in it are shown as their code (see showText).
"use strict";

const session = { name: "", role: "", csrf: "", mailKeepDays: 0 };
const pages = ["signin", "players", "purchases", "mail", "coupons", "notice", "figures", "audit"];
const FIGURES_EVERY_MS = 2000;
const FIGURES_KEPT = 60; // samples the charts show
const CHART_COLOURS = ["#c0392b", "#2980b9", "#27ae60", "#8e44ad", "#d35400", "#16a085", "#7f8c8d", "#f1c40f"];

function $(id) { return document.getElementById(id); }

function formBody(fields) {
  return Object.entries(fields)
    .map(([name, value]) => encodeURIComponent(name) + "=" + encodeURIComponent(value))
    .join("&");
}

// Characters that change how the text around them is drawn (controls, bidirectional overrides and marks,
// invisible joiners and spaces): a name or a message holding one could show other text than it holds. A
// line break stays one (a notice has lines).
const HIDDEN_CHARACTERS = /[\u0000-\u0009\u000b-\u001f\u007f-\u009f\u00ad\u061c\u115f\u1160\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\u3164\ufe00-\ufe0f\ufeff\ufff9-\ufffb]/u;

// Puts `text` into `element` as text, with each hidden character shown as its code in a marked box.
function showText(element, text) {
  element.replaceChildren();
  let rest = String(text);
  for (let found; (found = HIDDEN_CHARACTERS.exec(rest));) {
    if (found.index > 0) element.append(rest.slice(0, found.index));
    const code = document.createElement("span");
    code.className = "hidden-character";
    code.textContent = "U+" + found[0].codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
    element.append(code);
    rest = rest.slice(found.index + found[0].length);
  }
  if (rest) element.append(rest);
}

function showStatus(text, isError) {
  const status = $("status");
  showText(status, text);
  status.className = isError ? "error" : "";
}

// A refusal of the server: its text, the status and the form field it names (if any).
class Refused extends Error {
  constructor(message, status, field) {
    super(message);
    this.status = status;
    this.field = field || "";
  }
}

async function call(path, { fields = null, query = null } = {}) {
  // The token goes with reads too: one that leaves an audit row (a player's record) needs it.
  const token = path === "/api/signin" ? "sign-in" : session.csrf;
  const options = { credentials: "same-origin", headers: token ? { "X-CSRF-Token": token } : {} };
  let url = path;
  if (query) url += "?" + formBody(query);
  if (fields) {
    options.method = "POST";
    options.headers["Content-Type"] = "application/x-www-form-urlencoded";
    options.body = formBody(fields);
  }
  const response = await fetch(url, options);
  let reply = {};
  try { reply = await response.json(); } catch (e) { reply = { error: "the server's answer could not be read" }; }
  if (response.status === 401 && path !== "/api/signin") {
    signedOut();
    throw new Refused(reply.error || "sign in first", 401);
  }
  if (!response.ok) throw new Refused(reply.error || ("the server answered " + response.status), response.status, reply.field);
  return reply;
}

// The id of one submission of a form: a double click, or the same request sent again, carries the same
// one, and the server carries it out once.
function newRequestId() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, b => b.toString(16).padStart(2, "0")).join("");
}

// Asks the operator the server's question; resolves true when confirmed.
function askOperator(question) {
  const box = $("confirm");
  showText($("confirm-question"), question);
  box.hidden = false;
  $("confirm-yes").focus();
  return new Promise(resolve => {
    const answer = confirmed => {
      box.hidden = true;
      $("confirm-yes").onclick = $("confirm-no").onclick = null;
      resolve(confirmed);
    };
    $("confirm-yes").onclick = () => answer(true);
    $("confirm-no").onclick = () => answer(false);
  });
}

// A change: sent with its request id; when the server asks first, sent again (same id) once confirmed.
// Resolves to the server's reply, or null when the operator did not confirm.
async function change(path, fields, requestId = newRequestId()) {
  try {
    return await call(path, { fields: { ...fields, request_id: requestId } });
  } catch (e) {
    if (!(e instanceof Refused) || e.status !== 428) throw e;
    if (!(await askOperator(e.message))) return null;
    return call(path, { fields: { ...fields, request_id: requestId, confirmed: "1" } });
  }
}

function formFields(form) {
  const fields = {};
  for (const element of form.elements)
    if (element.name) fields[element.name] = element.value;
  return fields;
}

// The field the server named, marked, with its message beside it until the form is sent again.
function markField(form, name, message) {
  for (const marked of form.querySelectorAll("[aria-invalid]")) marked.removeAttribute("aria-invalid");
  for (const note of form.querySelectorAll(".field-error")) note.remove();
  const field = name && form.elements[name];
  if (!field || !field.focus) return;
  field.setAttribute("aria-invalid", "true");
  const note = document.createElement("span");
  note.className = "field-error";
  showText(note, message);
  field.after(note);
  field.focus();
}

// A form that changes something: its button held while the request is under way (one submission per
// click), one request id per filling of the form, the fields the server refuses marked, and the form
// cleared to its defaults once carried out. `path` may be a function (a form whose call depends on what the
// page shows); `done` gets the server's reply.
function changeForm(id, path, done) {
  const form = $(id);
  form.dataset.requestId = newRequestId();
  form.addEventListener("submit", async event => {
    event.preventDefault();
    const button = form.querySelector("button[type=submit]");
    if (button.disabled) return;
    button.disabled = true;
    markField(form, "", "");
    showStatus("");
    try {
      const reply = await change(typeof path === "function" ? path() : path, formFields(form),
                                 form.dataset.requestId);
      if (reply) {
        form.reset();
        form.dataset.requestId = newRequestId();
        form.dispatchEvent(new Event("input"));
        await done(reply);
      } else {
        showStatus("not sent");
      }
    } catch (e) {
      markField(form, e.field, e.message);
      showStatus(e.message, true);
    } finally {
      button.disabled = false;
    }
  });
}

// A time as the operator's clock shows it, with its zone: "2026-12-31 13:52:51 UTC+09:00".
function time(seconds) {
  if (!seconds) return "never";
  const d = new Date(seconds * 1000);
  const pad = n => String(n).padStart(2, "0");
  const offset = -d.getTimezoneOffset();
  const zone = "UTC" + (offset < 0 ? "-" : "+") + pad(Math.floor(Math.abs(offset) / 60)) + ":" + pad(Math.abs(offset) % 60);
  return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " " +
    pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds()) + " " + zone;
}

function number(value) { return Number(value).toLocaleString("en-US"); }
function signed(value) { return (value > 0 ? "+" : "") + number(value); }

// A number as a table cell: formatted, right-aligned.
function figure(value, format = number) { return { text: format(value), numeric: true }; }

// A table row of texts (or figures); `onClick` makes the row open something.
function addRow(tbody, cells, onClick) {
  const tr = document.createElement("tr");
  for (const cell of cells) {
    const td = document.createElement("td");
    if (cell instanceof Node) {
      td.append(cell);
    } else if (cell && typeof cell === "object") {
      showText(td, cell.text);
      if (cell.numeric) td.className = "number";
    } else {
      showText(td, String(cell));
    }
    tr.appendChild(td);
  }
  if (onClick) {
    tr.className = "clickable";
    tr.addEventListener("click", onClick);
  }
  tbody.appendChild(tr);
}

function clearBody(table) {
  const tbody = $(table).tBodies[0];
  tbody.replaceChildren();
  return tbody;
}

// A list that pages through the server's answer 20 entries at a time.
function pager(prefix, load) {
  const state = { page: 0 };
  const show = async () => {
    const reply = await load(state.page);
    $(prefix + "-page").textContent = "page " + (state.page + 1);
    $(prefix + "-newer").disabled = state.page === 0;
    $(prefix + "-older").disabled = !reply.more;
  };
  $(prefix + "-newer").addEventListener("click", () => { state.page--; show().catch(e => showStatus(e.message, true)); });
  $(prefix + "-older").addEventListener("click", () => { state.page++; show().catch(e => showStatus(e.message, true)); });
  return { first: () => { state.page = 0; return show(); } };
}

// Players

let shownPlayer = null; // the record on the page

function playerLabel(p) { return (p.name || "(no name yet)") + " (player " + p.id + ")"; }

// The game's user id of a player not signed in to Google Play is "EMPTY".
function userIdText(userId) { return userId === "EMPTY" ? "(a guest)" : userId; }

async function searchPlayers(q) {
  const reply = await call("/api/players", { query: { q } });
  const tbody = clearBody("player-list");
  for (const p of reply.players)
    addRow(tbody, [figure(p.id, String), p.name, userIdText(p.userId), p.guestId, figure(p.coin), time(p.lastSeen)],
           () => openPlayer(p.id).catch(e => showStatus(e.message, true)));
  showStatus(reply.players.length + " player(s) found");
}

function showFacts(facts) {
  const list = $("player-facts");
  list.replaceChildren();
  for (const [term, value, id] of facts) {
    const dt = document.createElement("dt");
    dt.textContent = term;
    const dd = document.createElement("dd");
    if (id) dd.id = id;
    showText(dd, String(value));
    list.append(dt, dd);
  }
}

async function openPlayer(id) {
  const p = await call("/api/player", { query: { id } });
  shownPlayer = p;
  $("player-record").hidden = false;
  showText($("player-title"), playerLabel(p));
  showFacts([
    ["Guest id", p.guestId, "player-guest-id"], ["User id", userIdText(p.userId)], ["Gold", number(p.coin)],
    ["Gold owed to refunds", number(p.goldDebt)], ["Rubies", number(p.ruby)],
    ["Battle tickets", number(p.battleTickets)], ["Protection tickets", number(p.protectionTickets)],
    ["Roulette pockets", number(p.pockets)], ["Dungeons cleared", number(p.stage)], ["Power", number(p.power)],
    ["Rank", number(p.rank)], ["Multiplayer", number(p.multiplayWins) + " won of " + number(p.multiplayGames)],
    ["Registered", time(p.created)], ["Last login", time(p.lastSeen)],
  ]);
  const suspension = $("player-suspension");
  showText(suspension, p.suspended
    ? "Suspended since " + time(p.suspension.since) + " by " + p.suspension.by + ": " + p.suspension.reason
    : "Not suspended");
  suspension.className = p.suspended ? "error" : "";
  $("suspension-form").elements.id.value = String(p.id);
  $("suspension-button").textContent = p.suspended ? "Restore" : "Suspend";
  const items = clearBody("player-items");
  for (const item of p.items)
    addRow(items, [item.kind, item.level ? figure(item.level) : "not owned", figure(item.enchant)]);
  await historyPager.first();
}

const historyPager = pager("history", async page => {
  const reply = await call("/api/player/history", { query: { id: shownPlayer.id, page } });
  const tbody = clearBody("player-history");
  for (const e of reply.entries)
    addRow(tbody, [time(e.time), e.reason, figure(e.delta, signed), figure(e.balance)]);
  return reply;
});

// Mail

function showRecipient(text) { showText($("mail-to-name"), text); }

function mailPlayer(p) {
  location.hash = "#mail";
  const form = $("mail-form");
  form.elements.to.value = String(p.id);
  showRecipient(playerLabel(p));
  form.elements.msg.focus();
}

// The row as the game's mailbox draws it: the sender, the message, the item's count ("1,000G " for gold).
function previewMail() {
  const form = $("mail-form");
  const row = $("mail-preview");
  const count = Number(form.elements.count.value) || 0;
  showText(row.querySelector(".row-sender"), form.elements.sender.value);
  showText(row.querySelector(".row-message"), form.elements.msg.value);
  row.querySelector(".row-count").textContent = number(count) + (form.elements.namedItem("item").value === "1" ? "G " : "");
}

// Purchases

// Why a receipt was refused, or what its refund took.
function purchaseReason(e) {
  if (!e.refunded || e.result !== 100) return e.reason;
  return "refunded " + time(e.refunded) + " (" + e.refundSource + "): " + number(e.goldTaken) +
    " gold taken back" + (e.debtAdded ? ", " + number(e.debtAdded) + " owed" : "");
}

const purchasePager = pager("purchases", async page => {
  const player = $("purchase-filter").elements.player.value;
  const reply = await call("/api/purchases", { query: player ? { page, player } : { page } });
  const tbody = clearBody("purchase-list");
  for (const e of reply.entries)
    addRow(tbody, [time(e.time), e.playerId ? figure(e.playerId, String) : "", e.price ? figure(e.price) : "",
                   e.state, e.result ? figure(e.result, String) : "", purchaseReason(e), e.store, e.order,
                   e.receipt]);
  return reply;
});

// Coupons

async function showCoupons() {
  const reply = await call("/api/coupons");
  const tbody = clearBody("coupon-list");
  for (const c of reply.coupons)
    addRow(tbody, [c.code, c.event, number(c.count) + " " + c.item, time(c.expires),
                   number(c.uses) + " of " + number(c.maxUses)]);
}

// Notice

function previewNotice() {
  const form = $("notice-form");
  $("preview-en").textContent = form.elements.msg.value;
  $("preview-kr").textContent = form.elements.msgkr.value || form.elements.msg.value;
}

async function showNotice() {
  const reply = await call("/api/notice");
  const form = $("notice-form");
  form.elements.msg.value = reply.msg;
  form.elements.msgkr.value = reply.msgkr === reply.msg ? "" : reply.msgkr;
  previewNotice();
}

// Audit: each row says what changed, in the words of the pages, not as the stored JSON.

const AUDIT_FIELDS = {
  to: "To", sender: "Sender", msg: "Message", msgkr: "Message in Korean", item: "Attached", count: "Count",
  coin: "Gold", code: "Code", event: "Event", expires: "Expires", maxUses: "Use limit", page: "Page",
  name: "Name", role: "Role",
};
const AUDIT_FORMATS = { count: number, coin: number, maxUses: number, expires: time, page: p => number(p + 1) };

function auditValue(key, value) {
  return AUDIT_FORMATS[key] && typeof value === "number" ? AUDIT_FORMATS[key](value) : String(value);
}

function parsedState(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" ? value : { value };
  } catch (e) {
    return { value: text };
  }
}

// One line per member: "Label: after", "Label: before → after" where both differ, "Label before: before"
// where only the state before was kept (the gold a player had before the mail).
function auditDetails(beforeText, afterText) {
  const before = parsedState(beforeText), after = parsedState(afterText);
  const list = document.createElement("ul");
  list.className = "audit-details";
  for (const key of new Set([...Object.keys(after), ...Object.keys(before)])) {
    if (key === "msgkr" && after.msgkr === after.msg && before.msgkr === before.msg) continue; // no own text
    const label = AUDIT_FIELDS[key] || key;
    let line;
    if (key in after && key in before) {
      if (after[key] === before[key]) continue;
      line = label + ": " + auditValue(key, before[key]) + " \u2192 " + auditValue(key, after[key]);
    } else if (key in after) {
      line = label + ": " + auditValue(key, after[key]);
    } else {
      line = label + " before: " + auditValue(key, before[key]);
    }
    const item = document.createElement("li");
    showText(item, line);
    list.append(item);
  }
  return list;
}

const auditPager = pager("audit", async page => {
  const reply = await call("/api/audit", { query: { page } });
  const tbody = clearBody("audit-list");
  for (const e of reply.entries)
    addRow(tbody, [time(e.time), e.operator, e.action, e.playerId ? figure(e.playerId, String) : "",
                   auditDetails(e.before, e.after)]);
  return reply;
});

// Live figures: polled while the page is shown; the rates are the counts' differences between samples.

const samples = [];
let figuresTimer = 0;

function drawChart(canvas, seriesList, { unit = "" } = {}) {
  const ctx = canvas.getContext("2d");
  const width = canvas.width, height = canvas.height, left = 60, right = 190, top = 10, bottom = 25;
  ctx.clearRect(0, 0, width, height);
  let max = 0, length = 0;
  for (const s of seriesList) {
    length = Math.max(length, s.values.length);
    for (const v of s.values) max = Math.max(max, v);
  }
  max = max > 0 ? max * 1.1 : 1;
  ctx.strokeStyle = "#999";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(left, top);
  ctx.lineTo(left, height - bottom);
  ctx.lineTo(width - right, height - bottom);
  ctx.stroke();
  ctx.fillStyle = "#333";
  ctx.font = "12px sans-serif";
  ctx.fillText(max.toPrecision(3) + unit, 2, top + 10);
  ctx.fillText("0", 2, height - bottom);
  const plotWidth = width - left - right, plotHeight = height - top - bottom;
  seriesList.forEach((s, index) => {
    const colour = CHART_COLOURS[index % CHART_COLOURS.length];
    ctx.strokeStyle = colour;
    ctx.lineWidth = 2;
    ctx.fillStyle = colour;
    ctx.beginPath();
    s.values.forEach((v, i) => {
      const x = left + (length > 1 ? (i + length - s.values.length) * plotWidth / (length - 1) : plotWidth / 2);
      const y = top + plotHeight - v / max * plotHeight;
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      ctx.fillRect(x - 2, y - 2, 5, 5); // a point alone (the first sample, a single hour) shows too
    });
    ctx.stroke();
    ctx.fillText(s.label.slice(0, 28), width - right + 8, top + 12 + index * 15);
  });
}

function seriesKey(r) { return r.endpoint + " " + r.result; }

function drawFigures() {
  const last = samples[samples.length - 1];
  $("figures-summary").textContent =
    "open connections " + number(last.openConnections) + " · running multiplayer games " +
    number(last.runningGames) + " · purchases credited " + number(last.purchasesCredited) + ", refused " +
    number(last.purchasesRefused) + " (all recorded)";
  const latency = clearBody("latency-list");
  for (const r of last.requests)
    addRow(latency, [r.endpoint, figure(r.result, String), figure(r.count),
                     figure(r.p50 * 1000, v => v.toFixed(1)), figure(r.p99 * 1000, v => v.toFixed(1))]);

  const rates = new Map();
  for (let i = 1; i < samples.length; i++) {
    const seconds = Math.max(1, samples[i].now - samples[i - 1].now);
    const before = new Map(samples[i - 1].requests.map(r => [seriesKey(r), r.count]));
    for (const r of samples[i].requests) {
      const key = seriesKey(r);
      if (!rates.has(key)) rates.set(key, new Array(i - 1).fill(0));
      rates.get(key).push((r.count - (before.get(key) || 0)) / seconds);
    }
  }
  const busiest = [...rates.entries()]
    .sort((a, b) => b[1].reduce((x, y) => x + y, 0) - a[1].reduce((x, y) => x + y, 0))
    .slice(0, CHART_COLOURS.length);
  drawChart($("chart-rate"), busiest.map(([label, values]) => ({ label, values })), { unit: "/s" });
  drawChart($("chart-latency"), [
    { label: "p50", values: samples.map(s => s.p50 * 1000) },
    { label: "p99", values: samples.map(s => s.p99 * 1000) },
  ], { unit: " ms" });
  drawChart($("chart-load"), [
    { label: "open connections", values: samples.map(s => s.openConnections) },
    { label: "running games", values: samples.map(s => s.runningGames) },
  ]);
  drawChart($("chart-gold"), [
    { label: "gold in per hour", values: last.goldPerHour.map(h => h.in) },
    { label: "gold out per hour", values: last.goldPerHour.map(h => h.out) },
  ]);
}

async function sampleFigures() {
  const figures = await call("/api/figures");
  samples.push(figures);
  if (samples.length > FIGURES_KEPT) samples.shift();
  drawFigures();
}

function stopFigures() {
  clearInterval(figuresTimer);
  figuresTimer = 0;
}

function startFigures() {
  stopFigures();
  sampleFigures().catch(e => showStatus(e.message, true));
  figuresTimer = setInterval(() => sampleFigures().catch(e => { stopFigures(); showStatus(e.message, true); }),
                             FIGURES_EVERY_MS);
}

// Pages and signing in

const onShow = {
  purchases: () => purchasePager.first(),
  coupons: showCoupons,
  notice: showNotice,
  figures: startFigures,
  audit: () => auditPager.first(),
};

function showPage() {
  let name = location.hash.slice(1) || "players";
  if (!session.name) name = "signin";
  if (!pages.includes(name) || (name === "signin" && session.name)) name = "players";
  stopFigures();
  showStatus(""); // what an action on the page before said is not about this one
  for (const page of pages) $("page-" + page).hidden = page !== name;
  for (const link of $("nav").querySelectorAll("a"))
    link.classList.toggle("current", link.getAttribute("href") === "#" + name);
  if (onShow[name]) Promise.resolve(onShow[name]()).catch(e => showStatus(e.message, true));
}

function signedIn(reply) {
  session.name = reply.name;
  session.role = reply.role;
  session.csrf = reply.csrf;
  session.mailKeepDays = reply.mailKeepDays || 0;
  document.body.dataset.session = "signed-in";
  $("who-name").textContent = reply.name + " (" + reply.role + ")";
  $("who").hidden = false;
  $("nav").hidden = false;
  for (const element of document.querySelectorAll(".admin-only"))
    element.classList.toggle("hidden-role", reply.role !== "admin");
  $("mail-kept").textContent = session.mailKeepDays
    ? "The mailbox keeps a letter " + session.mailKeepDays + " days; one not received by then is gone." : "";
  showPage();
}

function signedOut() {
  session.name = session.role = session.csrf = "";
  document.body.dataset.session = "signed-out";
  $("who").hidden = true;
  $("nav").hidden = true;
  showPage();
}

// Runs a form's action with the status line telling how it went.
function onSubmit(id, action) {
  $(id).addEventListener("submit", event => {
    event.preventDefault();
    action(event.target).catch(e => showStatus(e.message, true));
  });
}

function start() {
  onSubmit("signin-form", async form => {
    const reply = await call("/api/signin", { fields: formFields(form) });
    form.reset();
    showStatus("");
    signedIn(reply);
  });
  onSubmit("player-search", form => searchPlayers(form.elements.q.value));
  onSubmit("purchase-filter", () => purchasePager.first());
  changeForm("suspension-form", () => "/api/player/" + (shownPlayer.suspended ? "restore" : "suspend"),
             async reply => {
               const done = shownPlayer.suspended ? " restored" : " suspended";
               await openPlayer(reply.id);
               showStatus("player " + reply.id + done);
             });
  changeForm("mail-form", "/api/mail", reply => {
    showRecipient("");
    showStatus("mail sent to " + (reply.to === "all" ? number(reply.sent) + " players"
                                                      : playerLabel({ name: reply.to, id: reply.playerId })) +
               (reply.repeated ? " (already sent: this submission arrived twice)" : ""));
  });
  $("mail-form").addEventListener("input", previewMail);
  $("mail-form").elements.to.addEventListener("input", () => showRecipient(""));
  changeForm("coupon-form", "/api/coupons", async reply => {
    showStatus("coupon " + reply.code + " created");
    await showCoupons();
  });
  changeForm("notice-form", "/api/notice", async () => {
    showStatus("notice published");
    await showNotice();
  });
  $("notice-form").addEventListener("input", previewNotice);
  $("mail-player").addEventListener("click", () => { if (shownPlayer) mailPlayer(shownPlayer); });
  $("reveal-guest-id").addEventListener("click", () => {
    if (!shownPlayer) return;
    change("/api/player/guest-id", { id: shownPlayer.id })
      .then(reply => showText($("player-guest-id"), reply.guestId))
      .catch(e => showStatus(e.message, true));
  });
  $("sign-out").addEventListener("click", () => {
    change("/api/signout", {}).catch(() => {}).finally(signedOut);
  });
  window.addEventListener("hashchange", showPage);
  previewMail();
  call("/api/session").then(signedIn).catch(() => signedOut());
}

document.addEventListener("DOMContentLoaded", start);
