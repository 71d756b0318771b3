package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;
import com.quorvane.engine.ServerExchange;

import java.io.BufferedWriter;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.Instant;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.Callable;
import java.util.concurrent.ConcurrentLinkedQueue;

/**
 * Everything that reaches the game from outside while the window plays — the
 * player's touches and keys, typed text, pause and resume, the services'
 * answers, the room callbacks and the game server's answers — passes through
 * here: queued from any thread, handed to the game by the frame pacer between
 * two frames, and noted as a scenario line at that frame. The server's answers
 * wait in the engine until the recorder releases them, so the game takes each
 * up in the frame the recording says, whatever it was (a reply, an error
 * status, no answer, a time-out); nothing here ever waits for the game. What
 * the game did of its own accord (its room calls, its screens) is noted as a
 * check. The journal runs from launch; a recording (--record, or F9) writes it
 * out whole and then line by line, so the file replays from the start of the
 * session. Beside it go the server exchanges (session.txt.server/), the
 * profile as the session found it (session.txt.profile/) and the scene as the
 * recording ended (session.txt.end.json); its last line states its length.
 */
final class SessionRecorder {
    /** The profile file that authenticates the player: it never goes into a recording. */
    private static final String GUEST_KEY_FILE = "guest_key.txt";
    private static final DateTimeFormatter FILE_TIME =
            DateTimeFormatter.ofPattern("yyyyMMdd-HHmmss").withZone(ZoneOffset.UTC);
    /** Names a recording's files take beside it. */
    private static final List<String> BESIDE = List.of("", ".server", ".profile", ".end.json");

    /** Something for the game: its scenario line, how many frames that line runs in a replay, the hand-over. */
    private record Event(String line, int replayFrames, Runnable delivery, Touch touch) {
    }

    private enum Phase { DOWN, MOVE, UP }

    private record Touch(Phase phase, int x, int y) {
    }

    private final ConcurrentLinkedQueue<Event> mQueue = new ConcurrentLinkedQueue<>();
    private final List<String> mHeader;
    private final Map<String, byte[]> mProfile;
    private final Path mDefaultFolder;
    private final Callable<String> mSceneDump;

    // Pacer thread only (and the window's closing, once the pacer has stopped).
    private final List<String> mJournal = new ArrayList<>();
    private final Map<Long, ServerReplies.Reply> mReplies = new TreeMap<>();
    private long mReplayed; // frames a replay has run when it reaches the end of the journal
    private Touch mDown; // a touch that began and may still become a tap
    private long mDownFrame;
    private long mFrames;
    private Path mFile; // the recording being written, or null
    private BufferedWriter mOut;
    private long mLinesWritten;
    private int mShots;
    private String mScreen;

    /**
     * `header`: the scenario lines that set up a replay (the random seed, the
     * clock, the device); `profile`: the profile's files as the session found them.
     */
    SessionRecorder(List<String> header, Map<String, byte[]> profile, Path defaultFolder,
            Callable<String> sceneDump) {
        mHeader = header;
        mProfile = profile;
        mDefaultFolder = defaultFolder;
        mSceneDump = sceneDump;
    }

    /** The recorder of a window a scenario plays: it hands the input over and records nothing. */
    static SessionRecorder inert() {
        return new SessionRecorder(null, Map.of(), null, () -> "null");
    }

    /** True when it records: the server's answers must then be held for it (EngineActivity.ServerAnswers.HELD). */
    boolean records() {
        return mHeader != null;
    }

    /** The files of `profile` a replay starts from: all but the guest key (a credential). */
    static Map<String, byte[]> profileFiles(Path profile) throws IOException {
        Map<String, byte[]> files = new TreeMap<>();
        if (!Files.isDirectory(profile)) {
            return files;
        }
        try (var list = Files.list(profile)) {
            for (Path file : list.filter(Files::isRegularFile).toList()) {
                String name = file.getFileName().toString();
                if (!name.equals(GUEST_KEY_FILE) && !name.endsWith(".tmp")) {
                    files.put(name, Files.readAllBytes(file));
                }
            }
        }
        return files;
    }

    // ---- any thread

    /** Something for the game that a replay's `line` gives it again; `replayFrames`: the frames that line runs. */
    void post(String line, int replayFrames, Runnable delivery) {
        mQueue.add(new Event(line, replayFrames, delivery, null));
    }

    void touchBegan(int x, int y, Runnable delivery) {
        mQueue.add(new Event(null, 0, delivery, new Touch(Phase.DOWN, x, y)));
    }

    void touchMoved(int x, int y, Runnable delivery) {
        mQueue.add(new Event(null, 0, delivery, new Touch(Phase.MOVE, x, y)));
    }

    void touchEnded(int x, int y, Runnable delivery) {
        mQueue.add(new Event(null, 0, delivery, new Touch(Phase.UP, x, y)));
    }

    /** A room call the game made (engine thread): a check of the replay, which answers it with `result`. */
    void roomCall(String method, int result, String text) {
        String line = "room-call " + method + " " + result;
        if (text != null && !Scenario.fitsOneLine(text)) {
            AnvilcrestActivity.log("recorder: a room call's text a scenario line cannot hold is not compared");
        } else if (text != null) {
            line += " " + text;
        }
        mQueue.add(new Event(line, 0, () -> { }, null));
    }

    /** A line of the game's log: a screen change becomes a comment and a check. */
    void logLine(String line) {
        String name = LogWatch.screenIn(line);
        if (name != null) {
            mQueue.add(new Event(null, 0, () -> {
                if (!name.equals(mScreen)) {
                    mScreen = name;
                    note("# screen: " + name, 0);
                    note("screen " + name, 0);
                }
            }, null));
        }
    }

    /** F12: a screenshot line at this frame. */
    void screenshot() {
        mQueue.add(new Event(null, 0, () -> {
            if (mFile != null) {
                note("screenshot " + mFile.getFileName() + "-" + (++mShots) + ".png", 0);
            }
        }, null));
    }

    /** F9: starts a recording into a new file in the default folder, or stops the one being written. */
    void toggle() {
        mQueue.add(new Event(null, 0, () -> {
            if (mHeader == null) {
                AnvilcrestActivity.log("recorder: a scenario plays this window; nothing to record");
            } else if (mFile != null) {
                stop(mFrames);
            } else {
                startNew();
            }
        }, null));
    }

    // ---- pacer thread

    /**
     * Hands the server's answers that have arrived and the queued events to
     * the game before the next frame; `frames`: the frames run so far. An
     * event whose replay line runs a frame ends the hand-over, so the next one
     * comes at a frame the replay reaches too.
     */
    void deliverQueued(long frames) {
        mFrames = frames;
        if (records()) {
            for (ServerExchange exchange : EngineActivity.releaseHeldServerAnswers()) {
                serverAnswer(exchange);
            }
        }
        for (Event event; (event = mQueue.poll()) != null; ) {
            Event next = mQueue.peek();
            if (isMove(event) && next != null && isMove(next)) {
                continue; // only the last position of a frame reaches the game
            }
            event.delivery().run();
            if (event.touch() != null ? touch(event.touch()) : noteEvent(event)) {
                break;
            }
        }
    }

    /** The game takes up `exchange` at the start of the next frame: a replay hands it over there. */
    private void serverAnswer(ServerExchange exchange) {
        ServerReplies.Reply reply = ServerReplies.Reply.of(exchange).forRecording(AnvilcrestActivity.guestKey());
        mReplies.put(exchange.number(), reply);
        writeReply(exchange.number(), reply);
        note("server-reply " + exchange.number(), 0);
    }

    private static boolean isMove(Event event) {
        return event.touch() != null && event.touch().phase() == Phase.MOVE;
    }

    private boolean noteEvent(Event event) {
        if (event.line() != null) {
            note(event.line(), event.replayFrames());
        }
        return event.replayFrames() > 0;
    }

    /** Notes a touch; true when it ended a tap (which runs a frame in a replay). */
    private boolean touch(Touch touch) {
        if (touch.phase() == Phase.DOWN) {
            flushDown();
            mDown = touch;
            mDownFrame = mFrames;
            return false;
        }
        if (touch.phase() == Phase.UP && mDown != null && mDown.x() == touch.x() && mDown.y() == touch.y()) {
            Touch down = mDown;
            mDown = null;
            long held = mFrames - mDownFrame;
            noteAt(mDownFrame, "tap " + down.x() + " " + down.y() + " " + held, held + 1);
            return true;
        }
        note((touch.phase() == Phase.UP ? "touch-up " : "touch-move ") + touch.x() + " " + touch.y(), 0);
        return false;
    }

    /** Notes `line` at the current frame; a replay runs `replayFrames` frames for it. */
    private void note(String line, long replayFrames) {
        flushDown();
        noteAt(mFrames, line, replayFrames);
    }

    private void flushDown() {
        if (mDown != null) {
            Touch down = mDown;
            mDown = null;
            noteAt(mDownFrame, "touch-down " + down.x() + " " + down.y(), 0);
        }
    }

    private void noteAt(long frame, String line, long replayFrames) {
        if (frame > mReplayed) {
            add("frames " + (frame - mReplayed));
            mReplayed = frame;
        }
        add(line);
        mReplayed += replayFrames;
    }

    private void add(String line) {
        mJournal.add(line);
        write(line);
    }

    private void write(String line) {
        if (mOut != null) {
            try {
                mOut.write(line + "\n");
                mOut.flush();
                ++mLinesWritten;
            } catch (IOException e) {
                AnvilcrestActivity.log("recorder: " + mFile + " could not be written, recording stopped: " + e);
                closeQuietly();
            }
        }
    }

    /** --record FILE: the recording starts before the first frame. */
    void recordInto(Path file) {
        mQueue.add(new Event(null, 0, () -> start(file), null));
    }

    /**
     * F9: a recording in a file of its own, "session-TIME.txt" or, when a
     * recording already took that name (two in one second), "session-TIME-2.txt" and so on.
     */
    private void startNew() {
        String stem = "session-" + FILE_TIME.format(Instant.now());
        for (int n = 1; n < 1000; ++n) {
            Path file = mDefaultFolder.resolve(stem + (n == 1 ? "" : "-" + n) + ".txt");
            if (BESIDE.stream().anyMatch(suffix -> Files.exists(file.resolveSibling(file.getFileName() + suffix)))) {
                continue;
            }
            try {
                Files.createDirectories(mDefaultFolder);
                Files.newOutputStream(file, StandardOpenOption.CREATE_NEW).close(); // claimed
                start(file);
                return;
            } catch (FileAlreadyExistsException e) {
                // taken meanwhile by another host: the next name
            } catch (IOException e) {
                AnvilcrestActivity.log("recorder: cannot record into " + file + ": " + e);
                return;
            }
        }
        AnvilcrestActivity.log("recorder: no free name for a recording in " + mDefaultFolder);
    }

    /** Starts writing `file`: the header, the journal so far, the exchanges and the profile beside it. */
    private void start(Path file) {
        try {
            Path folder = emptied(ServerReplies.folderOf(file));
            Path profile = emptied(file.resolveSibling(file.getFileName() + ".profile"));
            for (var entry : mProfile.entrySet()) {
                Files.write(profile.resolve(entry.getKey()), entry.getValue());
            }
            mOut = Files.newBufferedWriter(file, StandardCharsets.UTF_8);
            mFile = file;
            mShots = 0;
            mLinesWritten = 0;
            for (var reply : mReplies.entrySet()) {
                ServerReplies.write(folder, reply.getKey(), reply.getValue());
            }
            for (String line : mHeader) {
                write(line);
            }
            for (String line : mJournal) {
                write(line);
            }
            AnvilcrestActivity.log("recorder: recording into " + file);
        } catch (IOException e) {
            AnvilcrestActivity.log("recorder: cannot record into " + file + ": " + e);
            closeQuietly();
        }
    }

    /**
     * `folder` created, or emptied of the files an earlier recording of the
     * same name left there, which would otherwise be taken for this one's.
     */
    private static Path emptied(Path folder) throws IOException {
        Files.createDirectories(folder);
        try (var files = Files.list(folder)) {
            for (Path file : files.filter(Files::isRegularFile).toList()) {
                Files.delete(file);
            }
        }
        return folder;
    }

    private void writeReply(long number, ServerReplies.Reply reply) {
        if (mFile != null) {
            try {
                ServerReplies.write(ServerReplies.folderOf(mFile), number, reply);
            } catch (IOException e) {
                AnvilcrestActivity.log("recorder: server reply " + number + " could not be written: " + e);
            }
        }
    }

    /**
     * Ends the recording at `frames` (no frame running): the replay runs to
     * this frame and checks that the scene is the one now, written beside the
     * file, and the last line says how long the recording is.
     */
    void stop(long frames) {
        if (mFile == null) {
            return;
        }
        mFrames = frames;
        Path end = mFile.resolveSibling(mFile.getFileName() + ".end.json");
        try {
            Files.writeString(end, mSceneDump.call() + "\n", StandardCharsets.UTF_8);
            flushDown();
            // The end is the file's alone: the journal goes on with the session, for a later recording.
            if (frames > mReplayed) {
                write("frames " + (frames - mReplayed));
            }
            write("# the scene as the recording ended");
            write("expect-dump " + end.getFileName());
            write("end " + mLinesWritten + " " + EngineActivity.serverRequestsSent());
            AnvilcrestActivity.log("recorder: recorded " + mFile);
        } catch (Exception e) {
            AnvilcrestActivity.log("recorder: the end of " + mFile + " could not be written: " + e);
        }
        closeQuietly();
    }

    private void closeQuietly() {
        try {
            if (mOut != null) {
                mOut.close();
            }
        } catch (IOException e) {
            AnvilcrestActivity.log("recorder: closing " + mFile + ": " + e);
        }
        mOut = null;
        mFile = null;
    }
}
