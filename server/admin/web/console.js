// The operator console: one page per hash (#players, #mail, ...), everything from the JSON API under /api/.
// Every value from the server reaches the page as text (textContent), never as markup.
"use strict";

const session = { name: "", role: "", csrf: "" };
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

function showStatus(text, isError) {
  const status = $("status");
  status.textContent = text;
  status.className = isError ? "error" : "";
}

async function call(path, { fields = null, query = null } = {}) {
  const options = { credentials: "same-origin", headers: {} };
  let url = path;
  if (query) url += "?" + formBody(query);
  if (fields) {
    options.method = "POST";
    options.headers["Content-Type"] = "application/x-www-form-urlencoded";
    options.headers["X-CSRF-Token"] = path === "/api/signin" ? "sign-in" : session.csrf;
    options.body = formBody(fields);
  }
  const response = await fetch(url, options);
  let reply = {};
  try { reply = await response.json(); } catch (e) { reply = { error: "the server's answer could not be read" }; }
  if (response.status === 401 && path !== "/api/signin") {
    signedOut();
    throw new Error(reply.error || "sign in first");
  }
  if (!response.ok) throw new Error(reply.error || ("the server answered " + response.status));
  return reply;
}

function formFields(form) {
  const fields = {};
  for (const element of form.elements)
    if (element.name) fields[element.name] = element.value;
  return fields;
}

function time(seconds) {
  return seconds ? new Date(seconds * 1000).toISOString().replace("T", " ").slice(0, 19) : "never";
}

function number(value) { return Number(value).toLocaleString("en-US"); }

// A table row of texts; `onClick` makes the row open something.
function addRow(tbody, cells, onClick) {
  const tr = document.createElement("tr");
  for (const cell of cells) {
    const td = document.createElement("td");
    td.textContent = String(cell);
    if (typeof cell === "number") td.className = "number";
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

let shownPlayer = 0;
let shownSuspended = false;

async function searchPlayers(q) {
  const reply = await call("/api/players", { query: { q } });
  const tbody = clearBody("player-list");
  for (const p of reply.players)
    addRow(tbody, [p.id, p.name, p.guestId, p.coin, time(p.lastSeen)], () => openPlayer(p.id));
  showStatus(reply.players.length + " player(s) found");
}

async function openPlayer(id) {
  const p = await call("/api/player", { query: { id } });
  shownPlayer = p.id;
  $("player-record").hidden = false;
  $("player-title").textContent = p.name + " (player " + p.id + ")";
  const facts = $("player-facts");
  facts.replaceChildren();
  const shown = [
    ["Guest id", p.guestId], ["User id", p.userId], ["Gold", number(p.coin)],
    ["Gold owed to refunds", number(p.goldDebt)], ["Rubies", number(p.ruby)],
    ["Battle tickets", number(p.battleTickets)], ["Protection tickets", number(p.protectionTickets)],
    ["Roulette pockets", number(p.pockets)], ["Dungeons cleared", p.stage], ["Power", number(p.power)],
    ["Rank", p.rank], ["Multiplayer", p.multiplayWins + " won of " + p.multiplayGames],
    ["Registered", time(p.created)], ["Last login", time(p.lastSeen)],
  ];
  for (const [term, value] of shown) {
    const dt = document.createElement("dt");
    dt.textContent = term;
    const dd = document.createElement("dd");
    dd.textContent = String(value);
    facts.append(dt, dd);
  }
  shownSuspended = p.suspended;
  $("player-suspension").textContent = p.suspended
    ? "Suspended since " + time(p.suspension.since) + " by " + p.suspension.by + ": " + p.suspension.reason
    : "Not suspended";
  $("player-suspension").className = p.suspended ? "error" : "";
  $("suspension-button").textContent = p.suspended ? "Restore" : "Suspend";
  const items = clearBody("player-items");
  for (const item of p.items)
    addRow(items, [item.kind, item.level ? item.level : "not owned", item.enchant]);
  await historyPager.first();
  $("mail-form").elements.to.value = String(p.id);
}

const historyPager = pager("history", async page => {
  const reply = await call("/api/player/history", { query: { id: shownPlayer, page } });
  const tbody = clearBody("player-history");
  for (const e of reply.entries)
    addRow(tbody, [time(e.time), e.reason, e.delta, e.balance]);
  return reply;
});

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
    addRow(tbody, [time(e.time), e.playerId || "", e.price || "", e.state, e.result || "", purchaseReason(e),
                   e.store, e.order, e.receipt]);
  return reply;
});

// Coupons

async function showCoupons() {
  const reply = await call("/api/coupons");
  const tbody = clearBody("coupon-list");
  for (const c of reply.coupons)
    addRow(tbody, [c.code, c.event, number(c.count) + " " + c.item, time(c.expires), c.uses + " of " + c.maxUses]);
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

// Audit

const auditPager = pager("audit", async page => {
  const reply = await call("/api/audit", { query: { page } });
  const tbody = clearBody("audit-list");
  for (const e of reply.entries)
    addRow(tbody, [time(e.time), e.operator, e.action, e.playerId || "", e.before, e.after]);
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
    "open connections " + last.openConnections + " · running multiplayer games " + last.runningGames +
    " · purchases credited " + last.purchasesCredited + ", refused " + last.purchasesRefused;
  const latency = clearBody("latency-list");
  for (const r of last.requests)
    addRow(latency, [r.endpoint, r.result, r.count, (r.p50 * 1000).toFixed(1), (r.p99 * 1000).toFixed(1)]);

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
  $("who-name").textContent = reply.name + " (" + reply.role + ")";
  $("who").hidden = false;
  $("nav").hidden = false;
  for (const element of document.querySelectorAll(".admin-only"))
    element.classList.toggle("hidden-role", reply.role !== "admin");
  showPage();
}

function signedOut() {
  session.name = session.role = session.csrf = "";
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
  onSubmit("suspension-form", async form => {
    const action = shownSuspended ? "restore" : "suspend";
    await call("/api/player/" + action, { fields: { id: shownPlayer, reason: form.elements.reason.value } });
    form.reset();
    await openPlayer(shownPlayer);
    showStatus("player " + shownPlayer + (action === "suspend" ? " suspended" : " restored"));
  });
  onSubmit("mail-form", async form => {
    const reply = await call("/api/mail", { fields: formFields(form) });
    showStatus("mail sent to " + reply.sent + " player(s)");
  });
  onSubmit("coupon-form", async form => {
    const reply = await call("/api/coupons", { fields: formFields(form) });
    showStatus("coupon " + reply.code + " created");
    await showCoupons();
  });
  onSubmit("notice-form", async form => {
    await call("/api/notice", { fields: formFields(form) });
    showStatus("notice published");
  });
  $("notice-form").addEventListener("input", previewNotice);
  $("sign-out").addEventListener("click", () => {
    call("/api/signout", { fields: {} }).catch(() => {}).finally(signedOut);
  });
  window.addEventListener("hashchange", showPage);
  call("/api/session").then(signedIn).catch(() => signedOut());
}

document.addEventListener("DOMContentLoaded", start);
