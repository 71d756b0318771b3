package com.quorvane.Anvilcrest;

/**
 * One line of a scenario (`line` names its file and line number), checked when the script is read: its command, its
 * numbers, and the word and text it carries (which of them depends on the
 * command; see {@link Scenario}).
 */
record ScenarioStep(String line, String source, String command, double[] numbers, String word, String text) {
    int integer(int index) {
        return (int) numbers[index];
    }

    double number(int index) {
        return numbers[index];
    }

    /** How a failure names the step: "first-session.txt line 7: tap 640 360". */
    String where() {
        return line + ": " + source;
    }
}
