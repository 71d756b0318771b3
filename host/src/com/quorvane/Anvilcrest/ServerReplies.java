package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The game server's replies of a recorded session, kept in a folder beside the
 * recording ("session.txt.server/"), one file a reply, numbered in the order
 * the game asked: "001.txt" holds a first line "POST /path STATUS" (status 0:
 * the server gave no answer), header lines "Name: value", a blank line and the
 * body, byte for byte, the player's credentials left out (see
 * {@link Reply#forRecording}). A tester may edit a body by hand.
 */
final class ServerReplies {
    /** One reply: what the game asked (method and path with query) and what it got. */
    record Reply(String method, String path, int status, List<Map.Entry<String, String>> headers, byte[] body) {
        String request() {
            return method + " " + path;
        }

        /**
         * The reply as a recording keeps it: the player's guest key (which the
         * server echoes) and the session cookies' values are credentials, so
         * the key becomes {@link #GUEST_KEY_MARK} and each cookie's value "recorded".
         */
        Reply forRecording(String guestKey) {
            List<Map.Entry<String, String>> kept = new ArrayList<>();
            for (Map.Entry<String, String> header : headers) {
                kept.add(header.getKey().equalsIgnoreCase("set-cookie")
                        ? Map.entry(header.getKey(), COOKIE_VALUE.matcher(header.getValue()).replaceFirst("$1recorded"))
                        : header);
            }
            return new Reply(method, path, status, kept, replace(body, guestKey, GUEST_KEY_MARK));
        }

        /** The recorded reply as a replay hands it over: with the replaying profile's own guest key. */
        Reply forReplay(String guestKey) {
            return new Reply(method, path, status, headers, replace(body, GUEST_KEY_MARK, guestKey));
        }
    }

    /** Stands in a recorded reply for the guest key of the player who recorded it. */
    static final String GUEST_KEY_MARK = "{recorded-guest-key}";
    private static final Pattern COOKIE_VALUE = Pattern.compile("^([^=;]+=)[^;]*");

    /** How long the game may take to take up a reply it was handed. */
    static final long DELIVERY_BOUND_MILLIS = 10_000;

    private static final Pattern FIRST_LINE = Pattern.compile("([A-Z]+) (/\\S*) ([0-9]{1,3})");
    private static final Pattern FILE_NAME = Pattern.compile("([0-9]{3,})\\.txt");

    private ServerReplies() {
    }

    /** The folder of `recording`'s replies. */
    static Path folderOf(Path recording) {
        return recording.resolveSibling(recording.getFileName() + ".server");
    }

    static String fileName(int number) {
        return String.format("%03d.txt", number);
    }

    static void write(Path folder, int number, Reply reply) throws IOException {
        Files.createDirectories(folder);
        StringBuilder head = new StringBuilder(reply.request() + " " + reply.status() + "\n");
        for (Map.Entry<String, String> header : reply.headers()) {
            head.append(header.getKey()).append(": ").append(header.getValue()).append('\n');
        }
        head.append('\n');
        byte[] top = head.toString().getBytes(StandardCharsets.UTF_8);
        byte[] whole = new byte[top.length + reply.body().length];
        System.arraycopy(top, 0, whole, 0, top.length);
        System.arraycopy(reply.body(), 0, whole, top.length, reply.body().length);
        Files.write(folder.resolve(fileName(number)), whole);
    }

    /** The replies in `folder`, numbered from 1 without a gap; a malformed file names itself. */
    static List<Reply> read(Path folder) throws IOException, Scenario.ScriptException {
        List<Reply> replies = new ArrayList<>();
        if (!Files.isDirectory(folder)) {
            throw new Scenario.ScriptException(folder + ": no recorded server replies (the folder is missing)");
        }
        try (var names = Files.list(folder)) {
            for (Path file : names.sorted().toList()) {
                Matcher name = FILE_NAME.matcher(file.getFileName().toString());
                if (!name.matches()) {
                    continue;
                }
                if (Integer.parseInt(name.group(1)) != replies.size() + 1) {
                    throw new Scenario.ScriptException(file + ": expected reply " + (replies.size() + 1) + " here");
                }
                replies.add(parse(file, Files.readAllBytes(file)));
            }
        }
        return replies;
    }

    private static Reply parse(Path file, byte[] bytes) throws Scenario.ScriptException {
        int at = 0;
        List<String> head = new ArrayList<>();
        while (true) {
            int end = indexOf(bytes, (byte) '\n', at);
            if (end < 0) {
                throw new Scenario.ScriptException(file + ": line " + (head.size() + 1)
                        + ": the reply's head does not end in a blank line");
            }
            String line = new String(bytes, at, end - at, StandardCharsets.UTF_8);
            at = end + 1;
            if (line.isEmpty()) {
                break;
            }
            head.add(line);
        }
        Matcher first = head.isEmpty() ? null : FIRST_LINE.matcher(head.get(0));
        if (first == null || !first.matches()) {
            throw new Scenario.ScriptException(file + ": line 1: not \"METHOD /PATH STATUS\"");
        }
        List<Map.Entry<String, String>> headers = new ArrayList<>();
        for (int i = 1; i < head.size(); ++i) {
            int colon = head.get(i).indexOf(": ");
            if (colon <= 0) {
                throw new Scenario.ScriptException(file + ": line " + (i + 1) + ": not \"Name: value\"");
            }
            headers.add(Map.entry(head.get(i).substring(0, colon), head.get(i).substring(colon + 2)));
        }
        byte[] body = new byte[bytes.length - at];
        System.arraycopy(bytes, at, body, 0, body.length);
        return new Reply(first.group(1), first.group(2), Integer.parseInt(first.group(3)), headers, body);
    }

    /** `bytes` with every occurrence of `text` replaced by `by` (both UTF-8); an empty `text` replaces nothing. */
    static byte[] replace(byte[] bytes, String text, String by) {
        byte[] wanted = text.getBytes(StandardCharsets.UTF_8);
        byte[] replacement = by.getBytes(StandardCharsets.UTF_8);
        if (wanted.length == 0) {
            return bytes;
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream(bytes.length);
        int i = 0;
        while (i < bytes.length) {
            if (i + wanted.length <= bytes.length
                    && Arrays.equals(bytes, i, i + wanted.length, wanted, 0, wanted.length)) {
                out.write(replacement, 0, replacement.length);
                i += wanted.length;
            } else {
                out.write(bytes[i++]);
            }
        }
        return out.toByteArray();
    }

    private static int indexOf(byte[] bytes, byte wanted, int from) {
        for (int i = from; i < bytes.length; ++i) {
            if (bytes[i] == wanted) {
                return i;
            }
        }
        return -1;
    }

    /**
     * Hands a reply to the game with `release` and returns once the game's
     * network thread has queued it for the next frame, so the game takes it
     * up at the same frame on every run. False when it did not within the bound.
     */
    static boolean deliver(Runnable release) throws InterruptedException {
        int before = EngineActivity.queuedEngineTasks();
        release.run();
        long deadline = System.nanoTime() + DELIVERY_BOUND_MILLIS * 1_000_000;
        while (EngineActivity.queuedEngineTasks() <= before) {
            if (System.nanoTime() - deadline > 0) {
                return false;
            }
            Thread.sleep(0, 200_000);
        }
        return true;
    }
}
