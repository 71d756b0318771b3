// The engine's activity in the browser (com/quorvane/engine/EngineActivity): it starts the module,
// renders its frames and hands it the input, through the same native entries the desktop's Java side
// calls. There is one thread: input that arrives between frames is queued and delivered just before
// the next frame, as the desktop queues it for its engine thread.

export const ENGINE_CLASS = "com/quorvane/engine/EngineActivity";
const kEntryPrefix = "_Java_com_quorvane_engine_EngineActivity_";

export const LANGUAGE_ENGLISH = 0;
export const LANGUAGE_KOREAN = 8;

/** Where the game's server answers come from (the engine's HttpAnswers). */
export const ServerAnswers = { LIVE: 0, HELD: 1, SCRIPTED: 2 };

export class Engine {
    /**
     * `options`: { language (a code above), onLogLine(line), onShowTextInput(title, initial, maxLength) }.
     */
    constructor(module, jni, options) {
        this.module = module;
        this.jni = jni;
        this.options = options;
        this.env = module._anvilWebJniEnv();
        this.input = [];
        this.fixedFrameSeconds = 0; // 0: frames take the time the clock says
        this.drawInterval = 1;
        this.framesRendered = 0;
        this.engineClass = jni.defineClass(ENGINE_CLASS, {
            "getCurrentLanguage()I": () => this.options.language,
            "showTextInput(Ljava/lang/String;Ljava/lang/String;IIII)V": (title, initial, inputMode, inputFlag, returnType, maxLength) =>
                this.options.onShowTextInput(title, initial, maxLength),
            "onEngineLog(Ljava/lang/String;)V": (line) => this.options.onLogLine(line),
        });
    }

    /** A native entry of EngineActivity, called with the environment and a null activity. */
    entry(name, ...args) {
        return this.module[kEntryPrefix + name](this.env, 0, ...args);
    }

    /** An entry whose string arguments are handed over as Java strings. */
    entryWithText(name, text, ...args) {
        return this.jni.withRefs([text], (handle) => this.entry(name, handle, ...args));
    }

    /** An entry that answers a Java string, taken as a JavaScript one. */
    textEntry(name) {
        const handle = this.entry(name);
        const text = this.jni.value(handle);
        this.jni.release(handle);
        return text;
    }

    /** Loads the module's VM, turns log forwarding on and has the game start at `width` × `height`. */
    start(width, height, serverAnswers = ServerAnswers.LIVE) {
        this.module._JNI_OnLoad(this.module._anvilWebJavaVM(), 0);
        this.entry("nativeSetServerAnswers", serverAnswers);
        this.jni.withRefs([this.engineClass], (owner) => this.module[`${kEntryPrefix}nativeForwardLog`](this.env, owner, 1));
        this.entry("nativeInit", width, height);
    }

    // ---- frames

    /** One frame: the input queued since the last, then the game's step, drawn when `draw`. */
    renderFrame(draw) {
        const input = this.input;
        this.input = [];
        input.forEach((deliver) => deliver());
        if (this.fixedFrameSeconds > 0) this.entry("nativeRenderStep", this.fixedFrameSeconds, draw ? 1 : 0);
        else this.entry("nativeRender", draw ? 1 : 0);
        this.framesRendered += 1;
    }

    /** The frame's draw decision under the draw interval (one frame in `drawInterval` is drawn). */
    nextFrameDraws() {
        return this.framesRendered % this.drawInterval === 0;
    }

    /** Requests sent whose reply has not yet reached the game. */
    transfersUnderWay() {
        return this.module[`${kEntryPrefix}nativeTransfersUnderWay`](this.env, 0);
    }

    // ---- the frame as it stands (between frames)

    /** Draws the frame and writes it as a PNG at `path` in the module's files; false when it cannot. */
    screenshot(path) {
        return this.entryWithText("nativeScreenshot", path) !== 0;
    }

    dumpScene() {
        return this.textEntry("nativeDumpScene");
    }

    isTagVisible(tag) {
        return this.entry("nativeIsTagVisible", tag) !== 0;
    }

    // ---- input, any time; touch coordinates are frame pixels with the origin at the top left

    touchesBegin(id, x, y) {
        this.input.push(() => this.entry("nativeTouchesBegin", id, x, y));
    }

    touchesMove(ids, xs, ys) {
        this.input.push(() => this.touchArrays("nativeTouchesMove", ids, xs, ys));
    }

    touchesEnd(id, x, y) {
        this.input.push(() => this.entry("nativeTouchesEnd", id, x, y));
    }

    touchesCancel(ids, xs, ys) {
        this.input.push(() => this.touchArrays("nativeTouchesCancel", ids, xs, ys));
    }

    touchArrays(name, ids, xs, ys) {
        this.jni.withRefs([Int32Array.from(ids), Float32Array.from(xs), Float32Array.from(ys)],
            (i, x, y) => this.entry(name, i, x, y));
    }

    keyBack() {
        this.input.push(() => this.entry("nativeKeyBack"));
    }

    onPause() {
        this.input.push(() => this.entry("nativeOnPause"));
    }

    onResume() {
        this.input.push(() => this.entry("nativeOnResume"));
    }

    /** The text the player typed in answer to showTextInput. */
    textInputResult(text) {
        this.input.push(() => this.entryWithText("nativeTextInputResult", text));
    }
}
