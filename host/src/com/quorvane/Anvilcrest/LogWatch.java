package com.quorvane.Anvilcrest;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The log lines of a run (the game's and the host's own), for scenarios that
 * wait for one. A wait consumes the lines up to and including the one it
 * matched, so consecutive waits follow the order in which things happened.
 */
final class LogWatch {
    /** The lines that mark a screen change: a new scene, or a dialog that blocks the screen under it. */
    private static final Pattern SCREEN_LINE = Pattern.compile("^(?:Screen: |TouchOff from )(\\S+)");

    // A long window session must not keep every line it ever saw.
    private static final int KEPT_LINES = 20000;
    private static final int RECENT_LINES = 12;

    private final ArrayDeque<String> mUnmatched = new ArrayDeque<>();
    private final ArrayDeque<String> mRecent = new ArrayDeque<>();
    // Lines seen so far, and the lines that contain a watched text (see watch).
    private long mLines;
    private String mWatched;
    private String mWatchedLine;
    private String mScreen;
    private final ArrayDeque<String> mScreensSinceTaken = new ArrayDeque<>();
    private Consumer<String> mListener;

    synchronized void add(String line) {
        ++mLines;
        String screen = screenIn(line);
        if (screen != null) {
            mScreen = screen;
            mScreensSinceTaken.addLast(screen);
            if (mScreensSinceTaken.size() > RECENT_LINES) {
                mScreensSinceTaken.removeFirst();
            }
        }
        if (mListener != null) {
            mListener.accept(line);
        }
        if (mWatched != null && mWatchedLine == null && line.contains(mWatched)) {
            mWatchedLine = line;
        }
        mUnmatched.addLast(line);
        if (mUnmatched.size() > KEPT_LINES) {
            mUnmatched.removeFirst();
        }
        mRecent.addLast(line);
        if (mRecent.size() > RECENT_LINES) {
            mRecent.removeFirst();
        }
        notifyAll();
    }

    /** True, and the lines up to the match are consumed, when an unmatched line contains `text`. */
    synchronized boolean take(String text) {
        int index = 0;
        for (String line : mUnmatched) {
            if (line.contains(text)) {
                for (int i = 0; i <= index; ++i) {
                    mUnmatched.removeFirst();
                }
                return true;
            }
            ++index;
        }
        return false;
    }

    /** Waits up to `millis` for another line. */
    synchronized void awaitLine(long millis) throws InterruptedException {
        wait(Math.max(1, millis));
    }

    /** From now on, remembers the first line that contains `text` (null stops watching). */
    synchronized void watch(String text) {
        mWatched = text;
        mWatchedLine = null;
    }

    /** The first line containing the watched text since watch was called, or null. */
    synchronized String watchedLine() {
        return mWatchedLine;
    }

    /** The screen `line` says the game changed to, or null. */
    static String screenIn(String line) {
        Matcher screen = SCREEN_LINE.matcher(line);
        return screen.find() ? screen.group(1) : null;
    }

    /**
     * True when the game changed to `name` since the last screen taken, or is
     * on it; the changes up to it are taken. Several changes within one frame
     * all count.
     */
    synchronized boolean takeScreen(String name) {
        if (!mScreensSinceTaken.contains(name)) {
            return name.equals(mScreen);
        }
        while (!mScreensSinceTaken.removeFirst().equals(name)) {
            // the changes before it were passed by
        }
        return true;
    }

    /** The screen the game last changed to, or null before the first. */
    synchronized String screen() {
        return mScreen;
    }

    /** From now on every line also goes to `listener` (the recorder). */
    synchronized void listen(Consumer<String> listener) {
        mListener = listener;
    }

    /** The last lines seen, for a failure message. */
    synchronized List<String> recent() {
        return new ArrayList<>(mRecent);
    }
}
