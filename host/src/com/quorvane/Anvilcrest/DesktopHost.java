package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;

import java.awt.GraphicsEnvironment;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The desktop host's run: reads the command line, hands the paths and settings
 * to the module, starts the engine, and then either plays a scenario or lets a
 * person play in the window.
 */
final class DesktopHost {
    /** The frame is the game's design size, so a design point is a frame pixel (flipped). */
    static final int FRAME_WIDTH = 1280;
    static final int FRAME_HEIGHT = 720;

    /** Exit status of a bad command line or scenario file. */
    static final int USAGE = 2;

    private static final long ENGINE_CALL_TIMEOUT_SECONDS = 30;
    /** {@link HostOptions#timeScale}, for every wall-clock bound of the run. */
    private static int sTimeScale = 1;

    /** The AWT library that talks to an X display. */
    private static final String WINDOW_TOOLKIT = "libawt_xawt.so";

    private DesktopHost() {
    }

    static void main(String[] args) {
        int status = run(args);
        System.out.flush();
        System.err.flush();
        // The module's own threads (network, audio) are still running; the
        // process ends as a phone ends an app, without tearing them down.
        Runtime.getRuntime().halt(status);
    }

    static int run(String[] args) {
        HostOptions options;
        List<ScenarioStep> steps = null;
        DesktopStore store;
        SessionReplay replay = null;
        try {
            options = HostOptions.parse(args);
            if (options.help) {
                System.out.println(HostOptions.USAGE);
                return 0;
            }
            if (options.script != null) {
                steps = Scenario.read(options.script, options.shots, options.scriptValues);
                SessionSources.takeDevice(steps, options);
            }
            // A replay has no game server: its store sends no notices.
            store = DesktopStore.open(options.store, options.clientTarget,
                    options.replayServer ? null : gameServer(options));
            if (options.replayServer) {
                replay = SessionReplay.of(options.script, steps);
            }
            Files.createDirectories(options.profile);
            if (replay != null) {
                SessionSources.seedProfile(options.script, steps, options.profile);
            }
        } catch (HostOptions.UsageException e) {
            System.err.println("anvilcrest-host: " + e.getMessage() + "\n" + HostOptions.USAGE);
            return USAGE;
        } catch (Scenario.ScriptException | IOException e) {
            System.err.println("anvilcrest-host: " + e.getMessage());
            return USAGE;
        }
        String display = System.getenv("DISPLAY");
        boolean wantsWindow = !options.headless && display != null && !display.isBlank();
        String whyNoWindow = wantsWindow ? missingWindowSupport(display) : null;
        if (whyNoWindow != null) {
            System.err.println("anvilcrest-host: no window: " + whyNoWindow
                    + (steps == null ? "; nothing to play" : "; playing the script headless"));
            if (steps == null) {
                return USAGE;
            }
        }
        boolean window = wantsWindow && whyNoWindow == null;
        if (options.record != null && !window) {
            System.err.println("anvilcrest-host: --record needs the window; there is none\n" + HostOptions.USAGE);
            return USAGE;
        }
        if (!window && steps == null) {
            System.err.println("anvilcrest-host: no window (no display, or --headless) and no --script: "
                    + "nothing to play\n" + HostOptions.USAGE);
            return USAGE;
        }
        sTimeScale = options.timeScale;
        handOver(options);
        if (replay != null) {
            HostRooms.replay(replay); // no room service: the recording answers
        } else {
            // The rooms are the game server's own: at the address the game talks to.
            try {
                DesktopRooms.configure(gameServer(options), options.roomPlayers, options.invitees);
            } catch (IOException e) {
                System.err.println("anvilcrest-host: " + e.getMessage());
                return USAGE;
            }
        }
        if (steps != null) {
            SessionSources.fixFromScript(steps);
        }

        LogWatch log = new LogWatch();
        AnvilcrestActivity activity = new AnvilcrestActivity(languageCode(options.language), log);
        if (replay != null) {
            activity.setServerAnswers(EngineActivity.ServerAnswers.SCRIPTED); // no server: the recording answers
        }
        PackagedPages pages = new PackagedPages(List.of(options.assets.toAbsolutePath(), options.data));
        try {
            return window ? GameWindow.play(activity, log, steps, store, pages, options)
                          : playHeadless(activity, log, steps, store, pages, replay);
        } catch (Throwable e) {
            System.err.println("anvilcrest-host: " + e);
            return ScenarioRunner.FAILED;
        } finally {
            shutDown(activity);
        }
    }

    private static int playHeadless(AnvilcrestActivity activity, LogWatch log, List<ScenarioStep> steps,
            DesktopStore store, PackagedPages pages, SessionReplay replay) throws Exception {
        ScriptedServices services = new ScriptedServices(activity, store, pages, () -> { });
        activity.useServices(services);
        GameDriver driver = new HeadlessDriver(activity, replay != null);
        activity.start(FRAME_WIDTH, FRAME_HEIGHT);
        ScenarioRunner runner = new ScenarioRunner(activity, driver, log, services, null);
        runner.replay(replay);
        return runner.run(steps);
    }

    /**
     * Why this Java runtime cannot open a window on `display`, or null when it can.
     * Debian's headless JDK lacks the X11 toolkit library, and then reports itself
     * headless whatever the display.
     */
    private static String missingWindowSupport(String display) {
        String libraries = System.getProperty("sun.boot.library.path", "");
        boolean toolkit = Arrays.stream(libraries.split(File.pathSeparator))
                .anyMatch(folder -> !folder.isEmpty() && Files.exists(Path.of(folder, WINDOW_TOOLKIT)));
        if (!toolkit) {
            return "DISPLAY is " + display + " but this Java runtime has no window toolkit (no " + WINDOW_TOOLKIT
                    + " in " + libraries + "; the full JDK has it, e.g. openjdk-17-jdk)";
        }
        if (GraphicsEnvironment.isHeadless()) {
            return "DISPLAY is " + display + " but java.awt.headless is true";
        }
        return null;
    }

    private static final Pattern GAME_SERVER =
            Pattern.compile("\"game_server\"\\s*:\\s*\"([^\"]*)\"");

    /** The game server of this run, where the store sends its notices: --server, or the settings file's. */
    private static String gameServer(HostOptions options) throws IOException {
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

    /** The system properties the module and the host methods read (see AppEntry.cpp). */
    private static void handOver(HostOptions options) {
        String profile = options.profile.toAbsolutePath().toString();
        System.setProperty(AnvilcrestActivity.PROFILE_PROPERTY, profile);
        System.setProperty(AnvilcrestActivity.CLIENT_TARGET_PROPERTY, Integer.toString(options.clientTarget));
        if (options.googlePlayId != null) {
            System.setProperty(AnvilcrestActivity.GOOGLE_PLAY_ID_PROPERTY, options.googlePlayId);
        }
        System.setProperty("anvilcrest.writablePath", profile);
        Path assets = options.assets.toAbsolutePath();
        if (!Files.isDirectory(assets)) {
            AnvilcrestActivity.log("no generated assets at " + assets + " (build the anvilcrest_assets target)");
        }
        System.setProperty("anvilcrest.searchPath", assets + ":" + options.data);
        // What this run changes of the game's settings, read over its settings file (see AppEntry.cpp).
        List<String> settings = new java.util.ArrayList<>();
        if (options.server != null) {
            settings.add("\"game_server\":\"" + options.server + "\"");
        }
        if (options.roomWaitSeconds > 0) {
            settings.add("\"room_wait_seconds\":" + options.roomWaitSeconds);
        }
        if (!settings.isEmpty()) {
            System.setProperty("anvilcrest.settings", "{" + String.join(",", settings) + "}");
        }
        if (options.library != null) {
            System.setProperty(EngineActivity.LIBRARY_PATH_PROPERTY, options.library.toString());
        }
    }

    private static int languageCode(String language) {
        return language.equals("ko") ? EngineActivity.LANGUAGE_KOREAN : EngineActivity.LANGUAGE_ENGLISH;
    }

    /** A wall-clock bound of `seconds` on a desktop, in nanoseconds on this machine. */
    static long boundNanos(double seconds) {
        return (long) (seconds * sTimeScale * 1e9);
    }

    /** Runs `call` on the engine thread and waits for its result (bounded). */
    static <T> T onEngineThread(EngineActivity activity, Callable<T> call) throws Exception {
        CompletableFuture<T> result = new CompletableFuture<>();
        activity.runOnEngineThread(() -> {
            try {
                result.complete(call.call());
            } catch (Throwable e) {
                result.completeExceptionally(e);
            }
        });
        try {
            return result.get(ENGINE_CALL_TIMEOUT_SECONDS * sTimeScale, TimeUnit.SECONDS);
        } catch (ExecutionException e) {
            throw e.getCause() instanceof Exception cause ? cause : e;
        }
    }

    private static void shutDown(AnvilcrestActivity activity) {
        if (EngineActivity.getActivity() != activity) {
            return; // the engine never started
        }
        EngineActivity.forwardEngineLog(false);
        try {
            activity.stop();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
