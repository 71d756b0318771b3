package com.quorvane.Anvilcrest;

import java.util.concurrent.TimeUnit;

/**
 * The window's frames: 60 a second on the real clock, each copied into the
 * panel once drawn. A scenario played in the window waits on these frames.
 */
final class FramePacer implements GameDriver, Runnable {
    private static final long INTERVAL_NANOS = TimeUnit.SECONDS.toNanos(1) / 60;
    // However busy the machine, a frame that takes longer than this is a hang.
    private static final long FRAME_BOUND_MILLIS = 30_000;

    private final AnvilcrestActivity mActivity;
    private final FramePanel mPanel;
    private final SessionRecorder mRecorder;
    private final Thread mThread = new Thread(this, "frames");
    private volatile boolean mRunning = true;
    private long mFrames; // guarded by this
    private Throwable mFailure; // guarded by this

    FramePacer(AnvilcrestActivity activity, FramePanel panel, SessionRecorder recorder) {
        mActivity = activity;
        mPanel = panel;
        mRecorder = recorder;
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
        long next = System.nanoTime();
        try {
            while (mRunning) {
                mRecorder.deliverQueued(framesRun());
                mActivity.runFrames(1);
                int[] pixels = mPanel.backBuffer();
                if (DesktopHost.onEngineThread(mActivity, () -> mActivity.readFrame(pixels))) {
                    mPanel.present();
                }
                synchronized (this) {
                    ++mFrames;
                    notifyAll();
                }
                next = Math.max(next + INTERVAL_NANOS, System.nanoTime());
                TimeUnit.NANOSECONDS.sleep(next - System.nanoTime());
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
        long deadline = System.currentTimeMillis() + FRAME_BOUND_MILLIS + count * 1000L / 60;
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
        log.awaitLine(INTERVAL_NANOS / 1_000_000);
    }
}
