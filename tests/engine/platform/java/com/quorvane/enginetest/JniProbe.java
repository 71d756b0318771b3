package com.quorvane.enginetest;

/** Static methods the JNI tests call from native code. */
public final class JniProbe {
    private static String sRemembered = "";

    private JniProbe() {
    }

    /** Reports what Java received: the text, its UTF-16 length and code points. */
    public static String describe(String text, int level) {
        return text + "|" + text.length() + "|" + text.codePointCount(0, text.length()) + "|강화 +" + level;
    }

    public static int add(int a, int b) {
        return a + b;
    }

    public static boolean longerThan(String text, int length) {
        return text.length() > length;
    }

    public static void saveScore(int board, long score) {
        sRemembered = board + ":" + score;
    }

    public static String remembered() {
        return sRemembered;
    }

    public static String nothing() {
        return null;
    }

    public static int fail() {
        throw new IllegalStateException("the forge is cold");
    }

    public static int javaThreads() {
        return Thread.activeCount();
    }
}
