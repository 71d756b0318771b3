package com.quorvane.Anvilcrest;

import java.util.concurrent.TimeUnit;

/**
 * The window's frames. The game runs 60 frames of 1/60 s a second on the real
 * clock, whatever the window manages to draw: when a drawn frame took longer
 * than a sixtieth (a slow machine, or --window-fps), the next one first runs
 * the game frames the clock has gone on by, and only the last is drawn. So a
 * game against other players or the server's clock keeps real time, and a
 * recording still counts whole 1/60 s frames, as a replay runs them. Each
 * drawn frame is copied into the panel. A scenario played in the window waits
 * on these frames.
 */
final class FramePacer implements GameDriver, Runnable {
    static final int FRAMES_PER_SECOND = 60;
    /** Below this many drawn frames a second the game itself slows down. */
    static final int MIN_WINDOW_FPS = 5;
    private static final long FRAME_NANOS = TimeUnit.SECONDS.toNanos(1) / FRAMES_PER_SECOND;
    private static final int MAX_FRAMES_PER_DRAW = FRAMES_PER_SECOND / MIN_WINDOW_FPS;
    // However busy the machine, a frame that takes longer than this is a hang.
    private static final long FRAME_BOUND_MILLIS = 30_000;

    private final AnvilcrestActivity mActivity;
    private final FramePanel mPanel;
    private final SessionRecorder mRecorder;
    private final long mDrawNanos;
    private final Thread mThread = new Thread(this, "frames");
    private volatile boolean mRunning = true;
    private long mFrames; // guarded by this
    private Throwable mFailure; // guarded by this

    /** `drawsPerSecond`: how many frames a second the window draws at most. */
    FramePacer(AnvilcrestActivity activity, FramePanel panel, SessionRecorder recorder, int drawsPerSecond) {
        mActivity = activity;
        mPanel = panel;
        mRecorder = recorder;
        mDrawNanos = TimeUnit.SECONDS.toNanos(1) / drawsPerSecond;
    }

    void start() {
        mThread.start();
    }

    void stop() throws InterruptedException {
        mRunning = false;
        mThread.join(FRAME_BOUND_MILLIS);
    }

    @Override
    public void run() {
        long start = System.nanoTime();
        long nextDraw = start;
        try {
            while (mRunning) {
                long frames = framesRun();
                mRecorder.deliverQueued(frames);
                // The game frames the real clock has reached, this one included.
                long behind = (System.nanoTime() - start) / FRAME_NANOS + 1 - frames;
                if (behind > MAX_FRAMES_PER_DRAW) {
                    // A stall is not caught up all at once: the game's clock falls behind by it.
                    start += (behind - MAX_FRAMES_PER_DRAW) * FRAME_NANOS;
                }
                int count = (int) Math.max(1, Math.min(behind, MAX_FRAMES_PER_DRAW));
                mActivity.runFramesDrawingLast(count);
                int[] pixels = mPanel.backBuffer();
                if (DesktopHost.onEngineThread(mActivity, () -> mActivity.readFrame(pixels))) {
                    mPanel.present();
                }
                synchronized (this) {
                    mFrames += count;
                    notifyAll();
                }
                nextDraw = Math.max(nextDraw + mDrawNanos, System.nanoTime());
                TimeUnit.NANOSECONDS.sleep(nextDraw - System.nanoTime());
            }
        } catch (Throwable e) {
            synchronized (this) {
                mFailure = e;
                notifyAll();
            }
        }
    }

    @Override
    public synchronized long framesRun() {
        return mFrames;
    }

    @Override
    public synchronized void frames(int count) throws Exception {
        long target = mFrames + count;
        long deadline = System.currentTimeMillis() + FRAME_BOUND_MILLIS + count * 1000L / FRAMES_PER_SECOND;
        while (mFrames < target) {
            if (mFailure != null) {
                throw new ScenarioRunner.StepFailed("the window's frames stopped: " + mFailure);
            }
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) {
                throw new ScenarioRunner.StepFailed("the window drew no frame for " + FRAME_BOUND_MILLIS + " ms");
            }
            wait(left);
        }
    }

    @Override
    public void play(double seconds) throws Exception {
        Thread.sleep((long) (seconds * 1000));
        frames(1); // and the frames are still coming
    }

    @Override
    public void idle(LogWatch log) throws InterruptedException {
        log.awaitLine(FRAME_NANOS / 1_000_000);
    }
}
