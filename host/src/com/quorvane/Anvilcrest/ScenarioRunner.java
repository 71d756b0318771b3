package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** Plays a scenario's steps against the running game; the first failing step ends it. */
final class ScenarioRunner {
    /** Exit status of a run whose step failed. */
    static final int FAILED = 1;

    /** Why a step failed. */
    static final class StepFailed extends Exception {
        private static final long serialVersionUID = 1L;

        StepFailed(String message) {
            super(message);
        }
    }

    private static final int TOUCH_ID = 0;

    private final AnvilcrestActivity mActivity;
    private final GameDriver mDriver;
    private final LogWatch mLog;
    private final ScriptedServices mServices;
    private final WindowClicker mClicker; // null headless
    private SessionReplay mReplay; // null without --replay-server
    private int mRoomCallSteps;

    ScenarioRunner(AnvilcrestActivity activity, GameDriver driver, LogWatch log, ScriptedServices services,
            WindowClicker clicker) {
        mActivity = activity;
        mDriver = driver;
        mLog = log;
        mServices = services;
        mClicker = clicker;
    }

    /** The replay whose recorded answers server-reply steps hand over, and whose room calls they check. */
    void replay(SessionReplay replay) {
        mReplay = replay;
    }

    /** The run's exit status: quit's, 0 at the end of the script, FAILED after a failing step. */
    int run(List<ScenarioStep> steps) throws Exception {
        for (ScenarioStep step : steps) {
            // Not into the log watch: a wait-log must not find its own line.
            System.err.println("scenario: " + step.where());
            try {
                if (step.command().equals("quit")) {
                    return step.integer(0);
                }
                perform(step);
                if (mReplay != null) {
                    mReplay.checkRooms();
                }
            } catch (StepFailed | ScriptedServices.NothingWaiting | IOException e) {
                System.err.println("scenario failed at " + step.where() + ": " + e.getMessage() + " (at frame "
                        + mDriver.framesRun() + ")");
                return FAILED;
            }
        }
        return 0;
    }

    private void perform(ScenarioStep step) throws Exception {
        switch (step.command()) {
            case "frames" -> mDriver.frames(step.integer(0));
            case "wait" -> mDriver.play(step.number(0));
            case "tap" -> tap((float) step.number(0), (float) step.number(1), step.integer(2));
            case "touch-down" -> mActivity.touchesBegin(TOUCH_ID, (float) step.number(0),
                    frameY((float) step.number(1)));
            case "touch-move" -> mActivity.touchesMove(new int[] {TOUCH_ID}, new float[] {(float) step.number(0)},
                    new float[] {frameY((float) step.number(1))});
            case "touch-up" -> mActivity.touchesEnd(TOUCH_ID, (float) step.number(0), frameY((float) step.number(1)));
            // Handed to the game before it started (DesktopHost).
            case "seed", "clock", "language", "client-target", "google-play-id", "recording" -> { }
            case "server-reply" -> serverReply(step.integer(0));
            // Checks of a replay; played against a live server and rooms they have nothing to check.
            case "room-call" -> {
                ++mRoomCallSteps;
                if (mReplay != null) {
                    mReplay.checkRoomCall(mRoomCallSteps);
                }
            }
            case "end" -> {
                if (mReplay != null) {
                    mReplay.checkEnd(step.integer(1));
                }
            }
            case "screen" -> screen(step.word());
            case "expect-dump" -> expectDump(Paths.get(step.text()));
            case "realtime" -> realTime(step.number(0), null);
            case "tapping" -> realTime(step.number(0), new float[] {(float) step.number(1), (float) step.number(2)});
            case "click" -> click(step.number(0), step.number(1));
            case "back" -> {
                mActivity.keyBack();
                mDriver.frames(1);
            }
            case "pause" -> {
                mActivity.onPause();
                mDriver.frames(1);
            }
            case "resume" -> {
                mActivity.onResume();
                mDriver.frames(1);
            }
            case "type" -> {
                mServices.type(step.text());
                mDriver.frames(1);
            }
            case "ads-loaded" -> AnvilcrestActivity.onAdsLoaded();
            case "ads-closed" -> AnvilcrestActivity.onAdsClosed();
            case "reward" -> {
                for (int i = 0; i < step.integer(0); ++i) {
                    AnvilcrestActivity.onUnityAdsReward();
                }
            }
            case "mojise" -> AnvilcrestActivity.onMojiseCheckEnded(step.integer(0));
            case "purchase-ok" -> mServices.completePurchase(step.word(), step.text());
            case "purchase-altered" -> mServices.completeAlteredPurchase();
            case "store-refund" -> refund();
            case "purchase-fail" -> mServices.failPurchase(step.integer(0));
            case "webview-closed" -> AnvilcrestActivity.OnWebviewClosed();
            case "room-status" -> AnvilcrestActivity.onGooglePlayMultiRoom(step.integer(0), step.integer(1));
            case "room-user" -> AnvilcrestActivity.onGooglePlayMultiUserInfo(step.integer(0), step.integer(1));
            case "room-message" -> AnvilcrestActivity.onGooglePlayMultiReceive(step.word(), step.text());
            case "wait-log" -> waitLog(step.text(), step.number(0));
            case "wait-visible" -> waitVisible(step.integer(0), step.number(1));
            case "absent" -> absent(step.integer(0), step.number(1));
            case "no-log" -> noLog(step.text(), step.number(0));
            case "wait-dump" -> waitDump(step.text(), step.number(0));
            case "screenshot" -> screenshot(step.text());
            case "window-shot" -> windowShot(step.text());
            case "dump" -> dump(step.text());
            default -> throw new StepFailed("no such command"); // Scenario.parse accepts none other
        }
    }

    private void refund() throws Exception {
        try {
            mServices.refundLastPurchase();
        } catch (java.io.IOException e) {
            throw new StepFailed(e.getMessage());
        }
    }

    /** A design point (origin bottom-left) in frame pixels (origin top-left); the frame is the design size. */
    private static float frameY(float designY) {
        return DesktopHost.FRAME_HEIGHT - designY;
    }

    private void tap(float x, float y, int hold) throws Exception {
        mActivity.touchesBegin(TOUCH_ID, x, frameY(y));
        mDriver.frames(hold);
        mActivity.touchesEnd(TOUCH_ID, x, frameY(y));
        mDriver.frames(1);
    }

    private static final int FRAMES_PER_SECOND = 60;
    private static final int FRAMES_PER_TAP = 10;

    /**
     * Frames paced to the wall clock for `seconds`, tapping at `point` every
     * few frames when one is given: what a game against the server's clock,
     * or against other hosts, needs even headless. Game time follows the wall
     * clock here: on a machine too slow for 60 frames a second each frame
     * advances the game by the time it really took, so the game's clock never
     * falls behind the server's.
     */
    private void realTime(double seconds, float[] point) throws Exception {
        long start = System.nanoTime();
        long end = start + (long) (seconds * 1e9);
        mActivity.setFixedFrameTime(0);
        boolean down = false;
        try {
            for (long frame = 0; System.nanoTime() - end < 0; ++frame) {
                // A tap takes two frames: down in one, up in the next.
                if (point != null && frame % FRAMES_PER_TAP == 0) {
                    mActivity.touchesBegin(TOUCH_ID, point[0], frameY(point[1]));
                    down = true;
                } else if (point != null && frame % FRAMES_PER_TAP == 1) {
                    mActivity.touchesEnd(TOUCH_ID, point[0], frameY(point[1]));
                    down = false;
                }
                mDriver.frames(1);
                long due = start + (frame + 1) * 1_000_000_000L / FRAMES_PER_SECOND;
                long early = due - System.nanoTime();
                if (early > 0) {
                    java.util.concurrent.TimeUnit.NANOSECONDS.sleep(early);
                }
            }
            if (down) { // the last frame began a tap: it ends with the next one
                mActivity.touchesEnd(TOUCH_ID, point[0], frameY(point[1]));
                mDriver.frames(1);
            }
        } finally {
            mActivity.setFixedFrameTime(HeadlessDriver.FRAME_SECONDS);
        }
    }

    private void waitDump(String regex, double timeoutSeconds) throws Exception {
        java.util.regex.Pattern pattern = java.util.regex.Pattern.compile(regex);
        long deadline = System.nanoTime() + DesktopHost.boundNanos(timeoutSeconds);
        while (!pattern.matcher(DesktopHost.onEngineThread(mActivity, mActivity::dumpScene)).find()) {
            if (System.nanoTime() - deadline > 0) {
                throw new StepFailed("the scene shows nothing matching " + regex + " within " + timeoutSeconds
                        + " s; the last log lines were:" + lastLines());
            }
            mDriver.idle(mLog);
        }
    }

    private void serverReply(int number) throws Exception {
        if (mReplay == null) {
            throw new StepFailed(
                    "a recorded server reply is handed over by the replay server: run with --replay-server");
        }
        mReplay.handOver(number);
    }

    private void screen(String expected) throws StepFailed {
        if (!mLog.takeScreen(expected)) {
            String seen = mLog.screen();
            throw new StepFailed("expected the screen " + expected + ", the game is on "
                    + (seen == null ? "no screen yet" : seen) + "; the last log lines were:" + lastLines());
        }
    }

    private void expectDump(Path recorded) throws Exception {
        String expected = Files.readString(recorded, StandardCharsets.UTF_8).strip();
        String seen = DesktopHost.onEngineThread(mActivity, mActivity::dumpScene).strip();
        if (!expected.equals(seen)) {
            int at = 0;
            while (at < Math.min(expected.length(), seen.length()) && expected.charAt(at) == seen.charAt(at)) {
                ++at;
            }
            throw new StepFailed("the scene differs from the recorded one (" + recorded.getFileName()
                    + ") from character " + at + ": expected \"" + excerpt(expected, at) + "\", saw \""
                    + excerpt(seen, at) + "\"");
        }
    }

    private static String excerpt(String text, int at) {
        return text.substring(Math.max(0, at - 40), Math.min(text.length(), at + 80));
    }

    private void click(double x, double y) throws Exception {
        if (mClicker == null) {
            throw new StepFailed("click needs the window (this run is headless)");
        }
        mClicker.click(x, frameY((float) y));
        mDriver.frames(2);
    }

    private void waitLog(String text, double timeoutSeconds) throws Exception {
        long deadline = System.nanoTime() + DesktopHost.boundNanos(timeoutSeconds);
        while (!mLog.take(text)) {
            if (System.nanoTime() - deadline > 0) {
                throw new StepFailed("no log line containing \"" + text + "\" within " + timeoutSeconds
                        + " s; the last lines were:" + lastLines());
            }
            mDriver.idle(mLog);
        }
    }

    private void waitVisible(int tag, double timeoutSeconds) throws Exception {
        long deadline = System.nanoTime() + DesktopHost.boundNanos(timeoutSeconds);
        while (!DesktopHost.onEngineThread(mActivity, () -> mActivity.isTagVisible(tag))) {
            if (System.nanoTime() - deadline > 0) {
                throw new StepFailed("no visible node with tag " + tag + " within " + timeoutSeconds
                        + " s; the last log lines were:" + lastLines());
            }
            mDriver.idle(mLog);
        }
    }

    /** Lets `seconds` of game time pass, frame by frame; fails in the first frame that draws `tag`. */
    private void absent(int tag, double seconds) throws Exception {
        int frames = (int) Math.ceil(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            if (DesktopHost.onEngineThread(mActivity, () -> mActivity.isTagVisible(tag))) {
                throw new StepFailed("a node with tag " + tag + " was drawn after " + i + " frames; the last log "
                        + "lines were:" + lastLines());
            }
            mDriver.frames(1);
        }
    }

    /** Lets `seconds` of game time pass; fails as soon as the game logs a line containing `text`. */
    private void noLog(String text, double seconds) throws Exception {
        mLog.watch(text);
        try {
            int frames = (int) Math.ceil(seconds * 60);
            for (int i = 0; i < frames; ++i) {
                mDriver.frames(1);
                String line = mLog.watchedLine();
                if (line != null) {
                    throw new StepFailed("the game logged \"" + line + "\" after " + (i + 1) + " frames");
                }
            }
        } finally {
            mLog.watch(null);
        }
    }

    private String lastLines() {
        List<String> lines = mLog.recent();
        return lines.isEmpty() ? " (none)" : "\n  " + String.join("\n  ", lines);
    }

    private static Path outputFile(String name) throws IOException {
        Path path = Paths.get(name).toAbsolutePath();
        Files.createDirectories(path.getParent());
        return path;
    }

    private void screenshot(String name) throws Exception {
        String path = outputFile(name).toString();
        if (!DesktopHost.onEngineThread(mActivity, () -> mActivity.screenshot(path))) {
            throw new StepFailed("the frame could not be written to " + path + " (see the log)");
        }
    }

    private void windowShot(String name) throws Exception {
        if (mClicker == null) {
            throw new StepFailed("window-shot needs the window (this run is headless)");
        }
        mClicker.capture(outputFile(name));
    }

    private void dump(String name) throws Exception {
        Path path = outputFile(name);
        String tree = DesktopHost.onEngineThread(mActivity, mActivity::dumpScene);
        Files.writeString(path, tree + "\n", StandardCharsets.UTF_8);
    }
}
