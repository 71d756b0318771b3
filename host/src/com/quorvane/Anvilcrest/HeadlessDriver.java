package com.quorvane.Anvilcrest;

/**
 * Frames of exactly 1/60 s rendered as fast as they come: game time is counted
 * in frames, so a run plays the same way however loaded the machine is.
 */
final class HeadlessDriver implements GameDriver {
    static final float FRAME_SECONDS = 1f / 60;

    private final AnvilcrestActivity mActivity;
    private long mFrames;

    HeadlessDriver(AnvilcrestActivity activity) {
        mActivity = activity;
        activity.setFixedFrameTime(FRAME_SECONDS);
    }

    @Override
    public void frames(int count) throws InterruptedException {
        mActivity.runFrames(count);
        mFrames += count;
    }

    @Override
    public long framesRun() {
        return mFrames;
    }

    @Override
    public void play(double seconds) throws InterruptedException {
        frames((int) Math.round(seconds / FRAME_SECONDS));
    }

    @Override
    public void idle(LogWatch log) throws InterruptedException {
        // Replies of the game server arrive on the network thread in real
        // time; a short pause keeps a wait from racing through game time.
        frames(1);
        log.awaitLine(2);
    }
}
