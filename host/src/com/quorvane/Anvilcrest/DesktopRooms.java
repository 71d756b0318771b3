package com.quorvane.Anvilcrest;

import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Socket;

/**
 * This host's side of the room service: its connection to the {@link
 * RoomRelay} on 127.0.0.1 (started here when no host has started one yet), the
 * room requests of the activity's host methods, and the room callbacks, which
 * it delivers through {@link HostRooms} from its own reader thread as a
 * phone's service would, never from the engine thread.
 */
final class DesktopRooms implements HostRooms.Service {
    static final int ROOM_READY = 100;
    static final int ROOM_LEFT = 900;
    /** Any status other than ready and left is a room that failed. */
    static final int ROOM_FAILED = 500;

    private static final int CONNECT_MILLIS = 1000;
    private static final long HELLO_MILLIS = 2000;

    private enum Stage { IDLE, WAITING, IN_ROOM }

    private final int mPort;
    private final int mPlayers;
    private DataOutputStream mOut; // guarded by this; null while not connected
    private Socket mSocket; // guarded by this
    private boolean mGreeted; // guarded by this
    private int mInvitations; // guarded by this
    private Stage mStage = Stage.IDLE; // guarded by this

    private DesktopRooms(int port, int players) {
        mPort = port;
        mPlayers = players;
    }

    /** The game's rooms go through the relay: its port, and the players a quick game or a new room asks for. */
    static void configure(int port, int players) {
        HostRooms.use(new DesktopRooms(port, players));
    }

    // ---- requests, from the engine thread; each returns 1 when the answer follows through the callbacks

    @Override
    public int quickGame() {
        return request("QUICK " + mPlayers);
    }

    @Override
    public int createRoom() {
        return request("CREATE " + mPlayers);
    }

    /** The inbox accepts the oldest invitation; 0 when there is none. */
    @Override
    public int inbox() {
        synchronized (this) {
            if (!connect(true) || mInvitations == 0) {
                AnvilcrestActivity.log("rooms: no invitation in the inbox");
                return 0;
            }
            --mInvitations;
        }
        return request("ACCEPT");
    }

    /** 1 when an invitation waits; a relay is only asked, never started, for this. */
    @Override
    public synchronized int hasInvitation() {
        return connect(false) && mInvitations > 0 ? 1 : 0;
    }

    /** Joins the waiting invitation, when there is one. */
    @Override
    public int checkInvitation() {
        synchronized (this) {
            if (!connect(false) || mInvitations == 0) {
                return 0;
            }
            --mInvitations;
        }
        return request("ACCEPT");
    }

    /** The room is left; the left report follows in any case. */
    @Override
    public int leave() {
        synchronized (this) {
            if (mOut != null && mStage != Stage.IDLE) {
                write("LEAVE");
                return 1;
            }
        }
        deliverLater(ROOM_LEFT, 0);
        return 1;
    }

    @Override
    public int send(String message) {
        if (message == null || message.length() > RoomRelay.MAX_MESSAGE_CHARS) {
            AnvilcrestActivity.log("rooms: message not sent (none, or too long)");
            return 0;
        }
        synchronized (this) {
            if (mOut == null || mStage != Stage.IN_ROOM) {
                return 0;
            }
            write("SEND " + message);
            return 1;
        }
    }

    private synchronized int request(String frame) {
        if (!connect(true)) {
            return 0;
        }
        if (mStage != Stage.IDLE) {
            AnvilcrestActivity.log("rooms: " + frame + " refused: a room is already on its way");
            return 0;
        }
        mStage = Stage.WAITING;
        write(frame);
        return mOut != null ? 1 : 0;
    }

    // ---- the connection

    /** Connects when not connected; with `startRelay`, starts the relay when there is none. */
    private synchronized boolean connect(boolean startRelay) {
        if (mOut != null) {
            return true;
        }
        try {
            try {
                open();
                return true;
            } catch (IOException e) {
                if (!startRelay) {
                    return false;
                }
            }
            // No host has started the relay yet (or one is starting it right
            // now, and then this start finds the port taken): connect again.
            RoomRelay.start(mPort);
            open();
            return true;
        } catch (IOException e) {
            // reported below
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        AnvilcrestActivity.log("rooms: no relay on 127.0.0.1:" + mPort);
        return false;
    }

    private void open() throws IOException, InterruptedException {
        Socket socket = new Socket();
        socket.connect(new InetSocketAddress(InetAddress.getLoopbackAddress(), mPort), CONNECT_MILLIS);
        socket.setTcpNoDelay(true);
        mSocket = socket;
        mOut = new DataOutputStream(socket.getOutputStream());
        mGreeted = false;
        Thread reader = new Thread(() -> read(socket), "rooms");
        reader.setDaemon(true);
        reader.start();
        long deadline = System.currentTimeMillis() + HELLO_MILLIS;
        while (!mGreeted && mOut != null && System.currentTimeMillis() < deadline) {
            wait(Math.max(1, deadline - System.currentTimeMillis()));
        }
        if (!mGreeted) {
            socket.close();
            throw new IOException("the relay did not greet");
        }
    }

    private void write(String frame) {
        try {
            mOut.writeUTF(frame);
            mOut.flush();
        } catch (IOException e) {
            closeConnection();
        }
    }

    private synchronized void closeConnection() {
        try {
            if (mSocket != null) {
                mSocket.close();
            }
        } catch (IOException e) {
            // closed either way
        }
    }

    private void read(Socket socket) {
        try (DataInputStream in = new DataInputStream(socket.getInputStream())) {
            while (true) {
                handle(in.readUTF());
            }
        } catch (IOException e) {
            lost(socket);
        }
    }

    private void lost(Socket socket) {
        Stage was;
        synchronized (this) {
            if (mSocket != socket) {
                return;
            }
            mSocket = null;
            mOut = null;
            mInvitations = 0;
            was = mStage;
            mStage = Stage.IDLE;
            notifyAll();
        }
        AnvilcrestActivity.log("rooms: the relay went away");
        if (was == Stage.IN_ROOM) {
            HostRooms.roomStatus(ROOM_LEFT, 0);
        } else if (was == Stage.WAITING) {
            HostRooms.roomStatus(ROOM_FAILED, 0);
        }
    }

    private void handle(String frame) {
        int space = frame.indexOf(' ');
        String command = space < 0 ? frame : frame.substring(0, space);
        String rest = space < 0 ? "" : frame.substring(space + 1);
        switch (command) {
            case "HELLO" -> greeted(number(rest));
            case "INVITED" -> {
                synchronized (this) {
                    ++mInvitations;
                }
                AnvilcrestActivity.log("rooms: an invitation arrived");
            }
            case "ROOM" -> {
                int count = number(rest.split(" ")[0]);
                synchronized (this) {
                    mStage = Stage.IN_ROOM;
                }
                AnvilcrestActivity.log("rooms: room ready with " + count + " players");
                HostRooms.roomStatus(ROOM_READY, count);
            }
            case "MSG" -> {
                int at = rest.indexOf(' ');
                if (at > 0) {
                    HostRooms.roomMessage(rest.substring(0, at), rest.substring(at + 1));
                }
            }
            case "LEFT" -> {
                synchronized (this) {
                    mStage = Stage.IDLE;
                }
                AnvilcrestActivity.log("rooms: left the room");
                HostRooms.roomStatus(ROOM_LEFT, 0);
            }
            case "FAILED" -> failed(rest);
            default -> AnvilcrestActivity.log("rooms: the relay said something unknown: " + command);
        }
    }

    private synchronized void greeted(int invitations) {
        mInvitations = invitations;
        mGreeted = true;
        notifyAll();
    }

    private void failed(String why) {
        boolean wasWaiting;
        synchronized (this) {
            wasWaiting = mStage == Stage.WAITING;
            if (wasWaiting) {
                mStage = Stage.IDLE;
            }
        }
        AnvilcrestActivity.log("rooms: the relay refused: " + why);
        if (wasWaiting) {
            HostRooms.roomStatus(ROOM_FAILED, 0);
        }
    }

    private static int number(String text) {
        try {
            return Integer.parseInt(text.trim());
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    /** A callback the relay will not send, delivered from a host thread all the same. */
    private static void deliverLater(int status, int count) {
        Thread thread = new Thread(() -> HostRooms.roomStatus(status, count), "rooms-report");
        thread.setDaemon(true);
        thread.start();
    }
}
