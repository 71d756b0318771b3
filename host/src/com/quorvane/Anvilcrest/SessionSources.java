package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.SecureRandom;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;

/**
 * What makes one run of the game differ from the next, fixed so that a
 * recorded session replays to the same state: the seed of the game's random
 * draws and the start of its clock (both handed to the module before it
 * starts, and written into the recording's header as `seed` and `clock`), the
 * device the game ran on (`language`, `client-target`, `google-play-id`), the
 * profile the session began with, and the game server's answers.
 */
final class SessionSources {
    static final String RANDOM_SEED_PROPERTY = "anvilcrest.randomSeed";
    static final String DEVICE_CLOCK_PROPERTY = "anvilcrest.deviceClock";

    private SessionSources() {
    }

    /** Fixes the seed and the clock of a window session; its recorder knows them. */
    static SessionRecorder fixForRecording(HostOptions options, AnvilcrestActivity activity) throws IOException {
        long seed = new SecureRandom().nextInt(Integer.MAX_VALUE);
        long clock = Instant.now().getEpochSecond();
        fix(seed, clock);
        List<String> header = new ArrayList<>(List.of(
                "# A session played in the window, from " + Instant.ofEpochSecond(clock) + ".",
                "# Replay it with: anvilcrest-host --script THIS-FILE --headless --replay-server",
                "recording",
                "seed " + seed,
                "clock " + clock,
                "language " + (activity.languageCode() == EngineActivity.LANGUAGE_KOREAN ? "ko" : "en"),
                "client-target " + options.clientTarget));
        if (options.googlePlayId != null) {
            header.add("google-play-id " + options.googlePlayId);
        }
        return new SessionRecorder(header, SessionRecorder.profileFiles(options.profile), options.shots,
                () -> DesktopHost.onEngineThread(activity, activity::dumpScene));
    }

    /**
     * The device a recording ran on becomes this run's: its language, client
     * target and Google Play id (none when it has no such line). An option
     * that says otherwise is refused: the replay would go another way.
     */
    static void takeDevice(List<ScenarioStep> steps, HostOptions options) throws HostOptions.UsageException {
        if (!isRecording(steps)) {
            return;
        }
        String language = recorded(steps, "language");
        String target = recorded(steps, "client-target");
        String id = recorded(steps, "google-play-id");
        agree(options, "--language", options.language, language);
        agree(options, "--client-target", Integer.toString(options.clientTarget), target);
        agree(options, "--google-play-id", options.googlePlayId, id);
        if (language != null) {
            options.language = language;
        }
        options.clientTarget = target != null ? Integer.parseInt(target) : 0;
        options.googlePlayId = id;
    }

    /** True when `steps` are a recorded session's (its `recording` line), not a hand-written scenario's. */
    private static boolean isRecording(List<ScenarioStep> steps) {
        return steps.stream().anyMatch(step -> step.command().equals("recording"));
    }

    /** The value of the first `command` line of `steps`, or null. */
    private static String recorded(List<ScenarioStep> steps, String command) {
        for (ScenarioStep step : steps) {
            if (step.command().equals(command)) {
                return step.word() != null ? step.word() : Integer.toString(step.integer(0));
            }
        }
        return null;
    }

    private static void agree(HostOptions options, String option, String given, String recorded)
            throws HostOptions.UsageException {
        if (options.given.contains(option) && !Objects.equals(given, recorded)) {
            throw new HostOptions.UsageException(option + " " + given + ": the recording was made "
                    + (recorded != null ? "with " + option + " " + recorded : "without " + option)
                    + ", and replays only so (leave the option out)");
        }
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

    /**
     * A replay's profile: the recorded one (recording.profile/) copied into
     * `profile`, which must hold no files yet so that nothing of a player's is
     * overwritten. The recorder always writes it, empty or not: a recorded
     * session without it would replay as a new player's.
     */
    static void seedProfile(Path recording, List<ScenarioStep> steps, Path profile)
            throws IOException, HostOptions.UsageException, Scenario.ScriptException {
        Path recorded = recording.resolveSibling(recording.getFileName() + ".profile");
        if (!Files.isDirectory(recorded)) {
            if (isRecording(steps)) {
                throw new Scenario.ScriptException(recorded + ": missing (the profile the recorded session began with)");
            }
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
