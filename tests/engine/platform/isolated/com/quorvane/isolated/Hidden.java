package com.quorvane.isolated;

/** Lives in a jar only a separate class loader can see. */
public final class Hidden {
    public static String where() {
        return "found by " + Thread.currentThread().getName();
    }
}
