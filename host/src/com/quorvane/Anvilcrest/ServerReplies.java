package com.quorvane.Anvilcrest;

import com.quorvane.engine.ServerExchange;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The game's requests to its server in a recorded session and the answers it
 * got, kept in a folder beside the recording ("session.txt.server/"), one file
 * a request, named by the request's number ("001.txt", … "1000.txt"). A file
 * holds a first line "POST /path STATUS" (status 0: no answer came), an
 * "Error: TEXT" line when the request failed (a status that is no success, no
 * answer, a time-out), a "Sent: N bytes" line, a blank line, the N bytes the
 * game sent, a line end and the answer's body, all byte for byte, the player's
 * guest key left out (see {@link Reply#forRecording}). A tester may edit an
 * answer's body by hand.
 */
final class ServerReplies {
    /** One exchange: what the game asked (method, path with query, body) and what it got. */
    record Reply(String method, String path, int status, String error, byte[] sent, byte[] body) {
        /** The exchange as the engine reports it. */
        static Reply of(ServerExchange exchange) {
            URI url = URI.create(exchange.url());
            String path = url.getRawPath() + (url.getRawQuery() != null ? "?" + url.getRawQuery() : "");
            return new Reply(exchange.method(), path, exchange.status(), exchange.error(), exchange.sent(),
                    exchange.body());
        }

        String request() {
            return method + " " + path;
        }

        /**
         * The exchange as a recording keeps it: the player's guest key (which
         * the game sends and the server echoes) is a credential, so it becomes
         * {@link #GUEST_KEY_MARK}.
         */
        Reply forRecording(String guestKey) {
            return new Reply(method, path, status, error, replace(sent, guestKey, GUEST_KEY_MARK),
                    replace(body, guestKey, GUEST_KEY_MARK));
        }

        /** The recorded answer as a replay hands it over: with the replaying profile's own guest key. */
        byte[] bodyForReplay(String guestKey) {
            return replace(body, GUEST_KEY_MARK, guestKey);
        }
    }

    /** Stands in a recording for the guest key of the player who recorded it. */
    static final String GUEST_KEY_MARK = "{recorded-guest-key}";

    private static final Pattern FIRST_LINE = Pattern.compile("([A-Z]+) (/\\S*) ([0-9]{1,3})");
    private static final Pattern SENT_LINE = Pattern.compile("Sent: ([0-9]{1,9}) bytes");
    private static final String ERROR_PREFIX = "Error: ";

    private ServerReplies() {
    }

    /** The folder of `recording`'s exchanges. */
    static Path folderOf(Path recording) {
        return recording.resolveSibling(recording.getFileName() + ".server");
    }

    static String fileName(long number) {
        return String.format("%03d.txt", number);
    }

    static void write(Path folder, long number, Reply reply) throws IOException {
        Files.createDirectories(folder);
        StringBuilder head = new StringBuilder(reply.request() + " " + reply.status() + "\n");
        if (!reply.error().isEmpty()) {
            // One line: the engine's error texts are, but a line end must never split the head.
            head.append(ERROR_PREFIX).append(reply.error().replaceAll("[\\r\\n]+", " ")).append('\n');
        }
        head.append("Sent: ").append(reply.sent().length).append(" bytes\n\n");
        ByteArrayOutputStream whole = new ByteArrayOutputStream();
        whole.writeBytes(head.toString().getBytes(StandardCharsets.UTF_8));
        whole.writeBytes(reply.sent());
        whole.write('\n');
        whole.writeBytes(reply.body());
        Files.write(folder.resolve(fileName(number)), whole.toByteArray());
    }

    /**
     * The exchanges `numbers` of the recording in `folder`; a missing or
     * malformed file is refused, naming itself (and its line).
     */
    static Map<Long, Reply> read(Path folder, Collection<Long> numbers) throws IOException, Scenario.ScriptException {
        Map<Long, Reply> replies = new TreeMap<>();
        if (!numbers.isEmpty() && !Files.isDirectory(folder)) {
            throw new Scenario.ScriptException(folder + ": no recorded server replies (the folder is missing)");
        }
        for (long number : numbers) {
            Path file = folder.resolve(fileName(number));
            if (!Files.isRegularFile(file)) {
                throw new Scenario.ScriptException(file + ": missing (the recording's server-reply " + number + ")");
            }
            replies.put(number, parse(file, Files.readAllBytes(file)));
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
                        + ": the head does not end in a blank line");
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
        String error = "";
        Integer sentLength = null;
        for (int i = 1; i < head.size(); ++i) {
            String line = head.get(i);
            Matcher sent = SENT_LINE.matcher(line);
            if (line.startsWith(ERROR_PREFIX) && error.isEmpty()) {
                error = line.substring(ERROR_PREFIX.length());
            } else if (sent.matches() && sentLength == null) {
                sentLength = Integer.parseInt(sent.group(1));
            } else {
                throw new Scenario.ScriptException(file + ": line " + (i + 1)
                        + ": not \"Error: TEXT\" or \"Sent: N bytes\" (each once)");
            }
        }
        if (sentLength == null) {
            throw new Scenario.ScriptException(file + ": no \"Sent: N bytes\" line");
        }
        if (bytes.length - at < sentLength + 1 || bytes[at + sentLength] != '\n') {
            throw new Scenario.ScriptException(file + ": the " + sentLength
                    + " bytes the game sent, and a line end after them, are not all there");
        }
        int status = Integer.parseInt(first.group(3));
        if (status != 0 && (status < 100 || status > 599)) {
            throw new Scenario.ScriptException(file + ": line 1: status " + status + " is neither 0 (no answer) nor "
                    + "an HTTP status");
        }
        return new Reply(first.group(1), first.group(2), status, error, Arrays.copyOfRange(bytes, at, at + sentLength),
                Arrays.copyOfRange(bytes, at + sentLength + 1, bytes.length));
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
}
