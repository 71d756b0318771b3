package com.quorvane.Anvilcrest;

import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The desktop's stand-in for the real-time room service: a small relay on
 * 127.0.0.1 that matches two to four host processes into a room and passes
 * their messages on. Each host talks to it through {@link DesktopRooms}.
 *
 * <p>Frames are {@link DataOutputStream#writeUTF} texts, a command word first.
 * A host sends {@code QUICK n} (an automatic match of n players), {@code
 * CREATE n} (a room of n players that others are invited to), {@code ACCEPT}
 * (join the oldest invitation), {@code SEND text} and {@code LEAVE}. The relay
 * answers {@code HELLO k} on connecting (k invitations wait), {@code INVITED}
 * when a new one arrives, {@code ROOM count id} when the room is complete,
 * {@code MSG sender text} for each message of another member, {@code LEFT}
 * after a leave and {@code FAILED why} for a request it cannot serve.
 */
final class RoomRelay implements Runnable {
    static final int MIN_PLAYERS = 2;
    static final int MAX_PLAYERS = 4;
    /** A host that has many more connections open is not a player. */
    private static final int MAX_CLIENTS = 64;
    /** Longer messages are refused; room messages are short JSON texts. */
    static final int MAX_MESSAGE_CHARS = 4096;

    private final ServerSocket mListener;
    private final List<Client> mClients = new ArrayList<>(); // guarded by this
    private final Map<Integer, List<Client>> mWaiting = new HashMap<>(); // quick matches by size; guarded by this
    private final List<Room> mInvitations = new ArrayList<>(); // rooms still filling, oldest first; guarded by this
    private int mNextId = 1; // guarded by this

    private static final class Room {
        final int size;
        final List<Client> members = new ArrayList<>();
        boolean open;

        Room(int size) {
            this.size = size;
        }
    }

    private final class Client implements Runnable {
        final int id;
        final Socket socket;
        final DataOutputStream out;
        Room room; // guarded by the relay
        int waitingFor; // a quick match's size, 0 when not waiting; guarded by the relay

        Client(int id, Socket socket) throws IOException {
            this.id = id;
            this.socket = socket;
            this.out = new DataOutputStream(socket.getOutputStream());
        }

        void send(String frame) {
            try {
                synchronized (out) {
                    out.writeUTF(frame);
                    out.flush();
                }
            } catch (IOException e) {
                close();
            }
        }

        void close() {
            try {
                socket.close();
            } catch (IOException e) {
                // closed already
            }
        }

        @Override
        public void run() {
            try (DataInputStream in = new DataInputStream(socket.getInputStream())) {
                while (true) {
                    handle(this, in.readUTF());
                }
            } catch (IOException e) {
                // the host went away
            } finally {
                gone(this);
                close();
            }
        }
    }

    private RoomRelay(ServerSocket listener) {
        mListener = listener;
    }

    /** Starts a relay on 127.0.0.1:port in this process; false when the port is taken. */
    static boolean start(int port) {
        ServerSocket listener;
        try {
            listener = new ServerSocket(port, 16, InetAddress.getLoopbackAddress());
        } catch (IOException e) {
            return false;
        }
        Thread thread = new Thread(new RoomRelay(listener), "room-relay");
        thread.setDaemon(true);
        thread.start();
        AnvilcrestActivity.log("rooms: relay listening on 127.0.0.1:" + port);
        return true;
    }

    /** `--room-relay`: only the relay, until the process is ended. */
    static int serve(int port) throws InterruptedException {
        if (!start(port)) {
            System.err.println("anvilcrest-host: the room port 127.0.0.1:" + port + " is taken");
            return DesktopHost.USAGE;
        }
        while (true) {
            Thread.sleep(Long.MAX_VALUE);
        }
    }

    @Override
    public void run() {
        while (true) {
            Socket socket;
            try {
                socket = mListener.accept();
            } catch (IOException e) {
                return;
            }
            accept(socket);
        }
    }

    private void accept(Socket socket) {
        Client client;
        synchronized (this) {
            if (mClients.size() >= MAX_CLIENTS) {
                try {
                    socket.close();
                } catch (IOException e) {
                    // refused either way
                }
                return;
            }
            try {
                client = new Client(mNextId++, socket);
            } catch (IOException e) {
                return;
            }
            mClients.add(client);
            client.send("HELLO " + mInvitations.size());
        }
        Thread thread = new Thread(client, "room-client-" + client.id);
        thread.setDaemon(true);
        thread.start();
    }

    private synchronized void handle(Client client, String frame) {
        int space = frame.indexOf(' ');
        String command = space < 0 ? frame : frame.substring(0, space);
        String rest = space < 0 ? "" : frame.substring(space + 1);
        switch (command) {
            case "QUICK" -> quick(client, size(rest));
            case "CREATE" -> create(client, size(rest));
            case "ACCEPT" -> acceptInvitation(client);
            case "SEND" -> forward(client, rest);
            case "LEAVE" -> {
                leave(client);
                client.send("LEFT");
            }
            default -> client.send("FAILED unknown command");
        }
    }

    /** The players a request asks for, or 0 when that is no room size. */
    private static int size(String text) {
        try {
            int players = Integer.parseInt(text.trim());
            return players >= MIN_PLAYERS && players <= MAX_PLAYERS ? players : 0;
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    private boolean busy(Client client) {
        return client.room != null || client.waitingFor != 0;
    }

    private void quick(Client client, int players) {
        if (players == 0 || busy(client)) {
            client.send("FAILED " + (players == 0 ? "rooms hold 2 to 4 players" : "already in a room"));
            return;
        }
        List<Client> waiting = mWaiting.computeIfAbsent(players, n -> new ArrayList<>());
        waiting.add(client);
        client.waitingFor = players;
        if (waiting.size() < players) {
            return;
        }
        Room room = new Room(players);
        for (Client member : waiting) {
            member.waitingFor = 0;
            member.room = room;
            room.members.add(member);
        }
        waiting.clear();
        open(room);
    }

    private void create(Client client, int players) {
        if (players == 0 || busy(client)) {
            client.send("FAILED " + (players == 0 ? "rooms hold 2 to 4 players" : "already in a room"));
            return;
        }
        Room room = new Room(players);
        room.members.add(client);
        client.room = room;
        mInvitations.add(room);
        for (Client other : mClients) {
            if (other != client && !busy(other)) {
                other.send("INVITED");
            }
        }
    }

    private void acceptInvitation(Client client) {
        if (busy(client) || mInvitations.isEmpty()) {
            client.send("FAILED " + (busy(client) ? "already in a room" : "no invitation"));
            return;
        }
        Room room = mInvitations.get(0);
        room.members.add(client);
        client.room = room;
        if (room.members.size() == room.size) {
            mInvitations.remove(room);
            open(room);
        }
    }

    private void open(Room room) {
        room.open = true;
        for (Client member : room.members) {
            member.send("ROOM " + room.size + " " + member.id);
        }
    }

    private void forward(Client client, String text) {
        Room room = client.room;
        if (room == null || !room.open || text.length() > MAX_MESSAGE_CHARS) {
            return;
        }
        for (Client member : room.members) {
            if (member != client) {
                member.send("MSG " + client.id + " " + text);
            }
        }
    }

    private void leave(Client client) {
        if (client.waitingFor != 0) {
            mWaiting.get(client.waitingFor).remove(client);
            client.waitingFor = 0;
        }
        Room room = client.room;
        client.room = null;
        if (room == null) {
            return;
        }
        room.members.remove(client);
        if (room.members.isEmpty()) {
            mInvitations.remove(room);
        }
    }

    private synchronized void gone(Client client) {
        leave(client);
        mClients.remove(client);
    }
}
