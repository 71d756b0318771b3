package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CoderResult;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A scenario: one command a line; blank lines and lines starting with '#' are
 * skipped. Coordinates are design units (1280 × 720, origin bottom-left); times
 * are seconds.
 *
 * <pre>
 * frames N               render N frames
 * wait SECONDS           let the game run that long
 * tap X Y [HOLD]         touch down, HOLD frames (default 1), up, a frame, at a design point
 * touch-down X Y | touch-move X Y | touch-up X Y   one part of a touch (a drag), no frame
 * tapping SECONDS X Y    keep tapping at a design point, six taps a second on the real clock
 * realtime SECONDS       let the game run that long on the real clock (headless too)
 * click X Y              a mouse click on the window at a design point (window only)
 * back                   the back key
 * pause | resume         the app goes to the background / comes back (as minimising)
 * type TEXT              answer the open text input with TEXT (the rest of the line)
 * ads-loaded | ads-closed             the interstitial was loaded / closed
 * reward [N]             the rewarded video earned its reward (N times, default 1)
 * mojise ANSWER          the Mojise check ended (0 inactive, other values active)
 * purchase-ok [SIGNATURE RECEIPT]   the store completed the waiting purchase: a new signed purchase,
 *                        or this one (SIGNATURE "-" for none: an App Store transaction carries its own)
 * purchase-altered       the store completed it, altered after signing (a cheat's receipt)
 * store-refund           the store refunds its last completed purchase and tells the game server
 * purchase-fail CODE     the store failed the waiting purchase (799: cancelled)
 * webview-closed         the player closed the web view
 * room-status STATUS COUNT | room-user A B | room-message SENDER TEXT
 * wait-log TEXT TIMEOUT  wait until the game logs a line containing TEXT
 * wait-visible TAG TIMEOUT  wait until a node with TAG is drawn (it and its parents visible)
 * absent TAG SECONDS     let SECONDS of game time pass; fail if a node with TAG is drawn meanwhile
 * no-log TEXT SECONDS    let SECONDS of game time pass; fail if the game logs a line containing TEXT
 * wait-dump REGEX TIMEOUT   wait until the scene tree's JSON dump contains a match of REGEX
 * screenshot PATH        write the frame as PNG
 * window-shot PATH       write what the window shows as PNG (window only)
 * dump PATH              write the scene tree as JSON
 * quit STATUS            end the run with this exit status
 * include FILE           the steps of another scenario, here (FILE relative to this one's folder)
 * let NAME VALUE         ${NAME} in later lines reads VALUE, unless the host was given --let NAME=VALUE
 * seed N | clock SECONDS  the game's random seed and clock start, handed over before it starts
 * language ko|en | client-target N | google-play-id ID   the device the game runs on, handed over before it starts
 * server-reply N         hand the game the recorded answer to its request N (--replay-server) before the next frame
 * room-call METHOD RESULT [TEXT]   the game made this room call (--replay-server answers it with RESULT)
 * screen NAME            fail unless the game changed to screen NAME since the last such step (or is on it)
 * expect-dump FILE       fail unless the scene tree is the one in FILE (relative to this scenario)
 * recording              the first line of a recorded session, which must then have its end line
 * end LINES REQUESTS     a recording's end: LINES lines came before it, and the game had sent REQUESTS requests
 * </pre>
 *
 * A window session's recording (--record, F9) is a scenario of these commands.
 *
 * A relative PATH of screenshot, window-shot and dump is taken in the run's
 * shots folder (--shots; the current folder by default). One journey is one
 * file: the headless demo and the end-to-end tests include the same ones.
 */
final class Scenario {
    /** A line that is not a command; the message names the line. */
    static final class ScriptException extends Exception {
        private static final long serialVersionUID = 1L;

        ScriptException(String message) {
            super(message);
        }
    }

    private Scenario() {
    }

    /** The steps of `file` and of the files it includes; output paths taken in `shots`. */
    static List<ScenarioStep> read(Path file, Path shots) throws IOException, ScriptException {
        return read(file, shots, Map.of());
    }

    /** As read, with values given for the scenario's ${NAME}s (they win over its `let` lines). */
    static List<ScenarioStep> read(Path file, Path shots, Map<String, String> values)
            throws IOException, ScriptException {
        List<ScenarioStep> steps = new ArrayList<>();
        read(file.toAbsolutePath().normalize(), steps, new ArrayDeque<>(), new HashMap<>(values));
        if (steps.isEmpty()) {
            throw new ScriptException(file + ": nothing to play (the file holds no steps)");
        }
        steps.replaceAll(step -> OUTPUTS.contains(step.command())
                ? new ScenarioStep(step.line(), step.source(), step.command(), step.numbers(), step.word(),
                        shots.resolve(step.text()).toAbsolutePath().toString())
                : step);
        return steps;
    }

    /** The commands whose text is a file they write. */
    private static final List<String> OUTPUTS = List.of("screenshot", "window-shot", "dump");

    /** Appends the steps of `file` to `steps`; `including` is the chain of files that led here. */
    private static final Pattern VALUE_NAME = Pattern.compile("\\$\\{([A-Za-z0-9_-]+)\\}");

    /** `source` with each ${NAME} replaced by its value; a name without one is an error. */
    private static String substitute(String source, Map<String, String> values) throws ScriptException {
        Matcher matcher = VALUE_NAME.matcher(source);
        StringBuilder out = new StringBuilder();
        while (matcher.find()) {
            String value = values.get(matcher.group(1));
            if (value == null) {
                throw new ScriptException("no value for ${" + matcher.group(1) + "} (let it, or --let it)");
            }
            matcher.appendReplacement(out, Matcher.quoteReplacement(value));
        }
        matcher.appendTail(out);
        return out.toString();
    }

    private static void read(Path file, List<ScenarioStep> steps, Deque<Path> including, Map<String, String> values)
            throws IOException, ScriptException {
        if (including.contains(file)) {
            throw new ScriptException(including.peek() + ": includes itself through " + file);
        }
        including.push(file);
        String text = utf8Text(file);
        List<String> lines = text.lines().toList();
        boolean recording = lines.stream().map(String::strip).filter(line -> !line.isEmpty() && !line.startsWith("#"))
                .findFirst().orElse("").equals("recording");
        // The recorder ends every line it writes: a recording without a last line end was cut off in that line.
        if (recording && !text.endsWith("\n")) {
            throw new ScriptException(file + ": line " + lines.size() + ": " + lines.get(lines.size() - 1).strip()
                    + ": the recording is cut off in this line");
        }
        int first = steps.size();
        for (int i = 0; i < lines.size(); ++i) {
            String source = lines.get(i).strip();
            if (source.isEmpty() || source.startsWith("#")) {
                continue;
            }
            String where = file + ": line " + (i + 1) + ": " + source + ": ";
            if (source.startsWith("let ")) {
                String[] let = source.substring("let ".length()).strip().split("\\s+", 2);
                if (let.length != 2 || !VALUE_NAME.matcher("${" + let[0] + "}").matches()) {
                    throw new ScriptException(where + "expects NAME VALUE");
                }
                values.putIfAbsent(let[0], let[1]);
                continue;
            }
            try {
                source = substitute(source, values);
            } catch (ScriptException e) {
                throw new ScriptException(where + e.getMessage());
            }
            if (source.startsWith("include ")) {
                Path included = file.resolveSibling(source.substring("include ".length()).strip()).normalize();
                if (!Files.isRegularFile(included)) {
                    throw new ScriptException(where + "no such file: " + included);
                }
                read(included, steps, including, values);
                continue;
            }
            try {
                steps.add(parse(file.getFileName() + " line " + (i + 1), source));
            } catch (ScriptException e) {
                throw new ScriptException(where + e.getMessage());
            }
        }
        if (recording) {
            checkRecordingEnd(file, lines, steps.subList(first, steps.size()));
        }
        // The recorded scene sits beside the recording, and must be there before the replay starts.
        for (int i = first; i < steps.size(); ++i) {
            ScenarioStep step = steps.get(i);
            if (step.command().equals("expect-dump")) {
                Path scene = file.resolveSibling(step.text());
                if (!Files.isRegularFile(scene)) {
                    throw new ScriptException(file + ": " + step.line().substring(step.line().lastIndexOf(" line ") + 1)
                            + ": " + step.source() + ": no such file: " + scene);
                }
                steps.set(i, new ScenarioStep(step.line(), step.source(), step.command(), step.numbers(), step.word(),
                        scene.toString()));
            }
        }
        including.pop();
    }

    /**
     * A recording states its own length: the recorder closes the file with
     * its end line, so a file without one was cut off, and one whose end
     * counts other lines lost or gained some.
     */
    private static void checkRecordingEnd(Path file, List<String> lines, List<ScenarioStep> own)
            throws ScriptException {
        ScenarioStep end = null;
        for (ScenarioStep step : own) {
            if (step.command().equals("end")) {
                end = step;
                break;
            }
        }
        if (end == null) {
            throw new ScriptException(file + ": the recording is cut off after line " + lines.size()
                    + ": its end line (\"end LINES REQUESTS\") is missing");
        }
        int endLine = Integer.parseInt(end.line().substring(end.line().lastIndexOf(' ') + 1));
        if (endLine - 1 != end.integer(0)) {
            throw new ScriptException(file + ": line " + endLine + ": " + end.source() + ": the recording has "
                    + (endLine - 1) + " lines before its end, where its end says " + end.integer(0)
                    + ": lines were lost or added");
        }
    }

    /** The text of `file`, which must be UTF-8: bytes that are not name the file and the line. */
    private static String utf8Text(Path file) throws IOException, ScriptException {
        byte[] bytes = Files.readAllBytes(file);
        ByteBuffer in = ByteBuffer.wrap(bytes);
        CharBuffer out = CharBuffer.allocate(bytes.length);
        CoderResult result = StandardCharsets.UTF_8.newDecoder().decode(in, out, true);
        if (result.isError()) {
            int line = 1;
            for (int i = 0; i < in.position(); ++i) {
                line += bytes[i] == '\n' ? 1 : 0;
            }
            throw new ScriptException(file + ": line " + line + ": not UTF-8 text (byte " + (in.position() + 1)
                    + " of the file)");
        }
        return out.flip().toString();
    }

    /** True when `word` can be one word of a scenario line. */
    static boolean fitsOneWord(String word) {
        return word != null && !word.isEmpty() && !word.matches("(?s).*\\s.*");
    }

    /** The SIGNATURE of a recorded purchase-ok whose store signs inside the receipt (the App Store). */
    static final String NO_SIGNATURE = "-";

    /** True when `text` can be the rest of a scenario line: one line, without spaces at its ends. */
    static boolean fitsOneLine(String text) {
        return text != null && !text.isEmpty() && text.indexOf('\n') < 0 && text.indexOf('\r') < 0
                && text.equals(text.strip());
    }

    static ScenarioStep parse(String line, String source) throws ScriptException {
        int space = source.indexOf(' ');
        String command = space < 0 ? source : source.substring(0, space);
        String rest = space < 0 ? "" : source.substring(space + 1).strip();
        String[] words = rest.isEmpty() ? new String[0] : rest.split("\\s+");
        return switch (command) {
            case "frames" -> numbers(line, source, command, words, "N", 0, 1e6);
            case "wait" -> numbers(line, source, command, words, "SECONDS", 0, 600);
            case "realtime" -> numbers(line, source, command, words, "SECONDS", 0, 600);
            case "tapping" -> step(line, source, command, new double[] {
                    number(exactly(words, 3, "SECONDS X Y")[0], "SECONDS", 0, 600), number(words[1], "X", 0, 1280),
                    number(words[2], "Y", 0, 720)}, null, null);
            case "click", "touch-down", "touch-move", "touch-up" -> step(line, source, command, new double[] {
                    number(exactly(words, 2, "X Y")[0], "X", 0, 1280), number(words[1], "Y", 0, 720)}, null, null);
            case "tap" -> {
                if (words.length != 2 && words.length != 3) {
                    throw new ScriptException("expects X Y [HOLD]");
                }
                double hold = words.length == 3 ? number(words[2], "HOLD", 0, 1e6) : 1;
                if (hold != Math.rint(hold)) {
                    throw new ScriptException("HOLD must be a whole number");
                }
                yield step(line, source, command, new double[] {
                        number(words[0], "X", 0, 1280), number(words[1], "Y", 0, 720), hold}, null, null);
            }
            case "seed", "clock" -> numbers(line, source, command, words, "N", 0, 1e15);
            case "client-target" -> step(line, source, command,
                    new double[] {integer(exactly(words, 1, "one integer")[0])}, null, null);
            case "language" -> {
                String language = exactly(words, 1, "ko or en")[0];
                if (!language.equals("ko") && !language.equals("en")) {
                    throw new ScriptException("expects ko or en");
                }
                yield step(line, source, command, new double[0], language, null);
            }
            case "google-play-id" -> step(line, source, command, new double[0], exactly(words, 1, "an ID")[0], null);
            case "recording" -> {
                exactly(words, 0, "nothing");
                yield step(line, source, command, new double[0], null, null);
            }
            case "end" -> step(line, source, command, new double[] {
                    integer(exactly(words, 2, "LINES REQUESTS")[0]), integer(words[1])}, null, null);
            case "room-call" -> {
                if (words.length < 2) {
                    throw new ScriptException("needs METHOD RESULT [TEXT]");
                }
                String[] parts = rest.split("\\s+", 3);
                yield step(line, source, command, new double[] {integer(parts[1])}, parts[0],
                        parts.length == 3 ? parts[2] : null);
            }
            case "server-reply" -> numbers(line, source, command, words, "N", 1, 1e6);
            case "screen" -> step(line, source, command, new double[0], exactly(words, 1, "a NAME")[0], null);
            case "mojise", "purchase-fail" -> step(line, source, command,
                    new double[] {integer(exactly(words, 1, "one integer")[0])}, null, null);
            case "quit" -> numbers(line, source, command, words, "STATUS", 0, 255);
            case "wait-visible" -> step(line, source, command, new double[] {
                    integer(exactly(words, 2, "TAG TIMEOUT")[0]), number(words[1], "TIMEOUT", 0.001, 600)}, null, null);
            case "absent" -> step(line, source, command, new double[] {
                    integer(exactly(words, 2, "TAG SECONDS")[0]), number(words[1], "SECONDS", 0.001, 600)}, null, null);
            case "room-status", "room-user" -> step(line, source, command, new double[] {
                    integer(exactly(words, 2, "two integers")[0]), integer(words[1])}, null, null);
            case "reward" -> step(line, source, command, new double[] {
                    words.length == 0 ? 1 : number(exactly(words, 1, "an optional count")[0], "N", 1, 100)},
                    null, null);
            case "purchase-ok" -> {
                if (words.length == 1) {
                    throw new ScriptException("expects nothing, or SIGNATURE RECEIPT");
                }
                yield step(line, source, command, new double[0], words.length == 0 ? null : words[0],
                        words.length == 0 ? null : rest.substring(words[0].length()).strip());
            }
            case "back", "pause", "resume", "ads-loaded", "ads-closed", "purchase-altered", "store-refund",
                    "webview-closed" -> {
                exactly(words, 0, "nothing");
                yield step(line, source, command, new double[0], null, null);
            }
            case "type" -> step(line, source, command, new double[0], null, rest);
            case "screenshot", "window-shot", "dump", "expect-dump" -> {
                if (rest.isEmpty()) {
                    throw new ScriptException("needs a PATH");
                }
                yield step(line, source, command, new double[0], null, rest);
            }
            case "room-message" -> {
                if (words.length < 2) {
                    throw new ScriptException("needs SENDER TEXT");
                }
                yield step(line, source, command, new double[0], words[0], rest.substring(words[0].length()).strip());
            }
            case "wait-dump" -> {
                int last = rest.lastIndexOf(' ');
                if (last < 0) {
                    throw new ScriptException("needs REGEX TIMEOUT");
                }
                String pattern = rest.substring(0, last).strip();
                try {
                    java.util.regex.Pattern.compile(pattern);
                } catch (java.util.regex.PatternSyntaxException e) {
                    throw new ScriptException("not a regular expression: " + pattern);
                }
                double timeout = number(rest.substring(last + 1), "TIMEOUT", 0.001, 600);
                yield step(line, source, command, new double[] {timeout}, null, pattern);
            }
            case "wait-log", "no-log" -> {
                String what = command.equals("wait-log") ? "TIMEOUT" : "SECONDS";
                int last = rest.lastIndexOf(' ');
                if (last < 0) {
                    throw new ScriptException("needs TEXT " + what);
                }
                double seconds = number(rest.substring(last + 1), what, 0.001, 600);
                yield step(line, source, command, new double[] {seconds}, null, rest.substring(0, last).strip());
            }
            default -> throw new ScriptException("unknown command");
        };
    }

    private static ScenarioStep step(String line, String source, String command, double[] numbers, String word,
            String text) {
        return new ScenarioStep(line, source, command, numbers, word, text);
    }

    private static ScenarioStep numbers(String line, String source, String command, String[] words, String name,
            double min, double max) throws ScriptException {
        double value = number(exactly(words, 1, name)[0], name, min, max);
        if (!command.equals("wait") && !command.equals("realtime") && value != Math.rint(value)) {
            throw new ScriptException(name + " must be a whole number");
        }
        return step(line, source, command, new double[] {value}, null, null);
    }

    private static String[] exactly(String[] words, int count, String what) throws ScriptException {
        if (words.length != count) {
            throw new ScriptException("expects " + what);
        }
        return words;
    }

    private static double number(String text, String name, double min, double max) throws ScriptException {
        double value;
        try {
            value = Double.parseDouble(text);
        } catch (NumberFormatException e) {
            throw new ScriptException(name + " is not a number: " + text);
        }
        if (!(value >= min && value <= max)) {
            throw new ScriptException(name + " must lie between " + min + " and " + max + ": " + text);
        }
        return value;
    }

    private static int integer(String text) throws ScriptException {
        try {
            return Integer.parseInt(text);
        } catch (NumberFormatException e) {
            throw new ScriptException("not an integer: " + text);
        }
    }
}
