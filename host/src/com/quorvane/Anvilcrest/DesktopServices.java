package com.quorvane.Anvilcrest;

import java.awt.BorderLayout;
import java.awt.Desktop;
import java.awt.Dimension;
import java.awt.Toolkit;
import java.awt.datatransfer.StringSelection;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.io.IOException;
import java.net.URI;
import java.nio.file.Path;

import javax.swing.JButton;
import javax.swing.JDialog;
import javax.swing.JEditorPane;
import javax.swing.JLabel;
import javax.swing.JOptionPane;
import javax.swing.JScrollPane;
import javax.swing.SwingConstants;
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
    private final StoreReceipts mStore;
    private final PackagedPages mPages;
    private final GameWindow mWindow;
    private final SessionRecorder mRecorder;
    private JDialog mWebView; // event thread

    DesktopServices(AnvilcrestActivity activity, StoreReceipts store, PackagedPages pages, GameWindow window,
            SessionRecorder recorder) {
        mActivity = activity;
        mRecorder = recorder;
        mStore = store;
        mPages = pages;
        mWindow = window;
    }

    @Override
    public void vibrate(int milliseconds) {
        mWindow.shake();
    }

    @Override
    public void purchase(int price) {
        SwingUtilities.invokeLater(() -> {
            int answer = JOptionPane.showConfirmDialog(mWindow.frame(),
                    "Buy this coin pack for \u20a9" + price + "?\n(desktop store: no money changes hands)",
                    "Store", JOptionPane.OK_CANCEL_OPTION, JOptionPane.QUESTION_MESSAGE);
            if (answer == JOptionPane.OK_OPTION) {
                mRecorder.post("purchase-ok", 0, () -> mStore.complete(price));
            } else {
                mRecorder.post("purchase-fail " + PURCHASE_CANCELLED, 0,
                        () -> StoreReceipts.fail(price, PURCHASE_CANCELLED));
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
            JOptionPane.showMessageDialog(mWindow.frame(), "An advertisement would play here.", "Advertisement",
                    JOptionPane.INFORMATION_MESSAGE);
            AnvilcrestActivity.log("ads: interstitial closed");
            mRecorder.post("ads-closed", 0, AnvilcrestActivity::onAdsClosed);
        });
    }

    @Override
    public void showRewardedVideo() {
        SwingUtilities.invokeLater(() -> {
            int answer = JOptionPane.showConfirmDialog(mWindow.frame(),
                    "A rewarded video would play here.\nWatch it to the end?", "Rewarded video",
                    JOptionPane.YES_NO_OPTION);
            if (answer == JOptionPane.YES_OPTION) {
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
        SwingUtilities.invokeLater(() -> JOptionPane.showMessageDialog(mWindow.frame(),
                "No app-install offers on the desktop.", "Event", JOptionPane.INFORMATION_MESSAGE));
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
                    view.setText("This page is not packaged with the desktop host:\n" + url);
                }
            } catch (IOException e) {
                view.setContentType("text/plain");
                view.setText("The page could not be read: " + e.getMessage());
            }
            mWebView = dialog("Web view", new JScrollPane(view), this::webViewClosed);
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

    @Override
    public void openBrowser(String url) {
        new Thread(() -> {
            try {
                if (Desktop.isDesktopSupported() && Desktop.getDesktop().isSupported(Desktop.Action.BROWSE)) {
                    Desktop.getDesktop().browse(new URI(url));
                    AnvilcrestActivity.log("browser: opened " + url);
                    return;
                }
                AnvilcrestActivity.log("browser: this desktop has none; not opened: " + url);
            } catch (Exception e) {
                AnvilcrestActivity.log("browser: could not open " + url + ": " + e.getMessage());
            }
        }, "browser").start();
    }

    @Override
    public void share(String text) {
        SwingUtilities.invokeLater(() -> {
            Toolkit.getDefaultToolkit().getSystemClipboard().setContents(new StringSelection(text), null);
            JLabel label = new JLabel("<html>Copied to the clipboard for sharing:<br><br>"
                    + text.replace("&", "&amp;").replace("<", "&lt;").replace("\n", "<br>") + "</html>",
                    SwingConstants.CENTER);
            mWebView = dialog("Share", label, this::webViewClosed);
        });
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

    @Override
    public void exit(String how) {
        mWindow.close();
    }

    /** A non-modal dialog over the game; `onClosed` runs when the player closes it. */
    private JDialog dialog(String title, java.awt.Component content, Runnable onClosed) {
        JDialog dialog = new JDialog(mWindow.frame(), title, false);
        dialog.setDefaultCloseOperation(JDialog.DISPOSE_ON_CLOSE);
        JButton close = new JButton("Close");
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
