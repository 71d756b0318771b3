package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;

import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.event.InputEvent;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicReference;

import javax.imageio.ImageIO;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/**
 * The game's window: a resizable frame holding the {@link FramePanel}.
 * Minimising it pauses the game and restoring it resumes the game; closing it
 * ends the run. Played by a person, the window keeps what a replay needs: the
 * game's random seed and clock are fixed at launch, a frame is 1/60 s of game
 * time (60 of them a second, {@link FramePacer}), and the server's answers are
 * held in the engine until the {@link SessionRecorder} hands them over.
 */
final class GameWindow implements WindowClicker {
    private static final int SHAKE_PIXELS = 6;
    private static final int SHAKE_STEP_MILLIS = 25;
    private static final int SHAKE_STEPS = 8;

    private final AnvilcrestActivity mActivity;
    private final CountDownLatch mClosed = new CountDownLatch(1);
    private final SessionRecorder mRecorder;
    private JFrame mFrame; // event thread
    private FramePanel mPanel;

    private final HostOptions mOptions;
    private final java.util.concurrent.atomic.AtomicInteger mShots = new java.util.concurrent.atomic.AtomicInteger();

    private GameWindow(AnvilcrestActivity activity, SessionRecorder recorder, HostOptions options) {
        mActivity = activity;
        mRecorder = recorder;
        mOptions = options;
    }

    /** Opens the window, starts the game in it and plays `steps`, or until the player closes it (null). */
    static int play(AnvilcrestActivity activity, LogWatch log, List<ScenarioStep> steps, DesktopStore store,
            PackagedPages pages, HostOptions options) throws Exception {
        SessionRecorder recorder;
        if (steps == null) {
            recorder = SessionSources.fixForRecording(options, activity);
            activity.setServerAnswers(EngineActivity.ServerAnswers.HELD);
            log.listen(recorder::logLine);
            HostRooms.recordInto(recorder);
            activity.setFixedFrameTime(HeadlessDriver.FRAME_SECONDS);
        } else {
            recorder = SessionRecorder.inert(); // the scenario gives the game its input
        }
        GameWindow window = new GameWindow(activity, recorder, options);
        SwingUtilities.invokeAndWait(window::build);
        ScriptedServices scripted = steps != null ? new ScriptedServices(activity, store, pages, window::shake) : null;
        activity.useServices(
                scripted != null ? scripted : new DesktopServices(activity, store, pages, window, recorder));
        activity.start(DesktopHost.FRAME_WIDTH, DesktopHost.FRAME_HEIGHT);
        if (options.record != null) {
            recorder.recordInto(options.record);
        }
        FramePacer pacer = new FramePacer(activity, window.mPanel, recorder, options.windowFps);
        pacer.start();
        AtomicBoolean ended = new AtomicBoolean();
        Runnable end = () -> {
            if (ended.compareAndSet(false, true)) {
                try {
                    pacer.stop();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                recorder.stop(pacer.framesRun());
            }
        };
        // Ended from outside (Ctrl+C in the terminal, a kill), the recording still ends whole.
        Thread onSignal = new Thread(end, "recording end");
        Runtime.getRuntime().addShutdownHook(onSignal);
        try {
            if (scripted != null) {
                return new ScenarioRunner(activity, pacer, log, scripted, window).run(steps);
            }
            window.mClosed.await();
            return 0;
        } finally {
            end.run();
            Runtime.getRuntime().removeShutdownHook(onSignal);
            SwingUtilities.invokeLater(() -> window.mFrame.dispose());
        }
    }

    private void build() {
        mFrame = new JFrame(mOptions.title == null ? "Anvilcrest" : "Anvilcrest - " + mOptions.title);
        mPanel = new FramePanel(mActivity, mRecorder);
        // F12 whichever of the host's windows has the keyboard: a dialog over the game is in the picture too.
        java.awt.KeyboardFocusManager.getCurrentKeyboardFocusManager().addKeyEventDispatcher(e -> {
            if (e.getID() != java.awt.event.KeyEvent.KEY_PRESSED || e.getKeyCode() != java.awt.event.KeyEvent.VK_F12) {
                return false;
            }
            mRecorder.screenshot();
            screenshotKey();
            return true;
        });
        mFrame.setDefaultCloseOperation(JFrame.DO_NOTHING_ON_CLOSE);
        mFrame.add(mPanel);
        if (mOptions.windowSlot > 0) {
            placeInSlot();
        } else {
            mFrame.pack();
            // Placed by the window system where there is one. Without one (Xvfb), a window
            // centred by hand was at times shown elsewhere than Java reported, so clicks
            // missed; asking for the corner keeps the two in agreement.
            mFrame.setLocation(0, 0);
            mFrame.setLocationByPlatform(true);
        }
        mFrame.addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosing(WindowEvent e) {
                close();
            }

            @Override
            public void windowIconified(WindowEvent e) {
                AnvilcrestActivity.log("window: minimised, pausing");
                mRecorder.post("pause", 1, mActivity::onPause);
            }

            @Override
            public void windowDeiconified(WindowEvent e) {
                AnvilcrestActivity.log("window: restored, resuming");
                mRecorder.post("resume", 1, mActivity::onResume);
            }
        });
        mFrame.setVisible(true);
        mPanel.requestFocusInWindow();
        mPanel.addComponentListener(new java.awt.event.ComponentAdapter() {
            @Override
            public void componentShown(java.awt.event.ComponentEvent e) {
                logFrameArea();
            }

            @Override
            public void componentResized(java.awt.event.ComponentEvent e) {
                logFrameArea();
            }
        });
        logFrameArea();
    }

    /** F12: what the window shows, into the shots folder as window-N.png, and a mark in the recording. */
    private void screenshotKey() {
        Path next; // the next free number: the pictures of an earlier session stay
        do {
            next = mOptions.shots.resolve("window-" + mShots.incrementAndGet() + ".png").toAbsolutePath();
        } while (java.nio.file.Files.exists(next));
        Path file = next;
        new Thread(() -> {
            try {
                java.nio.file.Files.createDirectories(file.getParent());
                capture(file);
                AnvilcrestActivity.log("window: screenshot " + file);
            } catch (Exception e) {
                AnvilcrestActivity.log("window: screenshot " + file + " not written: " + e);
            }
        }, "screenshot").start();
    }

    /** The I-th of N equal columns of the screen, the frame as large as the column allows. */
    private void placeInSlot() {
        Rectangle screen = java.awt.GraphicsEnvironment.getLocalGraphicsEnvironment().getMaximumWindowBounds();
        int column = screen.width / mOptions.windowSlots;
        int width = Math.min(DesktopHost.FRAME_WIDTH, column);
        mPanel.setPreferredSize(new java.awt.Dimension(width, width * DesktopHost.FRAME_HEIGHT / DesktopHost.FRAME_WIDTH));
        mFrame.pack();
        mFrame.setLocation(screen.x + (mOptions.windowSlot - 1) * column + (column - mFrame.getWidth()) / 2, screen.y);
    }

    // Where the frame is on the screen, for a tester's tools that drive the window from outside.
    private void logFrameArea() {
        if (mPanel.isShowing()) {
            Rectangle area = mPanel.frameArea();
            Point origin = mPanel.getLocationOnScreen();
            AnvilcrestActivity.log("window: frame at " + (origin.x + area.x) + "," + (origin.y + area.y) + " size "
                    + area.width + "x" + area.height);
        }
    }

    /** The window for dialogs to sit on; event thread. */
    JFrame frame() {
        return mFrame;
    }

    /**
     * The keyboard back to the game once a dialog over it has closed (without a
     * window manager nobody else gives it back); event thread.
     */
    void takeFocus() {
        mFrame.toFront();
        mPanel.requestFocus();
    }

    /** Ends the run as the player closing the window does; any thread. */
    void close() {
        mClosed.countDown();
    }

    /** A short shake of the whole window: the desktop's vibration. */
    void shake() {
        SwingUtilities.invokeLater(() -> {
            Point home = mFrame.getLocation();
            int[] step = {0};
            Timer timer = new Timer(SHAKE_STEP_MILLIS, null);
            timer.addActionListener(e -> {
                if (++step[0] >= SHAKE_STEPS) {
                    mFrame.setLocation(home);
                    timer.stop();
                    return;
                }
                mFrame.setLocation(home.x + (step[0] % 2 == 0 ? SHAKE_PIXELS : -SHAKE_PIXELS), home.y);
            });
            timer.start();
        });
    }

    /** Where the frame is on the screen right now. */
    private Rectangle frameOnScreen() throws Exception {
        AtomicReference<Rectangle> result = new AtomicReference<>();
        SwingUtilities.invokeAndWait(() -> {
            Rectangle area = mPanel.frameArea();
            Point origin = mPanel.getLocationOnScreen();
            area.translate(origin.x, origin.y);
            result.set(area);
        });
        return result.get();
    }

    @Override
    public void click(double frameX, double frameY) throws Exception {
        Rectangle area = frameOnScreen();
        Robot robot = new Robot();
        robot.mouseMove(area.x + (int) Math.round(frameX * area.width / DesktopHost.FRAME_WIDTH),
                area.y + (int) Math.round(frameY * area.height / DesktopHost.FRAME_HEIGHT));
        robot.mousePress(InputEvent.BUTTON1_DOWN_MASK);
        robot.mouseRelease(InputEvent.BUTTON1_DOWN_MASK);
        robot.waitForIdle();
    }

    @Override
    public void capture(Path png) throws Exception {
        Rectangle area = frameOnScreen();
        if (!ImageIO.write(new Robot().createScreenCapture(area), "png", png.toFile())) {
            throw new ScenarioRunner.StepFailed("no PNG writer for " + png);
        }
    }
}
