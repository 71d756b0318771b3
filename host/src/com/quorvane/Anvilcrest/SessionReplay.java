package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;
import com.quorvane.engine.ServerExchange;

import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * What a replay (--replay-server) gives the game in the place of its server
 * and its room service: the recorded answer to each request, handed over by
 * the recording's `server-reply N` before the frame the game took it up in
 * (nothing goes to the network), and the recorded result of each room call,
 * in order. Each request is compared with the recorded one (method, path and
 * body) and each room call with the recorded call; the first difference ends
 * the replay, naming both. No database, server or room service is involved.
 */
final class SessionReplay implements HostRooms.Recorded {
    private record RoomCall(String method, int result, String text, String line) {
    }

    private final Map<Long, ServerReplies.Reply> mReplies;
    private final List<RoomCall> mRoomCalls = new ArrayList<>();
    // The game's room calls (engine thread) and what the replay made of them; guarded by this.
    private int mRoomCallsMade;
    private String mDivergence;

    private SessionReplay(Map<Long, ServerReplies.Reply> replies) {
        mReplies = replies;
    }

    /** The replay of the recording `script`, whose steps are `steps`: every reply it names, read now. */
    static SessionReplay of(Path script, List<ScenarioStep> steps) throws IOException, Scenario.ScriptException {
        List<Long> numbers = steps.stream().filter(step -> step.command().equals("server-reply"))
                .map(step -> (long) step.integer(0)).distinct().toList();
        SessionReplay replay = new SessionReplay(ServerReplies.read(ServerReplies.folderOf(script), numbers));
        for (ScenarioStep step : steps) {
            if (step.command().equals("room-call")) {
                replay.mRoomCalls.add(new RoomCall(step.word(), step.integer(0), step.text(), step.where()));
            }
        }
        return replay;
    }

    // ---- the server

    /**
     * server-reply N: the game's request N, which it has sent by now, is the
     * recorded one; its recorded answer reaches the game at the start of the next frame.
     */
    void handOver(int number) throws ScenarioRunner.StepFailed {
        ServerReplies.Reply recorded = mReplies.get((long) number);
        ServerExchange waiting = EngineActivity.waitingServerRequest(number);
        if (waiting == null) {
            long sent = EngineActivity.serverRequestsSent();
            throw new ScenarioRunner.StepFailed(sent < number
                    ? "the game has sent " + sent + " requests to its server, where the recording has its request "
                            + number + " (" + recorded.request() + ") answered here"
                    : "the game's request " + number + " (" + recorded.request() + ") was answered already");
        }
        ServerReplies.Reply asked = ServerReplies.Reply.of(waiting).forRecording(AnvilcrestActivity.guestKey());
        if (!asked.request().equals(recorded.request())) {
            throw new ScenarioRunner.StepFailed("the game asked the server for " + asked.request()
                    + " where the recording has " + recorded.request() + " (reply " + number + ")");
        }
        if (!Arrays.equals(asked.sent(), recorded.sent())) {
            int at = Arrays.mismatch(asked.sent(), recorded.sent());
            throw new ScenarioRunner.StepFailed("the game sent another body with " + recorded.request()
                    + " than the recording (reply " + number + "), from byte " + (at + 1) + ": recorded \""
                    + excerpt(recorded.sent(), at) + "\", sent \"" + excerpt(asked.sent(), at) + "\"");
        }
        EngineActivity.answerServerRequest(number, recorded.status(),
                recorded.bodyForReplay(AnvilcrestActivity.guestKey()), recorded.error());
    }

    private static String excerpt(byte[] bytes, int at) {
        int from = Math.max(0, at - 20);
        return new String(bytes, from, Math.min(bytes.length, at + 40) - from, StandardCharsets.UTF_8);
    }

    // ---- the room service

    @Override
    public synchronized int answer(String method, String text) {
        int number = ++mRoomCallsMade;
        if (mDivergence != null) {
            return 0;
        }
        if (number > mRoomCalls.size()) {
            mDivergence = "the game made room call " + number + ", " + method + "(" + (text != null ? text : "")
                    + "), that the recording does not have";
            return 0;
        }
        RoomCall recorded = mRoomCalls.get(number - 1);
        if (!recorded.method().equals(method) || (recorded.text() != null && !recorded.text().equals(text))) {
            mDivergence = "room call " + number + ": the game called " + method + "(" + (text != null ? text : "")
                    + ") where the recording has " + recorded.method() + "("
                    + (recorded.text() != null ? recorded.text() : "") + ") (" + recorded.line() + ")";
            return 0;
        }
        return recorded.result();
    }

    /** room-call: the game has made the recording's next room call by now. */
    synchronized void checkRoomCall(int index) throws ScenarioRunner.StepFailed {
        checkRooms();
        if (mRoomCallsMade < index) {
            RoomCall recorded = mRoomCalls.get(index - 1);
            throw new ScenarioRunner.StepFailed("the game has made " + mRoomCallsMade + " room calls, where the "
                    + "recording has its call " + index + ", " + recorded.method() + ", made by now");
        }
    }

    /** Fails once the game's room calls left the recording. */
    synchronized void checkRooms() throws ScenarioRunner.StepFailed {
        if (mDivergence != null) {
            throw new ScenarioRunner.StepFailed(mDivergence);
        }
    }

    /** end: the game sent as many requests to its server as the recorded game had. */
    void checkEnd(long requests) throws ScenarioRunner.StepFailed {
        checkRooms();
        long sent = EngineActivity.serverRequestsSent();
        if (sent != requests) {
            ServerExchange extra = sent > requests ? EngineActivity.waitingServerRequest(requests + 1) : null;
            throw new ScenarioRunner.StepFailed("the game sent " + sent + " requests to its server, where the recorded"
                    + " game had sent " + requests + (extra != null ? "; the first beyond them: " + extra.method() + " "
                            + URI.create(extra.url()).getRawPath() : ""));
        }
    }
}
