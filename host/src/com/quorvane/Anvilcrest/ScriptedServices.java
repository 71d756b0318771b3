package com.quorvane.Anvilcrest;

import java.nio.file.Path;

/**
 * The services while a scenario plays: every request is logged (so a script
 * can wait for it) and waits for the script's answer — purchase-ok,
 * purchase-altered, purchase-fail, type, ads-loaded and the other host events.
 */
final class ScriptedServices implements HostServices {
    /** A script answered something nobody asked for. */
    static final class NothingWaiting extends Exception {
        private static final long serialVersionUID = 1L;

        NothingWaiting(String message) {
            super(message);
        }
    }

    private final DesktopStore mStore;
    private final PackagedPages mPages;
    private final AnvilcrestActivity mActivity;
    private final Runnable mShake; // the window's shake, or nothing headless
    private Integer mPendingPrice;
    private boolean mTextInputOpen;

    ScriptedServices(AnvilcrestActivity activity, DesktopStore store, PackagedPages pages, Runnable shake) {
        mActivity = activity;
        mStore = store;
        mPages = pages;
        mShake = shake;
    }

    @Override
    public void vibrate(int milliseconds) {
        mShake.run();
    }

    @Override
    public synchronized void purchase(int price) {
        if (mPendingPrice != null) {
            AnvilcrestActivity.log("store: the purchase of " + mPendingPrice + " was still waiting; replaced");
        }
        mPendingPrice = price;
        AnvilcrestActivity.log("store: purchase of " + price + " waits for the script");
    }

    /**
     * purchase-ok: answers the waiting purchase with the store's new signed purchase, or with the recorded
     * one (`signature` null: none recorded; "-": an App Store transaction, which carries its own).
     */
    void completePurchase(String signature, String data) throws NothingWaiting {
        int price = takePendingPrice();
        if (signature != null) {
            DesktopStore.deliver(price, data, signature.equals(Scenario.NO_SIGNATURE) ? "" : signature);
        } else {
            mStore.complete(price);
        }
    }

    /** purchase-altered: answers it with a signed purchase altered afterwards, as a cheat would. */
    void completeAlteredPurchase() throws NothingWaiting {
        mStore.completeAltered(takePendingPrice());
    }

    /** purchase-fail CODE: the store reports the failure (799 is the player's cancel). */
    void failPurchase(int code) throws NothingWaiting {
        DesktopStore.fail(takePendingPrice(), code);
    }

    /** store-refund: the store refunds the last purchase and tells the game server. */
    void refundLastPurchase() throws java.io.IOException, InterruptedException {
        mStore.refundLast();
    }

    private synchronized int takePendingPrice() throws NothingWaiting {
        if (mPendingPrice == null) {
            throw new NothingWaiting("no purchase is waiting (the game has not called PurchaseItem)");
        }
        int price = mPendingPrice;
        mPendingPrice = null;
        return price;
    }

    @Override
    public synchronized void showTextInput(String title, String initial, int maxLength) {
        mTextInputOpen = true;
    }

    /** type TEXT: answers the open text input. */
    void type(String text) throws NothingWaiting {
        synchronized (this) {
            if (!mTextInputOpen) {
                throw new NothingWaiting("no text input is open");
            }
            mTextInputOpen = false;
        }
        mActivity.textInputResult(text);
    }

    @Override
    public void openWebView(String url) {
        Path page = mPages.resolve(url);
        AnvilcrestActivity.log(page != null ? "web view: showing " + page : "web view: no packaged page for " + url);
    }

    // The rest is answered by host events in the script, or by nothing at all.

    @Override
    public void loadInterstitial() {
    }

    @Override
    public void showInterstitial() {
    }

    @Override
    public void showRewardedVideo() {
    }

    @Override
    public void checkMojise() {
    }

    @Override
    public void showMojisePopup() {
    }

    @Override
    public void closeWebView() {
    }

    @Override
    public void openBrowser(String url) {
    }

    @Override
    public void share(String text) {
    }

    @Override
    public void unavailable(PhoneService service) {
    }

    @Override
    public void exit(String how) {
    }
}
