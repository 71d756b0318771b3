package com.quorvane.Anvilcrest;

/**
 * The phone's services behind the activity's host methods. Called on the
 * engine thread; answers go back through the activity's callbacks, from the
 * service's own thread, as a phone's would.
 */
interface HostServices {
    void vibrate(int milliseconds);

    void purchase(int price);

    void loadInterstitial();

    void showInterstitial();

    void showRewardedVideo();

    void checkMojise();

    void showMojisePopup();

    void openWebView(String url);

    void closeWebView();

    void openBrowser(String url);

    void share(String text);

    void showTextInput(String title, String initial, int maxLength);

    /** The phone's services that the desktop has no stand-in for. */
    enum PhoneService { LEADERBOARD, ACHIEVEMENTS, OFFER_WALL }

    /** A button led to a phone service that the desktop does not have: the player is told so. */
    void unavailable(PhoneService service);

    /** The game asked to close the app (Terminate, ExitGame, ExitGameWithAds). */
    void exit(String how);
}
