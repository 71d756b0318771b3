package com.quorvane.Anvilcrest;

/** How a scenario lets the game run: fixed steps headless, the window's own frames otherwise. */
interface GameDriver {
    /** Returns once `count` more frames have run. */
    void frames(int count) throws Exception;

    /** The frames run so far. */
    long framesRun();

    /** Lets `seconds` of game time pass. */
    void play(double seconds) throws Exception;

    /** Lets the game go on a little while something is awaited (about a frame). */
    void idle(LogWatch log) throws Exception;
}
