package com.quorvane.engine;

import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The base of the host activity. It loads the game module and owns the engine
 * thread: the one thread that calls every native entry of the engine.
 *
 * Input may come from any thread; it is queued and delivered on the engine
 * thread just before the next frame. How often frames run is the host's choice:
 * {@link #runFrames} renders a given number at once, {@link #startLoop} keeps
 * rendering at an interval until {@link #stopLoop}.
 */
public abstract class EngineActivity {
    /** When set, the module is loaded from this absolute path instead of by name. */
    public static final String LIBRARY_PATH_PROPERTY = "engine.library.path";

    /** Language codes as the engine knows them; Korean is the one the game tells apart. */
    public static final int LANGUAGE_ENGLISH = 0;
    public static final int LANGUAGE_KOREAN = 8;

    private static volatile EngineActivity sActivity;

    private final LinkedBlockingQueue<Runnable> mJobs = new LinkedBlockingQueue<>();
    private final ConcurrentLinkedQueue<Runnable> mInput = new ConcurrentLinkedQueue<>();
    private volatile Thread mEngineThread;
    private volatile boolean mStopping;
    private volatile long mLoopIntervalNanos; // 0: not looping
    private volatile float mFixedFrameSeconds; // 0: frames take the time the clock says
    private volatile int mDrawInterval = 1; // one frame in this many is drawn
    private volatile boolean mFramesAwaitReplies;
    private volatile ServerAnswers mServerAnswers = ServerAnswers.LIVE;
    private long mFramesRendered; // engine thread only

    /** The name System.loadLibrary is given, e.g. "anvilcrest" for libanvilcrest.so. */
    protected abstract String getLibraryName();

    /** The activity that was started last, for the static methods native code calls. */
    public static EngineActivity getActivity() {
        return sActivity;
    }

    /**
     * Loads the module, starts the engine thread and has it call nativeInit with
     * the surface size in pixels.
     */
    public synchronized void start(int width, int height) {
        if (mEngineThread != null) {
            throw new IllegalStateException("the engine thread is already running");
        }
        loadModule();
        nativeSetServerAnswers(mServerAnswers.ordinal());
        sActivity = this;
        onModuleLoaded();
        mStopping = false;
        mEngineThread = new Thread(this::engineLoop, "engine");
        mEngineThread.start();
        runOnEngineThread(() -> nativeInit(width, height));
    }

    /** The module is loaded and nativeInit has not run yet (on the calling thread of start). */
    protected void onModuleLoaded() {
    }

    /** Stops the engine thread after the work already queued; waits for it to end. */
    public void stop() throws InterruptedException {
        Thread thread;
        synchronized (this) {
            thread = mEngineThread;
            mEngineThread = null;
        }
        if (thread == null) {
            return;
        }
        mLoopIntervalNanos = 0;
        runOnEngineThread(() -> mStopping = true);
        thread.join();
    }

    /** Runs a task on the engine thread, after the work already queued. */
    public void runOnEngineThread(Runnable task) {
        mJobs.add(task);
    }

    /** Renders `count` frames on the engine thread and waits for them. */
    public void runFrames(int count) throws InterruptedException {
        runFrames(count, false);
    }

    /**
     * Renders `count` frames and waits for them, drawing only the last: a
     * window that fell behind the clock catches up without drawing what
     * nobody would see.
     */
    public void runFramesDrawingLast(int count) throws InterruptedException {
        runFrames(count, true);
    }

    private void runFrames(int count, boolean drawingLast) throws InterruptedException {
        if (mEngineThread == null) {
            throw new IllegalStateException("start() has not run");
        }
        if (Thread.currentThread() == mEngineThread) {
            throw new IllegalStateException("runFrames would wait for itself on the engine thread");
        }
        Throwable[] failure = new Throwable[1];
        CountDownLatch done = new CountDownLatch(1);
        runOnEngineThread(() -> {
            try {
                for (int i = 0; i < count; ++i) {
                    if (mFramesAwaitReplies && mFixedFrameSeconds > 0) {
                        awaitReplies();
                    }
                    boolean interval = mFramesRendered++ % mDrawInterval == 0;
                    renderFrame(drawingLast ? i == count - 1 : interval);
                }
            } catch (Throwable t) {
                failure[0] = t;
            } finally {
                done.countDown();
            }
        });
        done.await();
        if (failure[0] != null) {
            throw new RuntimeException("a frame failed", failure[0]);
        }
    }

    /** Renders a frame every `intervalNanos` until stopLoop; queued tasks run in between. */
    public void startLoop(long intervalNanos) {
        if (intervalNanos <= 0) {
            throw new IllegalArgumentException("the frame interval must be positive");
        }
        mLoopIntervalNanos = intervalNanos;
        runOnEngineThread(() -> { }); // wakes the engine thread
    }

    public void stopLoop() {
        mLoopIntervalNanos = 0;
    }

    /**
     * Every frame from now on advances the game by exactly `seconds` (0: by the
     * time that really passed), so a headless run plays the same way every time.
     */
    public void setFixedFrameTime(float seconds) {
        if (!(seconds >= 0)) {
            throw new IllegalArgumentException("the frame time must be 0 or positive");
        }
        mFixedFrameSeconds = seconds;
    }

    /**
     * When on, each fixed-time frame of {@link #runFrames} first waits until
     * every request sent to a server has its reply ready: the network takes no
     * game time, so a run of counted frames plays the same way on a fast machine
     * as on a slow one (a reply the game waited 20 frames for arrives within them
     * on both). Frames on the real clock (frame time 0) never wait: there the
     * network takes the time it really takes.
     */
    public void setFramesAwaitReplies(boolean on) {
        mFramesAwaitReplies = on;
    }

    // Each request has its own time-outs (at most about 90 s); this only bounds the wait should one not.
    private static final long REPLY_WAIT_BOUND_NANOS = TimeUnit.SECONDS.toNanos(120);

    private static void awaitReplies() throws InterruptedException {
        long deadline = System.nanoTime() + REPLY_WAIT_BOUND_NANOS;
        while (nativeTransfersUnderWay() > 0 && System.nanoTime() - deadline < 0) {
            Thread.sleep(1);
        }
    }

    /**
     * Draws one frame in `frames` from now on (1, the default: every frame).
     * For a host whose frames nobody sees: the game runs every frame the same
     * way, only fewer are drawn; a screenshot draws the frame it takes.
     */
    public void setDrawInterval(int frames) {
        if (frames < 1) {
            throw new IllegalArgumentException("the draw interval must be 1 or more frames");
        }
        mDrawInterval = frames;
    }

    /** Where the game's server answers come from and when it takes them up. */
    public enum ServerAnswers {
        /** From the network, each taken up in the frame after it arrived. */
        LIVE,
        /** From the network, each held until {@link #releaseHeldServerAnswers}: a recorder's choice of frame. */
        HELD,
        /** From the host alone ({@link #answerServerRequest}): nothing goes to the network. */
        SCRIPTED
    }

    /** Chooses where the server answers come from; before {@link #start}. */
    public void setServerAnswers(ServerAnswers answers) {
        if (mEngineThread != null) {
            throw new IllegalStateException("the server answers are chosen before the engine starts");
        }
        mServerAnswers = answers;
    }

    /**
     * HELD: every answer that has arrived, oldest first, each now queued for
     * the next frame. Any thread; never waits.
     */
    public static ServerExchange[] releaseHeldServerAnswers() {
        return nativeReleaseHeldServerAnswers();
    }

    /** SCRIPTED: the request `number` (from 1) while it waits for its answer, or null. Any thread. */
    public static ServerExchange waitingServerRequest(long number) {
        return nativeWaitingServerRequest(number);
    }

    /**
     * SCRIPTED: answers the waiting request `number` (status 0: no answer,
     * `error` saying why); the game takes it up at the start of the next
     * frame. False when no such request waits. Any thread.
     */
    public static boolean answerServerRequest(long number, int status, byte[] body, String error) {
        return nativeAnswerServerRequest(number, status, body, error);
    }

    /** How many requests the game has sent so far. Any thread. */
    public static long serverRequestsSent() {
        return nativeServerRequestsSent();
    }

    // The frame as it was last drawn; engine thread only (runOnEngineThread).

    /** Writes the last frame as a PNG; false (and a log line) when it cannot. */
    public boolean screenshot(String path) {
        return nativeScreenshot(path);
    }

    /** Fills `argb` (frame width × height, rows top-down); false when there is no frame of that size. */
    public boolean readFrame(int[] argb) {
        return nativeReadFrame(argb);
    }

    /** The running scene's node tree as JSON text ("null" with no scene). */
    public String dumpScene() {
        return nativeDumpScene();
    }

    /** True when the running scene draws a node with this tag (it and its ancestors visible). */
    public boolean isTagVisible(int tag) {
        return nativeIsTagVisible(tag);
    }

    /**
     * From now on every line the engine logs also reaches {@link #onLogLine} of
     * the current activity, on the thread that logged it. Any thread.
     */
    public static void forwardEngineLog(boolean on) {
        nativeForwardLog(on);
    }

    /** Called by native code for each engine log line while forwarding is on. */
    private static void onEngineLog(String line) {
        EngineActivity activity = sActivity;
        if (activity != null) {
            activity.onLogLine(line);
        }
    }

    /** One engine log line, without its tag; any thread. */
    protected void onLogLine(String line) {
    }

    // Input, from any thread. Touch coordinates are frame pixels with the
    // origin at the top left, as a window reports them.

    public void touchesBegin(int id, float x, float y) {
        mInput.add(() -> nativeTouchesBegin(id, x, y));
    }

    public void touchesMove(int[] ids, float[] xs, float[] ys) {
        int[] i = ids.clone();
        float[] x = xs.clone();
        float[] y = ys.clone();
        mInput.add(() -> nativeTouchesMove(i, x, y));
    }

    public void touchesEnd(int id, float x, float y) {
        mInput.add(() -> nativeTouchesEnd(id, x, y));
    }

    public void touchesCancel(int[] ids, float[] xs, float[] ys) {
        int[] i = ids.clone();
        float[] x = xs.clone();
        float[] y = ys.clone();
        mInput.add(() -> nativeTouchesCancel(i, x, y));
    }

    public void keyBack() {
        mInput.add(this::nativeKeyBack);
    }

    public void onPause() {
        mInput.add(this::nativeOnPause);
    }

    public void onResume() {
        mInput.add(this::nativeOnResume);
    }

    /** The text the player typed in answer to showTextInput. */
    public void textInputResult(String text) {
        mInput.add(() -> nativeTextInputResult(text));
    }

    // Called by native code on the engine thread.

    /**
     * Opens the platform's text input; the answer comes later through
     * {@link #textInputResult}. The host decides how the text is typed.
     */
    public static void showTextInput(String title, String initial, int inputMode, int inputFlag, int returnType,
            int maxLength) {
        EngineActivity activity = sActivity;
        if (activity != null) {
            activity.onShowTextInput(title, initial, inputMode, inputFlag, returnType, maxLength);
        }
    }

    /** Without a way to type, the text comes back unchanged. */
    protected void onShowTextInput(String title, String initial, int inputMode, int inputFlag, int returnType,
            int maxLength) {
        textInputResult(initial);
    }

    /** The device's language code, asked once by the engine's Application. */
    public static int getCurrentLanguage() {
        EngineActivity activity = sActivity;
        return activity != null ? activity.languageCode() : LANGUAGE_ENGLISH;
    }

    /** From the system locale; a host with a language option overrides this. */
    protected int languageCode() {
        return "ko".equals(java.util.Locale.getDefault().getLanguage()) ? LANGUAGE_KOREAN : LANGUAGE_ENGLISH;
    }

    private void loadModule() {
        String path = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary(getLibraryName());
        }
    }

    private void renderFrame(boolean draw) {
        for (Runnable input; (input = mInput.poll()) != null; ) {
            input.run();
        }
        float fixed = mFixedFrameSeconds;
        if (fixed > 0) {
            nativeRenderStep(fixed, draw);
        } else {
            nativeRender(draw);
        }
    }

    private void engineLoop() {
        long nextFrame = System.nanoTime();
        try {
            while (!mStopping) {
                long interval = mLoopIntervalNanos;
                if (interval > 0 && System.nanoTime() - nextFrame >= 0) {
                    renderFrame(mFramesRendered++ % mDrawInterval == 0);
                    // After a stall, go on from now rather than catching up.
                    nextFrame = Math.max(nextFrame + interval, System.nanoTime());
                }
                Runnable job = interval > 0
                        ? mJobs.poll(Math.max(0, nextFrame - System.nanoTime()), TimeUnit.NANOSECONDS)
                        : mJobs.take();
                if (job != null) {
                    job.run();
                }
                if (interval == 0) {
                    nextFrame = System.nanoTime();
                }
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * The cookies the game's HTTP client holds for `host` (no port), as a Cookie
     * header's value, or "" when it holds none. Any thread, once the module is loaded.
     */
    public static String cookieHeader(String host) {
        return nativeCookieHeader(host);
    }

    private static native String nativeCookieHeader(String host);

    private native void nativeInit(int width, int height);

    private native void nativeRender(boolean draw);

    private native void nativeRenderStep(float seconds, boolean draw);

    private native boolean nativeScreenshot(String path);

    private static native void nativeSetServerAnswers(int answers);

    private static native ServerExchange[] nativeReleaseHeldServerAnswers();

    private static native ServerExchange nativeWaitingServerRequest(long number);

    private static native boolean nativeAnswerServerRequest(long number, int status, byte[] body, String error);

    private static native long nativeServerRequestsSent();

    private static native int nativeTransfersUnderWay();

    private native boolean nativeReadFrame(int[] argb);

    private native String nativeDumpScene();

    private native boolean nativeIsTagVisible(int tag);

    private static native void nativeForwardLog(boolean on);

    private native void nativeTouchesBegin(int id, float x, float y);

    private native void nativeTouchesMove(int[] ids, float[] xs, float[] ys);

    private native void nativeTouchesEnd(int id, float x, float y);

    private native void nativeTouchesCancel(int[] ids, float[] xs, float[] ys);

    private native void nativeKeyBack();

    private native void nativeOnPause();

    private native void nativeOnResume();

    private native void nativeTextInputResult(String text);
}
