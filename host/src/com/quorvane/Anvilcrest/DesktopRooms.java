package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;

import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.WebSocket;
import java.net.http.WebSocketHandshakeException;
import java.time.Duration;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionStage;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * This host's side of the room service: its connection to the game server's
 * room endpoint (a WebSocket at /rooms on the server's own address, signed in
 * with the game's session cookie; server/rooms/PROTOCOL.md), the room requests
 * of the activity's host methods, and the room callbacks, which it delivers
 * from the connection's thread as a phone's service would, never from the
 * engine thread, through {@link HostRooms}, the one place where the game
 * and the host's rooms meet. A connection lost in a room is
 * resumed here, through whichever instance answers, so the game notices
 * nothing; a seat that cannot be resumed is reported left.
 */
final class DesktopRooms implements HostRooms.Service {
    static final int ROOM_READY = 100;
    static final int ROOM_LEFT = 900;
    /** Any status other than ready and left is a room that failed. */
    static final int ROOM_FAILED = 500;
    /** What onGooglePlayMultiUserInfo says of another member: dropped, back, gone for good, left. */
    static final int MEMBER_DROPPED = 1;
    static final int MEMBER_BACK = 2;
    static final int MEMBER_GONE = 3;
    static final int MEMBER_LEFT = 4;

    static final int MIN_PLAYERS = 2;
    static final int MAX_PLAYERS = 4;

    private static final Duration CONNECT_TIME = Duration.ofSeconds(5);
    private static final long HELLO_MILLIS = 10000;
    private static final long ANSWER_MILLIS = 5000;
    /** What was sent in a room, kept to send again after a resume. */
    private static final int KEPT_MESSAGES = 512;
    private static final long FIRST_RETRY_MILLIS = 200;
    private static final long LONGEST_RETRY_MILLIS = 2000;
    /** How often a host in no room asks for its invitations (well within the server's idle limit). */
    private static final long LISTEN_MILLIS = 20000;

    private enum Stage { IDLE, WAITING, IN_ROOM }

    private record Sent(long number, String text) {
    }

    private final String mServer; // HOST:PORT of the room endpoint: the game server's
    private final int mPlayers;
    private final List<String> mInvitees;
    private final HttpClient mHttp = HttpClient.newBuilder().connectTimeout(CONNECT_TIME).build();
    // The rooms' own thread: connecting, asking again, resuming. Nothing here waits on the engine thread.
    private final ScheduledExecutorService mWorker;

    // Guarded by this.
    private WebSocket mSocket;
    private Connection mConnection;
    private Stage mStage = Stage.IDLE;
    private boolean mLeaving;
    private int mLeavesAnswered; // leaves sent whose answer ("left") the game still waits for
    private String mWaitingFor = ""; // the request of the room being waited for
    private Connection mWaitingSentOn; // the connection it went out on (null: not yet)
    private boolean mListening; // the game has asked about rooms: the host stays reachable for invitations
    private long mKnownInvitations;
    private String mRoom = "";
    private String mToken = "";
    private String mLastEntry = "";
    private long mGraceMillis = 20000;
    private long mNextNumber = 1;
    private final Deque<Sent> mSent = new ArrayDeque<>();
    private CompletableFuture<Long> mInvitationCount;
    private CompletableFuture<Boolean> mResumed;
    private CompletableFuture<WebSocket> mSending = CompletableFuture.completedFuture(null);

    private DesktopRooms(String server, int players, List<String> invitees) {
        mServer = server;
        mPlayers = players;
        mInvitees = List.copyOf(invitees);
        mWorker = Executors.newSingleThreadScheduledExecutor(task -> {
            Thread thread = new Thread(task, "rooms");
            thread.setDaemon(true);
            return thread;
        });
        mWorker.scheduleWithFixedDelay(this::listen, LISTEN_MILLIS, LISTEN_MILLIS, TimeUnit.MILLISECONDS);
    }

    /** The game's rooms are the game server's: its address, and the players and friends a new room asks for. */
    static void configure(String server, int players, List<String> invitees) {
        HostRooms.use(new DesktopRooms(server, players, invitees));
    }

    /** A callback the server will not send, delivered from a host thread all the same. */
    private static void deliverLater(int status, int count) {
        Thread thread = new Thread(() -> HostRooms.roomStatus(status, count), "rooms-report");
        thread.setDaemon(true);
        thread.start();
    }

    // ---- requests, from the engine thread; each returns at once, 1 when the answer follows through the
    // callbacks. The network is reached from the rooms' own thread, never the engine thread.

    @Override
    public int quickGame() {
        return ask(RoomFrame.request("quick", "players", mPlayers), false);
    }

    @Override
    public int createRoom() {
        if (mInvitees.isEmpty()) {
            AnvilcrestActivity.log("rooms: a friends' room needs the friends' kingdom names (--invite NAME,...)");
            return 0;
        }
        return ask(RoomFrame.request("create", "players", mPlayers, "invite", mInvitees), false);
    }

    /** The inbox takes the oldest invitation; the room fails when there is none. */
    @Override
    public int inbox() {
        return ask(RoomFrame.request("accept"), true);
    }

    /** 1 when an invitation is known to wait (the count the server last gave); the host starts listening. */
    @Override
    public int hasInvitation() {
        synchronized (this) {
            mListening = true;
        }
        mWorker.execute(this::listen);
        synchronized (this) {
            return mKnownInvitations > 0 ? 1 : 0;
        }
    }

    /** Joins the waiting invitation, when there is one. */
    @Override
    public int checkInvitation() {
        return ask(RoomFrame.request("accept"), true);
    }

    /** The room (or the wait for one) is left; the left report follows in any case. */
    @Override
    public int leave() {
        synchronized (this) {
            if (mStage != Stage.IDLE) {
                // Left at once as far as this host goes: a room asked for next goes out after the leave, on
                // the same connection, and the server's answer to this leave changes nothing then.
                mStage = Stage.IDLE;
                mLeaving = true;
                if (mSocket != null) {
                    ++mLeavesAnswered;
                    sendFrame(RoomFrame.request("leave"));
                    return 1;
                }
                // It was on its way, or being resumed: it is given up instead.
            }
        }
        deliverLater(ROOM_LEFT, 0);
        return 1;
    }

    @Override
    public int send(String message) {
        if (message == null) {
            return 0;
        }
        synchronized (this) {
            if (mStage != Stage.IN_ROOM) {
                return 0;
            }
            Sent sent = new Sent(mNextNumber++, message);
            mSent.addLast(sent);
            if (mSent.size() > KEPT_MESSAGES) {
                mSent.removeFirst();
            }
            // While the seat is being resumed the message waits; it goes out after the resume.
            if (mSocket != null) {
                sendNow(sent);
            }
            return 1;
        }
    }

    /**
     * Starts waiting for a room: `frame` goes out from the rooms' thread once connected. With
     * `invitationNeeded`, only when an invitation waits (else the room fails: there is nothing to accept).
     */
    private int ask(String frame, boolean invitationNeeded) {
        synchronized (this) {
            if (mStage != Stage.IDLE) {
                AnvilcrestActivity.log("rooms: " + frame + " refused: a room is already on its way");
                return 0;
            }
            mStage = Stage.WAITING;
            mLeaving = false;
            mWaitingFor = frame;
            mWaitingSentOn = null;
            mListening = true;
        }
        mWorker.execute(() -> {
            if (!connect() || (invitationNeeded && askInvitations() == 0)) {
                if (invitationNeeded) {
                    AnvilcrestActivity.log("rooms: no invitation in the inbox");
                }
                giveUpWaiting(frame);
                return;
            }
            sendWaitedFor(frame);
        });
        return 1;
    }

    /** The room that was asked for cannot come: the game is told it failed (unless it was left meanwhile). */
    private void giveUpWaiting(String frame) {
        synchronized (this) {
            if (mStage != Stage.WAITING || !mWaitingFor.equals(frame) || mLeaving) {
                return;
            }
            mStage = Stage.IDLE;
        }
        HostRooms.roomStatus(ROOM_FAILED, 0);
    }

    /** The number of invitations that still lead into a room, asked of the server (rooms' thread). */
    private long askInvitations() {
        CompletableFuture<Long> answer = new CompletableFuture<>();
        synchronized (this) {
            mInvitationCount = answer;
            sendFrame(RoomFrame.request("invitations"));
        }
        try {
            return answer.get(ANSWER_MILLIS, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        } catch (ExecutionException | TimeoutException e) {
            AnvilcrestActivity.log("rooms: the server did not say how many invitations wait");
        }
        return 0;
    }

    /**
     * While in no room, the host stays connected and asks now and then for its
     * invitations: it is reachable for new ones (the server closes a connection
     * that says nothing), and knows how many wait. Rooms' thread.
     */
    private void listen() {
        synchronized (this) {
            if (!mListening || mStage != Stage.IDLE) {
                return;
            }
        }
        if (connect()) {
            synchronized (this) {
                sendFrame(RoomFrame.request("invitations"));
            }
        }
    }

    // ---- the connection

    private synchronized void sendFrame(String frame) {
        WebSocket socket = mSocket;
        if (socket == null) {
            return;
        }
        // One text at a time: the next waits for the last to be on its way.
        mSending = mSending.handle((done, failed) -> null)
                .thenCompose(ignored -> socket.sendText(frame, true))
                .exceptionally(failed -> null);
    }

    private void sendNow(Sent sent) {
        sendFrame(RoomFrame.request("send", "text", sent.text(), "n", sent.number()));
    }

    /**
     * Connected and greeted, connecting when not; false when the server cannot be
     * reached or refuses. Rooms' thread only (it waits for the network).
     */
    private boolean connect() {
        synchronized (this) {
            if (mSocket != null) {
                return true;
            }
        }
        String host = mServer.substring(0, mServer.lastIndexOf(':'));
        String cookie = EngineActivity.cookieHeader(host);
        if (cookie.isEmpty()) {
            AnvilcrestActivity.log("rooms: not signed in to the game server yet");
            return false;
        }
        Connection connection = new Connection();
        synchronized (this) {
            mConnection = connection;
        }
        CompletableFuture<WebSocket> opening = mHttp.newWebSocketBuilder()
                .header("Cookie", cookie)
                .connectTimeout(CONNECT_TIME)
                .buildAsync(URI.create("ws://" + mServer + "/rooms"), connection);
        WebSocket socket = null;
        try {
            socket = opening.get(CONNECT_TIME.toMillis() + HELLO_MILLIS, TimeUnit.MILLISECONDS);
            synchronized (this) {
                long deadline = System.currentTimeMillis() + HELLO_MILLIS;
                while (!connection.greeted && mConnection == connection && System.currentTimeMillis() < deadline) {
                    wait(Math.max(1, deadline - System.currentTimeMillis()));
                }
                if (connection.greeted && mConnection == connection) {
                    mSocket = socket;
                    return true;
                }
            }
            AnvilcrestActivity.log("rooms: the room endpoint did not greet");
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        } catch (ExecutionException e) {
            Throwable why = e.getCause();
            AnvilcrestActivity.log("rooms: no room endpoint at ws://" + mServer + "/rooms ("
                    + (why instanceof WebSocketHandshakeException refused
                            ? "refused: HTTP " + refused.getResponse().statusCode()
                            : String.valueOf(why)) + ")");
        } catch (TimeoutException e) {
            AnvilcrestActivity.log("rooms: the room endpoint at ws://" + mServer + "/rooms did not answer");
        }
        // Whatever comes of this attempt later is not used.
        synchronized (this) {
            if (mConnection == connection) {
                mConnection = null;
            }
        }
        if (socket != null) {
            socket.abort();
        } else {
            opening.thenAccept(WebSocket::abort);
        }
        return false;
    }

    /** One WebSocket's events, in order, on the HTTP client's thread. */
    private final class Connection implements WebSocket.Listener {
        boolean greeted; // guarded by the rooms
        private final StringBuilder mPart = new StringBuilder();

        @Override
        public void onOpen(WebSocket socket) {
            socket.request(1);
        }

        @Override
        public CompletionStage<?> onText(WebSocket socket, CharSequence data, boolean last) {
            mPart.append(data);
            if (last) {
                String frame = mPart.toString();
                mPart.setLength(0);
                try {
                    handle(this, RoomFrame.parse(frame));
                } catch (RoomFrame.Malformed e) {
                    AnvilcrestActivity.log("rooms: the server sent what is not a frame: " + e.getMessage());
                }
            }
            socket.request(1);
            return null;
        }

        @Override
        public CompletionStage<?> onClose(WebSocket socket, int code, String reason) {
            AnvilcrestActivity.log("rooms: the server closed the connection (" + code + " " + reason + ")");
            lost(this, code);
            return null;
        }

        @Override
        public void onError(WebSocket socket, Throwable error) {
            AnvilcrestActivity.log("rooms: the connection failed (" + error + ")");
            lost(this, 0);
        }
    }

    private void handle(Connection from, RoomFrame frame) {
        String event = frame.text("ev");
        synchronized (this) {
            if (from != mConnection) {
                return; // a connection given up on
            }
        }
        switch (event) {
            case "hello" -> {
                synchronized (this) {
                    from.greeted = true;
                    mGraceMillis = Math.max(1, frame.number("grace")) * 1000;
                    mKnownInvitations = frame.number("invitations");
                    notifyAll();
                }
            }
            case "waiting" -> AnvilcrestActivity.log("rooms: waiting for " + frame.number("players") + " players");
            case "room" -> {
                int players = (int) frame.number("players");
                synchronized (this) {
                    mStage = Stage.IN_ROOM;
                    mRoom = frame.text("room");
                    mToken = frame.text("token");
                    mLastEntry = "";
                    mNextNumber = 1;
                    mSent.clear();
                }
                AnvilcrestActivity.log("rooms: room ready with " + players + " players");
                HostRooms.roomStatus(ROOM_READY, players);
            }
            case "msg" -> {
                synchronized (this) {
                    mLastEntry = frame.text("id");
                }
                HostRooms.roomMessage(frame.text("from"), frame.text("text"));
            }
            case "presence" -> presence(frame);
            case "invited" -> {
                synchronized (this) {
                    ++mKnownInvitations;
                }
                AnvilcrestActivity.log("rooms: an invitation arrived from " + frame.text("from"));
            }
            case "invitations" -> {
                CompletableFuture<Long> answer;
                synchronized (this) {
                    mKnownInvitations = frame.number("count");
                    answer = mInvitationCount;
                    mInvitationCount = null;
                }
                if (answer != null) {
                    answer.complete(frame.number("count"));
                }
            }
            case "resumed" -> resumed(frame);
            case "left" -> {
                synchronized (this) {
                    if (mLeavesAnswered == 0) {
                        return;
                    }
                    --mLeavesAnswered;
                }
                AnvilcrestActivity.log("rooms: left the room");
                HostRooms.roomStatus(ROOM_LEFT, 0);
            }
            case "closed" -> {
                synchronized (this) {
                    if (mStage == Stage.IDLE) {
                        return;
                    }
                    mStage = Stage.IDLE;
                }
                AnvilcrestActivity.log("rooms: left the room (the server closed it: " + frame.text("reason") + ")");
                HostRooms.roomStatus(ROOM_LEFT, 0);
            }
            case "refused" -> refused(frame);
            default -> AnvilcrestActivity.log("rooms: the server said something unknown: " + event);
        }
    }

    private void presence(RoomFrame frame) {
        String what = frame.text("what");
        int code = switch (what) {
            case "dropped" -> MEMBER_DROPPED;
            case "back" -> MEMBER_BACK;
            case "gone" -> MEMBER_GONE;
            default -> MEMBER_LEFT;
        };
        synchronized (this) {
            mLastEntry = frame.text("id");
        }
        AnvilcrestActivity.log("rooms: " + frame.text("player") + " " + what + "; " + frame.number("connected")
                + " connected");
        HostRooms.roomUser(code, (int) frame.number("connected"));
    }

    private void refused(RoomFrame frame) {
        String op = frame.text("op");
        String why = frame.text("reason");
        AnvilcrestActivity.log("rooms: the server refused " + op + ": " + why);
        if (op.equals("resume")) {
            CompletableFuture<Boolean> resumed;
            synchronized (this) {
                resumed = mResumed;
                mResumed = null;
            }
            if (resumed != null) {
                resumed.complete(false);
            }
            return;
        }
        if (!op.equals("quick") && !op.equals("create") && !op.equals("accept")) {
            return;
        }
        synchronized (this) {
            if (mStage != Stage.WAITING) {
                return;
            }
            mStage = Stage.IDLE;
        }
        HostRooms.roomStatus(ROOM_FAILED, 0);
    }

    /** What the room did not take before the drop goes out again, numbered as before. */
    private void resumed(RoomFrame frame) {
        CompletableFuture<Boolean> resumed;
        synchronized (this) {
            long said = frame.number("said");
            for (Sent sent : mSent) {
                if (sent.number() > said) {
                    sendNow(sent);
                }
            }
            resumed = mResumed;
            mResumed = null;
        }
        AnvilcrestActivity.log("rooms: back in the room");
        if (resumed != null) {
            resumed.complete(true);
        }
    }

    private void lost(Connection connection, int code) {
        Stage was;
        synchronized (this) {
            if (mConnection != connection) {
                return;
            }
            mConnection = null;
            mSocket = null;
            was = mStage;
            // The leaves sent on it will get no answer: the game is told they are done.
            for (; mLeavesAnswered > 0; --mLeavesAnswered) {
                deliverLater(ROOM_LEFT, 0);
            }
            // A room not yet asked for on this connection is asked for on the next one anyway.
            if (was == Stage.WAITING && mWaitingSentOn != connection) {
                was = Stage.IDLE;
            }
            CompletableFuture<Long> answer = mInvitationCount;
            mInvitationCount = null;
            if (answer != null) {
                answer.complete(0L);
            }
            notifyAll();
        }
        if (was == Stage.WAITING) {
            askAgain();
        } else if (was == Stage.IN_ROOM) {
            mWorker.execute(this::resume);
        }
    }

    /**
     * The connection ended while a room was awaited: the server gave up the request with it. A quick
     * game is asked for again on a new connection; any other room fails.
     */
    private void askAgain() {
        String frame;
        synchronized (this) {
            frame = mWaitingFor;
            if (!frame.contains("\"quick\"") || mLeaving) {
                mStage = Stage.IDLE;
                frame = null;
            }
        }
        if (frame == null) {
            HostRooms.roomStatus(ROOM_FAILED, 0);
            return;
        }
        String again = frame;
        AnvilcrestActivity.log("rooms: asking again for the quick game on a new connection");
        mWorker.execute(() -> {
            if (!connect()) {
                giveUpWaiting(again);
                return;
            }
            sendWaitedFor(again);
        });
    }

    /** The request of the room being waited for goes out, unless it was given up meanwhile. */
    private synchronized void sendWaitedFor(String frame) {
        if (mStage == Stage.WAITING && mWaitingFor.equals(frame) && !mLeaving) {
            mWaitingSentOn = mConnection;
            sendFrame(frame);
        }
    }

    /** Takes the seat back through a new connection, again and again until the grace is over. */
    private void resume() {
        long deadline;
        synchronized (this) {
            deadline = System.currentTimeMillis() + mGraceMillis;
        }
        long pause = FIRST_RETRY_MILLIS;
        while (System.currentTimeMillis() < deadline) {
            try {
                Thread.sleep(pause);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return;
            }
            pause = Math.min(LONGEST_RETRY_MILLIS, pause * 2);
            CompletableFuture<Boolean> resumed = new CompletableFuture<>();
            synchronized (this) {
                if (mStage != Stage.IN_ROOM || mLeaving) {
                    return; // left meanwhile: the left report went out with the leave
                }
            }
            if (!connect()) {
                continue;
            }
            synchronized (this) {
                if (mStage != Stage.IN_ROOM || mLeaving) {
                    return;
                }
                mResumed = resumed;
                sendFrame(RoomFrame.request("resume", "room", mRoom, "token", mToken, "after", mLastEntry));
            }
            try {
                if (resumed.get(ANSWER_MILLIS, TimeUnit.MILLISECONDS)) {
                    return;
                }
                break; // the seat is gone
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return;
            } catch (ExecutionException | TimeoutException e) {
                // no answer on this connection: another one
            }
        }
        synchronized (this) {
            if (mStage != Stage.IN_ROOM) {
                return;
            }
            mStage = Stage.IDLE;
        }
        AnvilcrestActivity.log("rooms: the seat could not be taken back; the room is left");
        HostRooms.roomStatus(ROOM_LEFT, 0);
    }
}
