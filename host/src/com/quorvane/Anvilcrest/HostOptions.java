package com.quorvane.Anvilcrest;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.regex.Pattern;

/** The desktop host's command line. A bad option is a {@link UsageException} naming it. */
final class HostOptions {
    static final String TIME_SCALE_VARIABLE = "ANVIL_TIME_SCALE";
    static final int MAX_TIME_SCALE = 100;

    static final String USAGE = String.join("\n",
            "usage: anvilcrest-host [options]",
            "  --server HOST:PORT   the game server (default: the settings file's)",
            "  --profile DIR        the player's writable folder (default: ./profile)",
            "  --client-target N    the store build the host reports (default 0)",
            "  --language ko|en     the device language (default: the locale's, from LC_ALL, LC_MESSAGES",
            "                       or LANG, else Java's)",
            "  --google-play-id ID  play signed in to Google Play as ID (default: not signed in)",
            "  --script FILE        play a scenario, then exit with its status",
            "  --let NAME=VALUE     the scenario's ${NAME} reads VALUE (repeatable)",
            "  --shots DIR          where the scenario's screenshots and dumps go (default: .)",
            "  --record FILE        record the window session into FILE (F9 starts and stops one too)",
            "  --replay-server      answer the game with the replies and room calls recorded with the --script",
            "                       (no server or room service involved); the recording's device settings apply",
            "  --headless           no window, fixed 1/60 s frames (also without a display)",
            "  --title TEXT         the window's title says whose game it is: \"Anvilcrest - TEXT\"",
            "  --window-slot I/N    the window takes the I-th of N equal columns of the screen",
            "  --window-fps N       the window draws at most N frames a second, 5 to 60 (default 60); the game",
            "                       still runs 60 steps of 1/60 s a second on the real clock",
            "  --assets DIR         generated assets, searched first (default: build/assets)",
            "  --data DIR           game data, searched next (default: data)",
            "  --library PATH       the game module (default: libanvilcrest.so on java.library.path)",
            "  --store DIR          the desktop store's keys and certificates (default: build/host/store)",
            "  --room-players N     players of a quick game or a new room, 2 to 4 (default 2); the rooms",
            "                       are the game server's (its /rooms endpoint)",
            "  --invite NAME,...    the kingdoms a new friends' room invites (at most N - 1)",
            "  --room-wait SECONDS  the game gives up looking for players after this (default: the",
            "                       settings file's room_wait_seconds)",
            "  --help               this text",
            "On a machine N times slower than a desktop (an emulator), ANVIL_TIME_SCALE=N (1 to 100) in the",
            "environment lets the scenario's waits and the host's calls into the game take N times longer.");

    private static final Pattern SERVER = Pattern.compile("[A-Za-z0-9.-]+:[0-9]{1,5}");
    private static final Pattern WINDOW_SLOT = Pattern.compile("([0-9]{1,2})/([0-9]{1,2})");

    /** Thrown for a bad command line; the message names the option. */
    static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }

    String server;
    Path profile = Paths.get("profile");
    int clientTarget;
    String language; // "ko" or "en"; the locale's unless given
    String googlePlayId; // null: not signed in
    Path script;
    final java.util.Map<String, String> scriptValues = new java.util.HashMap<>();
    Path record;
    boolean replayServer;
    Path shots = Paths.get("");
    boolean headless;
    String title; // null: the game's name alone
    int windowSlot; // 1 to windowSlots; 0: where the window system puts it
    int windowSlots;
    int windowFps = FramePacer.FRAMES_PER_SECOND;
    /** The options the command line gave, by name. */
    final java.util.Set<String> given = new java.util.HashSet<>();
    Path assets = Paths.get("build", "assets");
    Path data = Paths.get("data");
    Path store = Paths.get("build", "host", "store");
    Path library;
    int roomPlayers = DesktopRooms.MIN_PLAYERS;
    int roomWaitSeconds; // 0: the settings file's
    final java.util.List<String> invitees = new java.util.ArrayList<>();
    boolean help;
    /** How many times slower than a desktop the machine runs the game: every wall-clock bound is stretched. */
    int timeScale = 1;

    static HostOptions parse(String[] args) throws UsageException {
        HostOptions options = new HostOptions();
        for (int i = 0; i < args.length; ++i) {
            String option = args[i];
            options.given.add(option);
            switch (option) {
                case "--headless" -> options.headless = true;
                case "--window-fps" -> options.windowFps = bounded(value(args, ++i, option), option,
                        FramePacer.MIN_WINDOW_FPS, FramePacer.FRAMES_PER_SECOND);
                case "--help", "-h" -> options.help = true;
                case "--server" -> options.server = server(value(args, ++i, option));
                case "--profile" -> options.profile = Paths.get(value(args, ++i, option));
                case "--client-target" -> options.clientTarget = integer(value(args, ++i, option), option);
                case "--language" -> options.language = language(value(args, ++i, option));
                case "--google-play-id" -> options.googlePlayId = value(args, ++i, option);
                case "--script" -> options.script = existingFile(value(args, ++i, option), option);
                case "--let" -> {
                    String let = value(args, ++i, option);
                    int equals = let.indexOf('=');
                    if (equals <= 0) {
                        throw new UsageException("--let: not NAME=VALUE: " + let);
                    }
                    options.scriptValues.put(let.substring(0, equals), let.substring(equals + 1));
                }
                case "--shots" -> options.shots = Paths.get(value(args, ++i, option));
                case "--record" -> options.record = Paths.get(value(args, ++i, option)).toAbsolutePath();
                case "--replay-server" -> options.replayServer = true;
                case "--title" -> options.title = value(args, ++i, option);
                case "--window-slot" -> options.windowSlot(value(args, ++i, option));
                case "--assets" -> options.assets = Paths.get(value(args, ++i, option));
                case "--data" -> options.data = existingFolder(value(args, ++i, option), option);
                case "--library" -> options.library = existingFile(value(args, ++i, option), option);
                case "--store" -> options.store = existingFolder(value(args, ++i, option), option);
                case "--room-players" -> options.roomPlayers = bounded(value(args, ++i, option), option,
                        DesktopRooms.MIN_PLAYERS, DesktopRooms.MAX_PLAYERS);
                case "--room-wait" -> options.roomWaitSeconds = bounded(value(args, ++i, option), option, 1, 86400);
                case "--invite" -> {
                    for (String name : value(args, ++i, option).split(",")) {
                        if (!name.isBlank()) {
                            options.invitees.add(name.strip());
                        }
                    }
                }
                default -> throw new UsageException("unknown option " + option);
            }
        }
        if (options.language == null) {
            options.language = localeLanguage(System::getenv);
        }
        String timeScale = System.getenv(TIME_SCALE_VARIABLE);
        if (timeScale != null && !timeScale.isEmpty()) {
            options.timeScale = bounded(timeScale, TIME_SCALE_VARIABLE, 1, MAX_TIME_SCALE);
        }
        if (options.invitees.size() >= options.roomPlayers) {
            throw new UsageException("--invite: a room of " + options.roomPlayers + " players invites at most "
                    + (options.roomPlayers - 1) + " friends (--room-players)");
        }
        if (options.record != null && (options.script != null || options.headless)) {
            throw new UsageException(
                    "--record records a person playing in the window: not with --script or --headless");
        }
        if (options.replayServer && (options.script == null || !options.headless || options.server != null)) {
            throw new UsageException("--replay-server replays the --script's recorded replies: it needs --script "
                    + "and --headless, and takes the place of --server");
        }
        return options;
    }

    private void windowSlot(String text) throws UsageException {
        java.util.regex.Matcher slot = WINDOW_SLOT.matcher(text);
        if (!slot.matches()) {
            throw new UsageException("--window-slot: not I/N: " + text);
        }
        windowSlot = Integer.parseInt(slot.group(1));
        windowSlots = Integer.parseInt(slot.group(2));
        if (windowSlot < 1 || windowSlot > windowSlots) {
            throw new UsageException("--window-slot: I is 1 to N, not " + text);
        }
    }

    /**
     * The language the locale names (LC_ALL, else LC_MESSAGES, else LANG, as
     * the C library reads them): Java falls back to English when that locale
     * is not installed, which a player who asked for Korean does not expect.
     */
    static String localeLanguage(java.util.function.UnaryOperator<String> environment) {
        for (String variable : new String[] {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            String value = environment.apply(variable);
            if (value != null && !value.isEmpty()) {
                return value.startsWith("ko") ? "ko" : "en";
            }
        }
        return "ko".equals(java.util.Locale.getDefault().getLanguage()) ? "ko" : "en";
    }

    private static String value(String[] args, int index, String option) throws UsageException {
        if (index >= args.length || args[index].startsWith("--")) {
            throw new UsageException(option + " needs a value");
        }
        return args[index];
    }

    private static String server(String text) throws UsageException {
        if (!SERVER.matcher(text).matches() || Integer.parseInt(text.substring(text.lastIndexOf(':') + 1)) > 65535) {
            throw new UsageException("--server: not HOST:PORT: " + text);
        }
        return text;
    }

    private static int integer(String text, String option) throws UsageException {
        try {
            return Integer.parseInt(text);
        } catch (NumberFormatException e) {
            throw new UsageException(option + ": not an integer: " + text);
        }
    }

    private static int bounded(String text, String option, int min, int max) throws UsageException {
        int value = integer(text, option);
        if (value < min || value > max) {
            throw new UsageException(option + ": " + min + " to " + max + ", not " + text);
        }
        return value;
    }

    private static String language(String text) throws UsageException {
        if (!text.equals("ko") && !text.equals("en")) {
            throw new UsageException("--language: ko or en, not " + text);
        }
        return text;
    }

    private static Path existingFile(String text, String option) throws UsageException {
        Path path = Paths.get(text);
        if (!Files.isRegularFile(path)) {
            throw new UsageException(option + ": no such file: " + text);
        }
        return path.toAbsolutePath();
    }

    private static Path existingFolder(String text, String option) throws UsageException {
        Path path = Paths.get(text);
        if (!Files.isDirectory(path)) {
            throw new UsageException(option + ": no such folder: " + text);
        }
        return path.toAbsolutePath();
    }
}
