package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;

import java.awt.BorderLayout;
import java.awt.Dimension;
import java.awt.Toolkit;
import java.awt.datatransfer.StringSelection;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.io.IOException;
import java.nio.file.Path;

import javax.swing.JButton;
import javax.swing.JDialog;
import javax.swing.JEditorPane;
import javax.swing.JOptionPane;
import javax.swing.JScrollPane;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/**
 * The phone's services as a person at the desktop meets them: the store and the
 * ads are dialogs over the game's window, a web view is a window showing the
 * packaged page, the browser is the desktop's, vibration shakes the window.
 * Dialogs run on the event thread; their answers reach the game through the
 * recorder, between two frames.
 */
final class DesktopServices implements HostServices {
    /** A phone's interstitial takes a moment to load. */
    private static final int AD_LOAD_MILLIS = 1500;
    private static final int MOJISE_CHECK_MILLIS = 500;
    /** The code the store reports when the player cancels. */
    static final int PURCHASE_CANCELLED = 799;

    private final AnvilcrestActivity mActivity;
    private final DesktopStore mStore;
    private final PackagedPages mPages;
    private final GameWindow mWindow;
    private final SessionRecorder mRecorder;
    private final boolean mKorean;
    private final java.util.concurrent.atomic.AtomicBoolean mAskingToQuit =
            new java.util.concurrent.atomic.AtomicBoolean();
    private JDialog mWebView; // event thread

    DesktopServices(AnvilcrestActivity activity, DesktopStore store, PackagedPages pages, GameWindow window,
            SessionRecorder recorder) {
        mActivity = activity;
        mRecorder = recorder;
        mStore = store;
        mPages = pages;
        mWindow = window;
        mKorean = activity.languageCode() == EngineActivity.LANGUAGE_KOREAN;
    }

    @Override
    public void vibrate(int milliseconds) {
        mWindow.shake();
    }

    @Override
    public void purchase(int price) {
        SwingUtilities.invokeLater(() -> {
            int answer = choose(HostText.STORE_TITLE, text(HostText.STORE_QUESTION, price),
                    JOptionPane.QUESTION_MESSAGE, HostText.BUY, HostText.CANCEL);
            if (answer == 0) {
                // The receipt goes into the recording: a replay hands the game the same order.
                StandInStore.Purchase receipt = mStore.purchase(price);
                if (receipt == null) {
                    mRecorder.post("purchase-fail " + DesktopStore.BILLING_UNAVAILABLE, 0,
                            () -> DesktopStore.failUnimitated(price));
                    return;
                }
                String signature = receipt.signature().isEmpty() ? Scenario.NO_SIGNATURE : receipt.signature();
                String line = "purchase-ok " + signature + " " + receipt.data();
                mRecorder.post(Scenario.fitsOneLine(line) ? line : "purchase-ok", 0,
                        () -> DesktopStore.deliver(price, receipt.data(), receipt.signature()));
            } else {
                mRecorder.post("purchase-fail " + PURCHASE_CANCELLED, 0,
                        () -> DesktopStore.fail(price, PURCHASE_CANCELLED));
            }
        });
    }

    @Override
    public void loadInterstitial() {
        later(AD_LOAD_MILLIS, () -> {
            AnvilcrestActivity.log("ads: interstitial loaded");
            mRecorder.post("ads-loaded", 0, AnvilcrestActivity::onAdsLoaded);
        });
    }

    @Override
    public void showInterstitial() {
        SwingUtilities.invokeLater(() -> {
            choose(HostText.AD_TITLE, text(HostText.AD_TEXT), JOptionPane.INFORMATION_MESSAGE, HostText.OK);
            AnvilcrestActivity.log("ads: interstitial closed");
            mRecorder.post("ads-closed", 0, AnvilcrestActivity::onAdsClosed);
        });
    }

    @Override
    public void showRewardedVideo() {
        SwingUtilities.invokeLater(() -> {
            int answer = choose(HostText.VIDEO_TITLE, text(HostText.VIDEO_QUESTION), JOptionPane.QUESTION_MESSAGE,
                    HostText.YES, HostText.NO);
            if (answer == 0) {
                AnvilcrestActivity.log("ads: rewarded video watched");
                mRecorder.post("reward", 0, AnvilcrestActivity::onUnityAdsReward);
            } else {
                AnvilcrestActivity.log("ads: rewarded video skipped, no reward");
            }
        });
    }

    @Override
    public void checkMojise() {
        // The desktop has no app-install offers: the check ends inactive.
        later(MOJISE_CHECK_MILLIS, () -> mRecorder.post("mojise 0", 0, () -> AnvilcrestActivity.onMojiseCheckEnded(0)));
    }

    @Override
    public void showMojisePopup() {
        note(text(HostText.NO_APP_OFFERS), null);
    }

    @Override
    public void openWebView(String url) {
        Path page = mPages.resolve(url);
        SwingUtilities.invokeLater(() -> {
            closeWebViewNow();
            JEditorPane view = new JEditorPane();
            view.setEditable(false);
            try {
                if (page != null) {
                    view.setPage(page.toUri().toURL());
                } else {
                    view.setContentType("text/plain");
                    view.setText(text(HostText.PAGE_NOT_PACKAGED, url));
                }
            } catch (IOException e) {
                view.setContentType("text/plain");
                view.setText(text(HostText.PAGE_UNREADABLE, e.getMessage()));
            }
            mWebView = dialog(text(HostText.WEB_VIEW_TITLE), new JScrollPane(view), this::webViewClosed);
        });
    }

    private void webViewClosed() {
        mRecorder.post("webview-closed", 0, AnvilcrestActivity::OnWebviewClosed);
    }

    @Override
    public void closeWebView() {
        SwingUtilities.invokeLater(this::closeWebViewNow);
    }

    // Closed by the game: it already knows, so no OnWebviewClosed.
    private void closeWebViewNow() {
        if (mWebView != null) {
            JDialog view = mWebView;
            mWebView = null;
            view.dispose();
        }
    }

    // The addresses the game opens are a phone's (store pages, the community): the desktop names them.
    @Override
    public void openBrowser(String url) {
        AnvilcrestActivity.log("browser: a phone would open " + url);
        note(text(HostText.BROWSER, url), null);
    }

    @Override
    public void share(String shared) {
        SwingUtilities.invokeLater(
                () -> Toolkit.getDefaultToolkit().getSystemClipboard().setContents(new StringSelection(shared), null));
        note(text(HostText.SHARED, shared), this::webViewClosed);
    }

    @Override
    public void unavailable(PhoneService service) {
        AnvilcrestActivity.log("desktop note: no " + service.name().toLowerCase(java.util.Locale.ROOT) + " here");
        note(text(switch (service) {
            case LEADERBOARD -> HostText.LEADERBOARD;
            case ACHIEVEMENTS -> HostText.ACHIEVEMENTS;
            case OFFER_WALL -> HostText.OFFER_WALL;
        }), null);
    }

    @Override
    public void showTextInput(String title, String initial, int maxLength) {
        SwingUtilities.invokeLater(() -> {
            Object typed = JOptionPane.showInputDialog(mWindow.frame(), title, "Anvilcrest",
                    JOptionPane.PLAIN_MESSAGE, null, null, initial);
            String text = typed == null ? initial : typed.toString();
            if (maxLength > 0 && text.codePointCount(0, text.length()) > maxLength) {
                text = text.substring(0, text.offsetByCodePoints(0, maxLength));
            }
            // A scenario line keeps no spaces at its ends, so a recorded answer has none either.
            String answer = text.strip();
            mRecorder.post("type " + answer, 1, () -> mActivity.textInputResult(answer));
        });
    }

    /**
     * Terminate is the game's own end (after a failed login): the window closes.
     * The back key's exit asks first; No, or Escape again, returns to the game.
     */
    @Override
    public void exit(String how) {
        if (how.equals("Terminate")) {
            mWindow.close();
            return;
        }
        if (!mAskingToQuit.compareAndSet(false, true)) {
            return; // the question is on screen already
        }
        SwingUtilities.invokeLater(() -> {
            String question = text(HostText.QUIT_QUESTION);
            AnvilcrestActivity.log("exit: asking the player (" + how + "): " + question);
            int answer = choose(HostText.QUIT_TITLE, question, JOptionPane.QUESTION_MESSAGE, HostText.YES, HostText.NO);
            mAskingToQuit.set(false);
            if (answer == 0) {
                AnvilcrestActivity.log("exit: the player quits");
                mWindow.close();
            } else {
                AnvilcrestActivity.log("exit: the player stays");
                // Nothing reaches the game; the recording still says what happened here.
                mRecorder.post("# asked to quit, the player stayed", 0, () -> { });
            }
        });
    }

    private String text(HostText text, Object... arguments) {
        return text.in(mKorean, arguments);
    }

    /**
     * A modal question over the game with the buttons given (the first is the
     * default); the index of the button chosen, or -1 when it was closed
     * (Escape, the window's close box). Event thread.
     */
    private int choose(HostText title, String message, int kind, HostText... buttons) {
        Object[] labels = new Object[buttons.length];
        for (int i = 0; i < buttons.length; ++i) {
            labels[i] = text(buttons[i]);
        }
        int chosen = JOptionPane.showOptionDialog(mWindow.frame(), message, text(title), JOptionPane.DEFAULT_OPTION,
                kind, null, labels, labels[0]);
        mWindow.takeFocus();
        return chosen;
    }

    /** One short note over the game, whatever the button; `onClosed` (may be null) runs when it goes. */
    private void note(String message, Runnable onClosed) {
        SwingUtilities.invokeLater(() -> {
            choose(HostText.NOTE_TITLE, message, JOptionPane.INFORMATION_MESSAGE, HostText.OK);
            if (onClosed != null) {
                onClosed.run();
            }
        });
    }

    /** A non-modal dialog over the game; `onClosed` runs when the player closes it. */
    private JDialog dialog(String title, java.awt.Component content, Runnable onClosed) {
        JDialog dialog = new JDialog(mWindow.frame(), title, false);
        dialog.setDefaultCloseOperation(JDialog.DISPOSE_ON_CLOSE);
        JButton close = new JButton(text(HostText.CLOSE));
        close.addActionListener(e -> {
            dialog.dispose();
            onClosed.run();
        });
        dialog.addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosing(WindowEvent e) {
                onClosed.run();
            }
        });
        dialog.add(content, BorderLayout.CENTER);
        dialog.add(close, BorderLayout.SOUTH);
        dialog.setSize(new Dimension(640, 480));
        dialog.setLocationRelativeTo(mWindow.frame());
        dialog.setVisible(true);
        return dialog;
    }

    private static void later(int millis, Runnable task) {
        Timer timer = new Timer(millis, e -> task.run());
        timer.setRepeats(false);
        timer.start();
    }
}
