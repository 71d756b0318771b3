package com.quorvane.Anvilcrest;

import java.nio.file.Path;

/** What a scenario does with the window itself, as a person at the screen would. */
interface WindowClicker {
    /** A real mouse click at a frame pixel (origin top-left), through the window system. */
    void click(double frameX, double frameY) throws Exception;

    /** What the window shows on the screen, as PNG. */
    void capture(Path png) throws Exception;
}
