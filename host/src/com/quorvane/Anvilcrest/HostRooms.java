package com.quorvane.Anvilcrest;

import java.util.function.ToIntFunction;

/**
 * The one place where the game and this host's room service meet: the room
 * calls the game makes (the activity's GooglePlay_… methods, on the engine
 * thread) and the room callbacks delivered into it (any thread). A window
 * session's recorder notes both, as the game met them; a replay answers the
 * calls from its recording and delivers the recorded callbacks itself, so it
 * needs no room service at all.
 */
final class HostRooms {
    /** A room service: it answers the game's calls and reports back through {@link HostRooms}. */
    interface Service {
        int hasInvitation();

        int checkInvitation();

        int createRoom();

        int inbox();

        int quickGame();

        int leave();

        int send(String message);
    }

    /** The room calls a replay answers in the place of a service. */
    interface Recorded {
        /** The recorded result of the game's call `method` (with its `text`, or null). */
        int answer(String method, String text);
    }

    private static volatile Service sService;
    private static volatile Recorded sRecorded;
    // The window's recorder, which notes the calls and hands the callbacks over between frames.
    private static volatile SessionRecorder sRecorder;

    private HostRooms() {
    }

    /** From now on the game's room calls go to `service` (null: no rooms, nothing starts). */
    static void use(Service service) {
        sService = service;
    }

    /** From now on the game's room calls are answered by `recorded`, and no service is asked. */
    static void replay(Recorded recorded) {
        sRecorded = recorded;
    }

    /** From now on the calls are noted and the callbacks reach the game through `recorder`. */
    static void recordInto(SessionRecorder recorder) {
        sRecorder = recorder;
    }

    /** A room call of the game: `method` as the log names it, `text` its message or null. */
    static int call(String method, String text, ToIntFunction<Service> call) {
        Recorded recorded = sRecorded;
        Service service = sService;
        int result = recorded != null ? recorded.answer(method, text)
                : service != null ? call.applyAsInt(service) : 0;
        AnvilcrestActivity.log(method + "(" + (text != null ? text : "") + ") = " + result);
        SessionRecorder recorder = sRecorder;
        if (recorder != null) {
            recorder.roomCall(method, result, text);
        }
        return result;
    }

    // ---- callbacks into the game, any thread

    static void roomStatus(int status, int count) {
        deliver("room-status " + status + " " + count, () -> AnvilcrestActivity.onGooglePlayMultiRoom(status, count));
    }

    static void roomUser(int first, int second) {
        deliver("room-user " + first + " " + second, () -> AnvilcrestActivity.onGooglePlayMultiUserInfo(first, second));
    }

    static void roomMessage(String sender, String text) {
        // A scenario line carries the sender as one word and the text on one line, without spaces at its ends.
        deliver(Scenario.fitsOneWord(sender) && Scenario.fitsOneLine(text) ? "room-message " + sender + " " + text
                        : "# a room message here that a scenario line cannot hold (its sender or text)",
                () -> AnvilcrestActivity.onGooglePlayMultiReceive(sender, text));
    }

    private static void deliver(String line, Runnable callback) {
        SessionRecorder recorder = sRecorder;
        if (recorder == null) {
            callback.run();
        } else {
            recorder.post(line, 0, callback);
        }
    }
}
