// The page's host, from the top: it reads the page's address for the run's options, loads the module
// (anvilcrest.js and .wasm, with the art packed in anvilcrest.data), keeps the player's profile in the
// browser's storage, and then either lets a person play or plays a scenario.
//
// The address takes, like the desktop host's command line:
//   ?profile=NAME          the player's profile, kept in this browser (default "player")
//   &language=ko|en        the device language (default: the browser's)
//   &client-target=N       the store build the host reports (default 0, the free Google Play edition)
//   &google-play-id=ID     play signed in to Google Play as ID (default: not signed in)
//   &script=FILE           play scenarios/FILE (tools/scenarios/), then show its status; several play
//                          one after the other, as one file including each in turn
//   &let=NAME=VALUE        the scenario's ${NAME} reads VALUE (repeatable)
//   &seed=N&clock=SECONDS  the game's random seed and clock start, as a recording's seed and clock lines
//   &http-timeout=SECONDS  the game's HTTP time-out, in place of the settings file's
//   &bench=N               after the scenario, time N frames of the screen it ended on (bench/web/)
// A scenario's outcome, its outputs and the page's log are in `window.anvilcrest` for whoever drives
// the page (the tests: tests/web/).

import createAnvilcrest from "../anvilcrest.js";
import { ACTIVITY_CLASS, Activity } from "./activity.js";
import { Engine, LANGUAGE_ENGLISH, LANGUAGE_KOREAN } from "./engine.js";
import { Jni } from "./jni.js";
import { LogWatch, ScenarioRunner, ScriptedServices } from "./runner.js";
import { readScenarios, ScriptError } from "./scenario.js";
import { Dialogs, PackagedPages, PageServices } from "./services.js";
import { PageStore } from "./store.js";

const kFrameWidth = 1280;
const kFrameHeight = 720;
const kStepMs = 1000 / 60;
const kMostStepsPerFrame = 4; // a page that fell behind catches up, but not by minutes
const kProfiles = "/profiles";
const kSaveDelayMs = 300;
const kKeptLogLines = 5000;

const state = { status: "loading", failure: null, outputs: {}, lines: [], profileSaves: 0 };
window.anvilcrest = state;

const statusLine = document.getElementById("status");
const canvas = document.getElementById("canvas");

function base64(bytes) {
    let binary = "";
    for (let at = 0; at < bytes.length; at += 8192) binary += String.fromCharCode(...bytes.subarray(at, at + 8192));
    return btoa(binary);
}

/** One line of the page's log: the console, and the lines a driver reads. */
function say(line) {
    console.log(line);
    state.lines.push(line);
    if (state.lines.length > kKeptLogLines) state.lines.shift();
}

function readOptions() {
    const query = new URLSearchParams(location.search);
    const lets = {};
    for (const pair of query.getAll("let")) {
        const equals = pair.indexOf("=");
        if (equals > 0) lets[pair.slice(0, equals)] = pair.slice(equals + 1);
    }
    const target = Number.parseInt(query.get("client-target") ?? "0", 10);
    const profile = query.get("profile") ?? "player";
    return {
        profile: /^[A-Za-z0-9_-]{1,64}$/.test(profile) ? profile : "player",
        language: query.get("language") ?? ((navigator.language || "").startsWith("ko") ? "ko" : "en"),
        clientTarget: Number.isNaN(target) ? 0 : target,
        googlePlayId: query.get("google-play-id"),
        scripts: query.getAll("script"),
        lets,
        seed: query.get("seed"),
        clock: query.get("clock"),
        httpTimeout: query.get("http-timeout"),
        bench: Number.parseInt(query.get("bench") ?? "0", 10) || 0,
    };
}

/** The device a recording ran on, and the seed and clock any scenario fixes, before the game starts. */
function takeFromScript(steps, options) {
    const first = (command) => steps.find((step) => step.command === command);
    if (first("recording")) {
        if (first("language")) options.language = first("language").word;
        options.clientTarget = first("client-target") ? first("client-target").numbers[0] : 0;
        options.googlePlayId = first("google-play-id") ? first("google-play-id").word : null;
    }
    if (first("seed")) options.seed = String(first("seed").numbers[0]);
    if (first("clock")) options.clock = String(first("clock").numbers[0]);
}

/** The profile folder in IndexedDB: read before the game starts, written soon after each change. */
function keepProfile(FS, IDBFS) {
    FS.mkdir(kProfiles);
    FS.mount(IDBFS, {}, kProfiles);
    let timer = null;
    const save = () => {
        timer = null;
        FS.syncfs(false, (error) => {
            if (error) say(`profile: not saved in the browser's storage: ${error}`);
            else state.profileSaves += 1;
        });
    };
    const changed = (path) => {
        if (path.startsWith(`${kProfiles}/`) && timer === null) timer = setTimeout(save, kSaveDelayMs);
    };
    // Every change of a file passes through one of these (the module's writes close their file,
    // its saves rename the file they wrote).
    const watch = (name, pathOf) => {
        const original = FS[name];
        FS[name] = (...args) => {
            const result = original(...args);
            changed(pathOf(...args) || "");
            return result;
        };
    };
    watch("close", (stream) => stream.path);
    watch("rename", (from, to) => to);
    watch("unlink", (path) => path);
    addEventListener("pagehide", () => timer !== null && save());
    return new Promise((resolve, reject) => FS.syncfs(true, (error) => (error ? reject(error) : resolve())));
}

/** The profile's guest key, made once and kept in the profile folder (as the desktop host keeps it). */
function guestKey(FS, folder) {
    const file = `${folder}/guest_key.txt`;
    try {
        const stored = FS.readFile(file, { encoding: "utf8" }).trim();
        if (stored) return stored;
    } catch {
        // none yet
    }
    const made = [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, "0")).join("");
    FS.writeFile(`${file}.tmp`, made);
    FS.rename(`${file}.tmp`, file);
    return made;
}

/** Mouse and touch become the game's touches (frame pixels, origin top-left); Escape and Backspace the back key. */
function forwardInput(engine) {
    const point = (event) => {
        const box = canvas.getBoundingClientRect();
        return [((event.clientX - box.left) * kFrameWidth) / box.width, ((event.clientY - box.top) * kFrameHeight) / box.height];
    };
    let mouseDown = false;
    canvas.addEventListener("mousedown", (event) => {
        mouseDown = true;
        engine.touchesBegin(0, ...point(event));
    });
    canvas.addEventListener("mousemove", (event) => {
        if (!mouseDown) return;
        const [x, y] = point(event);
        engine.touchesMove([0], [x], [y]);
    });
    addEventListener("mouseup", (event) => {
        if (!mouseDown) return;
        mouseDown = false;
        engine.touchesEnd(0, ...point(event));
    });
    const touches = (event, deliver) => {
        event.preventDefault();
        for (const touch of event.changedTouches) deliver(touch.identifier + 1, ...point(touch));
    };
    canvas.addEventListener("touchstart", (event) => touches(event, (id, x, y) => engine.touchesBegin(id, x, y)), { passive: false });
    canvas.addEventListener("touchmove", (event) => touches(event, (id, x, y) => engine.touchesMove([id], [x], [y])), { passive: false });
    canvas.addEventListener("touchend", (event) => touches(event, (id, x, y) => engine.touchesEnd(id, x, y)), { passive: false });
    canvas.addEventListener("touchcancel", (event) => touches(event, (id, x, y) => engine.touchesCancel([id], [x], [y])), { passive: false });
    addEventListener("keydown", (event) => {
        if (event.key !== "Escape" && event.key !== "Backspace") return;
        event.preventDefault();
        engine.keyBack();
    });
    // A hidden page is an app in the background.
    document.addEventListener("visibilitychange", () => (document.hidden ? engine.onPause() : engine.onResume()));
}

/** The game's 60 steps a second on the page's clock, each frame of the page drawing the last one due. */
function playOnTheClock(engine) {
    let last = performance.now();
    let owed = 0;
    let running = true;
    engine.fixedFrameSeconds = 1 / 60;
    const tick = (now) => {
        if (!running) return;
        owed += Math.min(now - last, kStepMs * kMostStepsPerFrame);
        last = now;
        const due = Math.floor(owed / kStepMs);
        owed -= due * kStepMs;
        for (let i = 0; i < due; ++i) engine.renderFrame(i === due - 1);
        requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return () => { running = false; };
}

/**
 * The milliseconds a frame of the screen as it stands takes, over `count` frames in batches (the page's
 * clock is coarse): drawn and finished on the canvas (one pixel read back waits for the GPU's
 * work), and the game's step alone (not drawn).
 */
function timeFrames(engine, count) {
    const gl = canvas.getContext("webgl");
    const pixel = new Uint8Array(4);
    const batches = (draw, size) => Array.from({ length: Math.ceil(count / size) }, () => {
        const start = performance.now();
        for (let i = 0; i < size; ++i) {
            engine.renderFrame(draw);
            if (draw) gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        }
        return (performance.now() - start) / size;
    });
    return { drawn: batches(true, 10), stepOnly: batches(false, 100) };
}

async function main() {
    const options = readOptions();
    const settings = { game_server: location.host };
    if (/^\d+$/.test(options.httpTimeout ?? ""))
        settings.http_total_timeout_seconds = settings.http_connect_timeout_seconds = Number(options.httpTimeout);
    const properties = { "anvilcrest.searchPath": "/assets:/data", "anvilcrest.settings": JSON.stringify(settings) };
    let steps = null;
    if (options.scripts.length) {
        steps = await readScenarios(options.scripts.map((name) => `scenarios/${name}`), options.lets);
        takeFromScript(steps, options);
    }
    if (options.seed) properties["anvilcrest.randomSeed"] = options.seed;
    if (options.clock) properties["anvilcrest.deviceClock"] = options.clock;
    const korean = options.language === "ko";
    document.documentElement.lang = korean ? "ko" : "en";
    const watch = new LogWatch();
    const log = (line) => {
        watch.add(line);
        say(line);
    };

    const moduleArg = {
        canvas,
        print: (text) => say(text),
        printErr: (text) => say(text),
        setStatus: () => {},
    };
    const jni = new Jni(moduleArg, say);
    moduleArg.jni = jni;
    const module = await createAnvilcrest(moduleArg);
    const FS = module.FS;
    await keepProfile(FS, module.IDBFS);
    const folder = `${kProfiles}/${options.profile}`;
    if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
    properties["anvilcrest.writablePath"] = folder;
    FS.mkdir("/shots");

    jni.defineClass("java/lang/System", { "getProperty(Ljava/lang/String;)Ljava/lang/String;": (key) => properties[key] ?? null });
    // The browser has no class loaders: the engine then looks classes up by name.
    jni.defineClass("java/lang/Class", {}, { "getClassLoader()Ljava/lang/ClassLoader;": () => null });
    jni.defineClass("java/lang/String");

    const device = { clientTarget: options.clientTarget, pushKey: "browser-push", googlePlayId: options.googlePlayId };
    const activity = new Activity(module, jni, device, () => guestKey(FS, folder), log);
    let services = null;
    const engine = new Engine(module, jni, {
        language: korean ? LANGUAGE_KOREAN : LANGUAGE_ENGLISH,
        onLogLine: (line) => log(line),
        onShowTextInput: (title, initial, maxLength) => {
            log(`AnvilcrestActivity: showTextInput(${title}, ${initial}, ${maxLength})`);
            services.showTextInput(title, initial, maxLength);
        },
    });
    const store = new PageStore(options.clientTarget, "store", log);
    const pages = new PackagedPages(FS, ["/assets", "/data"]);
    const page = {
        canvas,
        files: FS,
        say,
        afterFrame: () => {},
        clickAt: (x, y) => {
            const box = canvas.getBoundingClientRect();
            const at = { clientX: box.left + (x * box.width) / kFrameWidth, clientY: box.top + (y * box.height) / kFrameHeight, bubbles: true };
            canvas.dispatchEvent(new MouseEvent("mousedown", at));
            canvas.dispatchEvent(new MouseEvent("mouseup", at));
        },
        end: (message) => {
            stop();
            statusLine.textContent = message;
            state.status = "ended";
        },
    };
    let stop = () => {};
    forwardInput(engine);
    statusLine.textContent = "";

    if (steps) {
        services = new ScriptedServices(activity, engine, store, pages, log);
        activity.useServices(services);
        engine.start(kFrameWidth, kFrameHeight);
        state.started = performance.now(); // since the page's navigation began
        state.status = "playing";
        const runner = new ScenarioRunner(engine, activity, services, store, watch, page);
        const status = await runner.run(steps);
        // The scene the run ended on, for a driver that compares it with the desktop host's.
        runner.outputs.set("end-of-run.json", `${engine.dumpScene()}\n`);
        for (const [path, data] of runner.outputs) state.outputs[path] = typeof data === "string" ? { text: data } : { png: base64(data) };
        if (options.bench) state.bench = timeFrames(engine, options.bench);
        state.liveObjects = jni.liveObjects();
        state.hostMethods = Object.keys(jni.classes.get(ACTIVITY_CLASS).statics);
        state.exports = Object.keys(module).filter((name) => name.startsWith("_Java_") || name === "_JNI_OnLoad");
        state.status = status;
        statusLine.textContent = `The scenario ended with status ${status}.`;
        return;
    }
    services = new PageServices(activity, engine, store, pages, new Dialogs(document.getElementById("dialogs"), korean), page, log);
    activity.useServices(services);
    engine.start(kFrameWidth, kFrameHeight);
    state.status = "playing";
    state.engine = engine;
    stop = playOnTheClock(engine);
    canvas.focus();
}

main().catch((error) => {
    const message = error instanceof ScriptError ? error.message : `the page could not start the game: ${error.stack || error}`;
    say(message);
    state.failure = message;
    state.status = error instanceof ScriptError ? 2 : "failed";
    statusLine.textContent = message;
});
