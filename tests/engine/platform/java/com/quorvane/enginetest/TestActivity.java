package com.quorvane.enginetest;

import com.quorvane.engine.EngineActivity;

/** A host activity for the entry tests: the module is the test program itself. */
public final class TestActivity extends EngineActivity {
    /** What the last showTextInput asked for. */
    public static volatile String lastTextInput = "";

    @Override
    protected String getLibraryName() {
        return "enginetest"; // linked into the test program (JNI_OnLoad_enginetest)
    }

    @Override
    protected int languageCode() {
        return LANGUAGE_KOREAN;
    }

    /** Types an answer at once, as a player would, through the input queue. */
    @Override
    protected void onShowTextInput(String title, String initial, int inputMode, int inputFlag, int returnType,
            int maxLength) {
        lastTextInput = title + "|" + initial + "|" + inputMode + "|" + inputFlag + "|" + returnType + "|" + maxLength;
        textInputResult(initial + " 강화");
    }
}
