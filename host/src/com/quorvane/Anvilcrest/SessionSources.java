package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.SecureRandom;
import java.time.Instant;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What makes one run of the game differ from the next, fixed so that a
 * recorded session replays to the same state: the seed of the game's random
 * draws and the start of its clock (both handed to the module before it
 * starts, and written into the recording's header as `seed` and `clock`), the
 * profile the session began with, and the game server's replies.
 */
final class SessionSources {
    static final String RANDOM_SEED_PROPERTY = "anvilcrest.randomSeed";
    static final String DEVICE_CLOCK_PROPERTY = "anvilcrest.deviceClock";
    private static final Pattern GAME_SERVER = Pattern.compile("\"game_server\"\\s*:\\s*\"([^\"]*)\"");

    private SessionSources() {
    }

    /** Fixes the seed and the clock of a window session; its recorder knows them. */
    static SessionRecorder fixForRecording(HostOptions options, AnvilcrestActivity activity) throws IOException {
        long seed = new SecureRandom().nextInt(Integer.MAX_VALUE);
        long clock = Instant.now().getEpochSecond();
        fix(seed, clock);
        List<String> header = List.of(
                "# A session played in the window, from " + Instant.ofEpochSecond(clock) + ".",
                "# Replay it with: anvilcrest-host --script THIS-FILE --headless --replay-server"
                        + (options.language != null ? " --language " + options.language : "")
                        + " --client-target " + options.clientTarget
                        + (options.googlePlayId != null ? " --google-play-id " + options.googlePlayId : ""),
                "seed " + seed,
                "clock " + clock);
        return new SessionRecorder(header, SessionRecorder.profileFiles(options.profile), options.shots,
                () -> DesktopHost.onEngineThread(activity, activity::dumpScene));
    }

    /** A replay: the seed and clock of the recording's `seed` and `clock` lines, when it has them. */
    static void fixFromScript(List<ScenarioStep> steps) {
        Long seed = null;
        Long clock = null;
        for (ScenarioStep step : steps) {
            if (step.command().equals("seed") && seed == null) {
                seed = (long) step.number(0);
            } else if (step.command().equals("clock") && clock == null) {
                clock = (long) step.number(0);
            }
        }
        if (seed != null) {
            System.setProperty(RANDOM_SEED_PROPERTY, Long.toString(seed));
        }
        if (clock != null) {
            System.setProperty(DEVICE_CLOCK_PROPERTY, Long.toString(clock));
        }
    }

    private static void fix(long seed, long clock) {
        System.setProperty(RANDOM_SEED_PROPERTY, Long.toString(seed));
        System.setProperty(DEVICE_CLOCK_PROPERTY, Long.toString(clock));
    }

    /** The game server of this run: --server, or the settings file's. */
    static String gameServer(HostOptions options) throws IOException {
        if (options.server != null) {
            return options.server;
        }
        Path settings = options.data.resolve("settings.json");
        Matcher server = GAME_SERVER.matcher(Files.readString(settings, StandardCharsets.UTF_8));
        if (!server.find()) {
            throw new IOException(settings + " names no game_server");
        }
        return server.group(1);
    }

    /** The game sends its requests to `address` (HOST:PORT) instead. */
    static void useServer(String address) {
        System.setProperty("anvilcrest.settings", "{\"game_server\":\"" + address + "\"}");
    }

    /**
     * A replay's profile: the recorded one (recording.profile/) copied into
     * `profile`, which must hold no files yet so that nothing of a player's is
     * overwritten.
     */
    static void seedProfile(Path recording, Path profile) throws IOException, HostOptions.UsageException {
        Path recorded = recording.resolveSibling(recording.getFileName() + ".profile");
        if (!Files.isDirectory(recorded)) {
            return;
        }
        Files.createDirectories(profile);
        try (var present = Files.list(profile)) {
            if (present.anyMatch(Files::isRegularFile)) {
                throw new HostOptions.UsageException("--replay-server: the profile " + profile
                        + " already holds files; a replay starts from the recorded profile in an empty one");
            }
        }
        try (var files = Files.list(recorded)) {
            for (Path file : files.filter(Files::isRegularFile).toList()) {
                Files.copy(file, profile.resolve(file.getFileName()));
            }
        }
    }
}
