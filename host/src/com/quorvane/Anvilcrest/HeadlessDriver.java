package com.quorvane.Anvilcrest;

/**
 * Frames of exactly 1/60 s rendered as fast as they come: game time is counted
 * in frames and the server's replies take none of it (each frame waits for the
 * replies under way), so a run plays the same way however fast or loaded the
 * machine is. Nobody
 * sees these frames, and drawing them is nearly all a run's work on a software
 * rasteriser, so only one in DRAW_INTERVAL is drawn (ten a second of game
 * time: every screen is still drawn while it shows); screenshots draw the
 * frame they take.
 */
final class HeadlessDriver implements GameDriver {
    static final float FRAME_SECONDS = 1f / 60;
    static final int DRAW_INTERVAL = 6;

    private final AnvilcrestActivity mActivity;
    private long mFrames;

    /**
     * `repliesScripted`: the scenario hands each answer over itself (a
     * replayed session), so the frames must not wait for them.
     */
    HeadlessDriver(AnvilcrestActivity activity, boolean repliesScripted) {
        mActivity = activity;
        activity.setFixedFrameTime(FRAME_SECONDS);
        activity.setDrawInterval(DRAW_INTERVAL);
        activity.setFramesAwaitReplies(!repliesScripted);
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
        // The frame waits for the server's replies, but the host services'
        // answers (store, ads) and the rooms' callbacks arrive on other threads
        // in real time; a short pause keeps a wait from racing through game
        // time before them.
        frames(1);
        log.awaitLine(2);
    }
}
