// The scenario runner of the page: plays a scenario's steps against the running game as the desktop
// host's runner does (host/…/ScenarioRunner.java), headless in the same sense: frames of exactly 1/60 s
// that wait for the server's replies, one in six drawn, so a run plays the same way on any machine.
// What a scenario writes (screenshots, dumps) is kept in `outputs`, by the path the scenario names.

import { NO_SIGNATURE } from "./scenario.js";
import { BILLING_UNAVAILABLE } from "./store.js";

const kFrameSeconds = 1 / 60;
const kDrawInterval = 6;
const kFramesPerSecond = 60;
const kFramesPerTap = 10;
const kTouchId = 0;
const kFrameHeight = 720;
const kReplyWaitBoundMs = 120000; // each request has its own time-outs; this only bounds the wait
const kYieldEveryFrames = 20; // the page stays responsive while frames run

/** Why a step failed. */
class StepFailed extends Error {}

/** A script answered something nobody asked for. */
class NothingWaiting extends StepFailed {}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A turn of the event loop with no timer clamping: the browser's replies arrive in such turns.
const channel = new MessageChannel();
const turns = [];
channel.port1.onmessage = () => turns.shift()();
const nextTurn = () => new Promise((resolve) => { turns.push(resolve); channel.port2.postMessage(0); });

/** A design point's y (origin bottom-left) in frame pixels (origin top-left); the frame is the design size. */
const frameY = (designY) => kFrameHeight - designY;

/**
 * The log lines of a run (the game's and the host's own), for scenarios that wait for one. A wait
 * consumes the lines up to and including the one it matched, so consecutive waits follow the order in
 * which things happened.
 */
export class LogWatch {
    static kKeptLines = 20000;
    static kRecentLines = 12;
    static kScreenLine = /^(?:Screen: |TouchOff from )(\S+)/;

    constructor() {
        this.unmatched = [];
        this.recentLines = [];
        this.watched = null;
        this.watchedLine = null;
        this.screen = null;
        this.screensSinceTaken = [];
        this.waiters = [];
    }

    add(line) {
        const screen = LogWatch.kScreenLine.exec(line);
        if (screen) {
            this.screen = screen[1];
            this.screensSinceTaken.push(screen[1]);
            if (this.screensSinceTaken.length > LogWatch.kRecentLines) this.screensSinceTaken.shift();
        }
        if (this.watched !== null && this.watchedLine === null && line.includes(this.watched)) this.watchedLine = line;
        this.unmatched.push(line);
        if (this.unmatched.length > LogWatch.kKeptLines) this.unmatched.shift();
        this.recentLines.push(line);
        if (this.recentLines.length > LogWatch.kRecentLines) this.recentLines.shift();
        this.waiters.splice(0).forEach((wake) => wake());
    }

    take(text) {
        const index = this.unmatched.findIndex((line) => line.includes(text));
        if (index < 0) return false;
        this.unmatched.splice(0, index + 1);
        return true;
    }

    /** Waits up to `ms` for another line. */
    awaitLine(ms) {
        return new Promise((resolve) => {
            this.waiters.push(resolve);
            setTimeout(resolve, Math.max(1, ms));
        });
    }

    watch(text) {
        this.watched = text;
        this.watchedLine = null;
    }

    takeScreen(name) {
        if (!this.screensSinceTaken.includes(name)) return name === this.screen;
        while (this.screensSinceTaken.shift() !== name) {
            // the changes before it were passed by
        }
        return true;
    }

    recent() {
        return [...this.recentLines];
    }
}

/**
 * The services while a scenario plays: every request is logged (so a script can wait for it) and waits
 * for the script's answer — purchase-ok, purchase-altered, purchase-fail, type, ads-loaded and the
 * other host events.
 */
export class ScriptedServices {
    constructor(activity, engine, store, pages, log) {
        this.activity = activity;
        this.engine = engine;
        this.store = store;
        this.pages = pages;
        this.log = (line) => log(`AnvilcrestActivity: ${line}`);
        this.pendingPrice = null;
        this.textInputOpen = false;
    }

    vibrate() {}

    purchase(price) {
        if (this.pendingPrice !== null) this.log(`store: the purchase of ${this.pendingPrice} was still waiting; replaced`);
        this.pendingPrice = price;
        this.log(`store: purchase of ${price} waits for the script`);
    }

    takePendingPrice() {
        if (this.pendingPrice === null) throw new NothingWaiting("no purchase is waiting (the game has not called PurchaseItem)");
        const price = this.pendingPrice;
        this.pendingPrice = null;
        return price;
    }

    /** purchase-ok: the store's new signed purchase, or the recorded one (`signature` null: none recorded). */
    async completePurchase(signature, data) {
        const price = this.takePendingPrice();
        if (signature !== null) {
            this.deliver(price, data, signature === NO_SIGNATURE ? "" : signature);
            return;
        }
        const purchase = await this.store.purchase(price);
        if (purchase) this.deliver(price, purchase.data, purchase.signature);
        else this.failUnimitated(price);
    }

    async completeAlteredPurchase() {
        const price = this.takePendingPrice();
        const altered = await this.store.alteredPurchase(price);
        if (!altered) {
            this.failUnimitated(price);
            return;
        }
        this.log(`store: the receipt of ${price} is altered on its way to the game`);
        this.deliver(price, altered.data, altered.signature);
    }

    failPurchase(code) {
        this.fail(this.takePendingPrice(), code);
    }

    deliver(price, data, signature) {
        this.log(`store: purchase of ${price} completed, receipt ${data}`);
        this.activity.sendChargeResultSuccess(0, data, signature);
    }

    fail(price, code) {
        this.log(`store: purchase of ${price} failed with ${code}`);
        this.activity.sendChargeResultFailure(code);
    }

    failUnimitated(price) {
        this.log("store: this build's store has no stand-in in the browser; the purchase fails");
        this.fail(price, BILLING_UNAVAILABLE);
    }

    showTextInput() {
        this.textInputOpen = true;
    }

    type(text) {
        if (!this.textInputOpen) throw new NothingWaiting("no text input is open");
        this.textInputOpen = false;
        this.engine.textInputResult(text);
    }

    openWebView(url) {
        const page = this.pages.resolve(url);
        this.log(page ? `web view: showing ${page}` : `web view: no packaged page for ${url}`);
    }

    // The rest is answered by host events in the script, or by nothing at all.
    loadInterstitial() {}
    showInterstitial() {}
    showRewardedVideo() {}
    checkMojise() {}
    showMojisePopup() {}
    closeWebView() {}
    openBrowser() {}
    share() {}
    unavailable() {}
    exit() {}
}

/** Plays a scenario's steps against the running game; the first failing step ends it. */
export class ScenarioRunner {
    static FAILED = 1;

    /** `page`: { canvas, clickAt(x, y), files (the module's FS), say(line) }. */
    constructor(engine, activity, services, store, log, page) {
        this.engine = engine;
        this.activity = activity;
        this.services = services;
        this.store = store;
        this.log = log;
        this.page = page;
        this.outputs = new Map(); // path → Uint8Array (PNG) or string (JSON)
        this.framesRun = 0;
        engine.fixedFrameSeconds = kFrameSeconds;
        engine.drawInterval = kDrawInterval;
    }

    /** The run's exit status: quit's, 0 at the end of the script, FAILED after a failing step. */
    async run(steps) {
        for (const step of steps) {
            this.page.say(`scenario: ${step.where}`);
            try {
                if (step.command === "quit") return step.numbers[0];
                await this.perform(step);
            } catch (error) {
                if (!(error instanceof StepFailed)) throw error;
                this.page.say(`scenario failed at ${step.where}: ${error.message} (at frame ${this.framesRun})`);
                return ScenarioRunner.FAILED;
            }
        }
        return 0;
    }

    async perform(step) {
        const [a, b, c] = step.numbers;
        const e = this.engine;
        switch (step.command) {
            case "frames": return this.frames(a);
            case "wait": return this.frames(Math.round(a / kFrameSeconds));
            case "tap": return this.tap(a, b, c);
            case "touch-down": return e.touchesBegin(kTouchId, a, frameY(b));
            case "touch-move": return e.touchesMove([kTouchId], [a], [frameY(b)]);
            case "touch-up": return e.touchesEnd(kTouchId, a, frameY(b));
            // Handed to the game before it started (main.js).
            case "seed": case "clock": case "language": case "client-target": case "google-play-id": case "recording": return;
            case "server-reply":
                throw new StepFailed("a recorded server reply is handed over by the replay server: run with --replay-server");
            // Checks of a replay; played against a live server and rooms they have nothing to check.
            case "room-call": case "end": return;
            case "screen": return this.screen(step.word);
            case "expect-dump": return this.expectDump(step.text);
            case "realtime": return this.realTime(a, null);
            case "tapping": return this.realTime(a, [b, c]);
            case "click": this.page.clickAt(a, frameY(b)); return this.frames(2);
            case "back": e.keyBack(); return this.frames(1);
            case "pause": e.onPause(); return this.frames(1);
            case "resume": e.onResume(); return this.frames(1);
            case "type": this.services.type(step.text); return this.frames(1);
            case "ads-loaded": return this.activity.onAdsLoaded();
            case "ads-closed": return this.activity.onAdsClosed();
            case "reward": for (let i = 0; i < a; ++i) this.activity.onUnityAdsReward(); return;
            case "mojise": return this.activity.onMojiseCheckEnded(a);
            case "purchase-ok": return this.services.completePurchase(step.word, step.text);
            case "purchase-altered": return this.services.completeAlteredPurchase();
            case "store-refund": return this.refund();
            case "purchase-fail": return this.services.failPurchase(a);
            case "webview-closed": return this.activity.onWebviewClosed();
            case "room-status": return this.activity.onRoomStatus(a, b);
            case "room-user": return this.activity.onRoomUser(a, b);
            case "room-message": return this.activity.onRoomMessage(step.word, step.text);
            case "wait-log": return this.waitFor(() => this.log.take(step.text), a,
                () => `no log line containing "${step.text}" within ${a} s; the last lines were:${this.lastLines()}`);
            case "wait-visible": return this.waitFor(() => e.isTagVisible(a), b,
                () => `no visible node with tag ${a} within ${b} s; the last log lines were:${this.lastLines()}`);
            case "wait-dump": {
                const pattern = new RegExp(step.text);
                return this.waitFor(() => pattern.test(e.dumpScene()), a,
                    () => `the scene shows nothing matching ${step.text} within ${a} s; the last log lines were:${this.lastLines()}`);
            }
            case "absent": return this.absent(a, b);
            case "no-log": return this.noLog(step.text, a);
            case "screenshot": return this.screenshot(step.text);
            case "window-shot": return this.windowShot(step.text);
            case "dump": this.outputs.set(step.text, `${e.dumpScene()}\n`); return;
            default: throw new StepFailed("no such command"); // parse accepts none other
        }
    }

    // ---- frames

    async frames(count) {
        for (let i = 0; i < count; ++i) {
            await this.awaitReplies();
            this.engine.renderFrame(this.engine.nextFrameDraws());
            this.framesRun += 1;
            this.page.afterFrame();
            if (this.framesRun % kYieldEveryFrames === 0) await nextTurn();
        }
    }

    /** Every request sent to the server has its reply ready before a counted frame runs. */
    async awaitReplies() {
        const deadline = performance.now() + kReplyWaitBoundMs;
        while (this.engine.transfersUnderWay() > 0 && performance.now() < deadline) await nextTurn();
    }

    async tap(x, y, hold) {
        this.engine.touchesBegin(kTouchId, x, frameY(y));
        await this.frames(hold);
        this.engine.touchesEnd(kTouchId, x, frameY(y));
        await this.frames(1);
    }

    /** A frame, then a short wait for a line: the store's signing and the page's timers take real time. */
    async idle() {
        await this.frames(1);
        await this.log.awaitLine(2);
    }

    async waitFor(done, timeoutSeconds, failure) {
        const deadline = performance.now() + timeoutSeconds * 1000;
        while (!done()) {
            if (performance.now() > deadline) throw new StepFailed(failure());
            await this.idle();
        }
    }

    /** Frames paced to the wall clock (the game's time follows it), tapping at `point` every few frames. */
    async realTime(seconds, point) {
        const start = performance.now();
        const end = start + seconds * 1000;
        this.engine.fixedFrameSeconds = 0;
        let down = false;
        try {
            for (let frame = 0; performance.now() < end; ++frame) {
                if (point && frame % kFramesPerTap === 0) {
                    this.engine.touchesBegin(kTouchId, point[0], frameY(point[1]));
                    down = true;
                } else if (point && frame % kFramesPerTap === 1) {
                    this.engine.touchesEnd(kTouchId, point[0], frameY(point[1]));
                    down = false;
                }
                await this.frames(1);
                const early = start + ((frame + 1) * 1000) / kFramesPerSecond - performance.now();
                if (early > 0) await pause(early);
            }
            if (down) {
                this.engine.touchesEnd(kTouchId, point[0], frameY(point[1]));
                await this.frames(1);
            }
        } finally {
            this.engine.fixedFrameSeconds = kFrameSeconds;
        }
    }

    async absent(tag, seconds) {
        const frames = Math.ceil(seconds * 60);
        for (let i = 0; i < frames; ++i) {
            if (this.engine.isTagVisible(tag))
                throw new StepFailed(`a node with tag ${tag} was drawn after ${i} frames; the last log lines were:${this.lastLines()}`);
            await this.frames(1);
        }
    }

    async noLog(text, seconds) {
        this.log.watch(text);
        try {
            const frames = Math.ceil(seconds * 60);
            for (let i = 0; i < frames; ++i) {
                await this.frames(1);
                if (this.log.watchedLine !== null) throw new StepFailed(`the game logged "${this.log.watchedLine}" after ${i + 1} frames`);
            }
        } finally {
            this.log.watch(null);
        }
    }

    screen(expected) {
        if (!this.log.takeScreen(expected))
            throw new StepFailed(`expected the screen ${expected}, the game is on ${this.log.screen ?? "no screen yet"}; the last log lines were:${this.lastLines()}`);
    }

    async expectDump(url) {
        const reply = await fetch(url, { cache: "no-store" });
        if (!reply.ok) throw new StepFailed(`no such file: ${url}`);
        const expected = (await reply.text()).trim();
        const seen = this.engine.dumpScene().trim();
        if (expected === seen) return;
        let at = 0;
        while (at < Math.min(expected.length, seen.length) && expected[at] === seen[at]) at += 1;
        const excerpt = (text) => text.slice(Math.max(0, at - 40), at + 80);
        throw new StepFailed(`the scene differs from the recorded one (${url.slice(url.lastIndexOf("/") + 1)}) from character ${at}: expected "${excerpt(expected)}", saw "${excerpt(seen)}"`);
    }

    async refund() {
        try {
            await this.store.refundLast();
        } catch (error) {
            throw new StepFailed(error.message);
        }
    }

    screenshot(path) {
        const file = `/shots/${this.outputs.size}.png`;
        if (!this.engine.screenshot(file)) throw new StepFailed(`the frame could not be written to ${path} (see the log)`);
        this.outputs.set(path, this.page.files.readFile(file));
        this.page.files.unlink(file);
    }

    /** What the page's canvas shows (the page's own dialogs are not drawn on it). */
    async windowShot(path) {
        this.engine.screenshot(`/shots/window.png`); // draws the frame as it stands
        const blob = await new Promise((resolve) => this.page.canvas.toBlob(resolve, "image/png"));
        this.outputs.set(path, new Uint8Array(await blob.arrayBuffer()));
    }

    lastLines() {
        const lines = this.log.recent();
        return lines.length ? `\n  ${lines.join("\n  ")}` : " (none)";
    }
}
