package com.quorvane.Anvilcrest;

import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.Rectangle;
import java.awt.RenderingHints;
import java.awt.event.ActionEvent;
import java.awt.event.KeyEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.awt.geom.Point2D;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;

import javax.swing.AbstractAction;
import javax.swing.JComponent;
import javax.swing.KeyStroke;

/**
 * Shows the game's frames scaled to the window with the show-all rule (uniform
 * scale, centred, black bars), and turns the mouse into touches and Escape or
 * Backspace into the back key; F9 starts and stops a recording (F12, the
 * screenshot, is the window's: it works over the host's dialogs too). Input
 * goes to the game through the recorder, which hands it over between two
 * frames; touches land on whole design units, as a replay gives them.
 */
final class FramePanel extends JComponent {
    private static final long serialVersionUID = 1L;
    private static final int TOUCH_ID = 0;
    private static final String BACK_ACTION = "back";
    private static final String RECORD_ACTION = "record";

    private final transient AnvilcrestActivity mActivity;
    private final transient SessionRecorder mRecorder;
    // Two images: the pacer fills one while the other is painted.
    private final transient BufferedImage[] mImages = {frameImage(), frameImage()};
    private int mBack; // pacer thread only
    private transient volatile BufferedImage mShown;
    private boolean mTouching; // event thread only

    FramePanel(AnvilcrestActivity activity, SessionRecorder recorder) {
        mActivity = activity;
        mRecorder = recorder;
        setPreferredSize(new Dimension(DesktopHost.FRAME_WIDTH, DesktopHost.FRAME_HEIGHT));
        setFocusable(true);
        MouseAdapter mouse = new MouseAdapter() {
            @Override
            public void mousePressed(MouseEvent e) {
                Point2D.Float point = toFrame(e.getX(), e.getY(), false);
                if (point == null || mTouching) {
                    return; // a press on the bars touches nothing
                }
                mTouching = true;
                int x = Math.round(point.x);
                int y = Math.round(point.y);
                AnvilcrestActivity.log("window: touch began at " + x + "," + y);
                mRecorder.touchBegan(x, designY(y), () -> mActivity.touchesBegin(TOUCH_ID, x, y));
            }

            @Override
            public void mouseDragged(MouseEvent e) {
                if (mTouching) {
                    Point2D.Float point = toFrame(e.getX(), e.getY(), true);
                    int x = Math.round(point.x);
                    int y = Math.round(point.y);
                    mRecorder.touchMoved(x, designY(y),
                            () -> mActivity.touchesMove(new int[] {TOUCH_ID}, new float[] {x}, new float[] {y}));
                }
            }

            @Override
            public void mouseReleased(MouseEvent e) {
                if (mTouching) {
                    mTouching = false;
                    Point2D.Float point = toFrame(e.getX(), e.getY(), true);
                    int x = Math.round(point.x);
                    int y = Math.round(point.y);
                    AnvilcrestActivity.log("window: touch ended at " + x + "," + y);
                    mRecorder.touchEnded(x, designY(y), () -> mActivity.touchesEnd(TOUCH_ID, x, y));
                }
            }
        };
        addMouseListener(mouse);
        addMouseMotionListener(mouse);
        getInputMap(WHEN_IN_FOCUSED_WINDOW).put(KeyStroke.getKeyStroke(KeyEvent.VK_ESCAPE, 0), BACK_ACTION);
        getInputMap(WHEN_IN_FOCUSED_WINDOW).put(KeyStroke.getKeyStroke(KeyEvent.VK_BACK_SPACE, 0), BACK_ACTION);
        getActionMap().put(BACK_ACTION, new AbstractAction() {
            private static final long serialVersionUID = 1L;

            @Override
            public void actionPerformed(ActionEvent e) {
                AnvilcrestActivity.log("window: back key");
                mRecorder.post("back", 1, mActivity::keyBack);
            }
        });
        bindKey(KeyEvent.VK_F9, RECORD_ACTION, mRecorder::toggle);
    }

    private void bindKey(int key, String name, Runnable action) {
        getInputMap(WHEN_IN_FOCUSED_WINDOW).put(KeyStroke.getKeyStroke(key, 0), name);
        getActionMap().put(name, new AbstractAction() {
            private static final long serialVersionUID = 1L;

            @Override
            public void actionPerformed(ActionEvent e) {
                action.run();
            }
        });
    }

    /** A frame row (origin top-left) in design units (origin bottom-left); the frame is the design size. */
    private static int designY(int frameY) {
        return DesktopHost.FRAME_HEIGHT - frameY;
    }

    private static BufferedImage frameImage() {
        return new BufferedImage(DesktopHost.FRAME_WIDTH, DesktopHost.FRAME_HEIGHT, BufferedImage.TYPE_INT_RGB);
    }

    /** The pixels the next frame is copied into (0xAARRGGBB, rows top-down); pacer thread. */
    int[] backBuffer() {
        return ((DataBufferInt) mImages[mBack].getRaster().getDataBuffer()).getData();
    }

    /** Shows the back buffer; pacer thread. */
    void present() {
        mShown = mImages[mBack];
        mBack ^= 1;
        repaint();
    }

    /** Where the frame is drawn inside the panel. */
    Rectangle frameArea() {
        double scale = Math.min(getWidth() / (double) DesktopHost.FRAME_WIDTH,
                getHeight() / (double) DesktopHost.FRAME_HEIGHT);
        int width = (int) Math.round(DesktopHost.FRAME_WIDTH * scale);
        int height = (int) Math.round(DesktopHost.FRAME_HEIGHT * scale);
        return new Rectangle((getWidth() - width) / 2, (getHeight() - height) / 2, width, height);
    }

    /** A panel point in frame pixels; null outside the frame unless `clamp`, which pulls it inside. */
    private Point2D.Float toFrame(int x, int y, boolean clamp) {
        Rectangle area = frameArea();
        if (area.width <= 0 || area.height <= 0 || (!clamp && !area.contains(x, y))) {
            return null;
        }
        float fx = (x - area.x) * (float) DesktopHost.FRAME_WIDTH / area.width;
        float fy = (y - area.y) * (float) DesktopHost.FRAME_HEIGHT / area.height;
        return new Point2D.Float(Math.max(0, Math.min(DesktopHost.FRAME_WIDTH - 1, fx)),
                Math.max(0, Math.min(DesktopHost.FRAME_HEIGHT - 1, fy)));
    }

    @Override
    protected void paintComponent(Graphics graphics) {
        Graphics2D g = (Graphics2D) graphics;
        g.setColor(Color.BLACK);
        g.fillRect(0, 0, getWidth(), getHeight());
        BufferedImage shown = mShown;
        if (shown != null) {
            Rectangle area = frameArea();
            g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
            g.drawImage(shown, area.x, area.y, area.width, area.height, null);
        }
    }
}
