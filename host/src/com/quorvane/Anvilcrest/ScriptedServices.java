package com.quorvane.Anvilcrest;

import java.nio.file.Path;

/**
 * The services while a scenario plays: every request is logged (so a script
 * can wait for it) and waits for the script's answer — purchase-ok,
 * purchase-fail, type, ads-loaded and the other host events.
 */
final class ScriptedServices implements HostServices {
    /** A script answered something nobody asked for. */
    static final class NothingWaiting extends Exception {
        private static final long serialVersionUID = 1L;

        NothingWaiting(String message) {
            super(message);
        }
    }

    private final StoreReceipts mStore;
    private final PackagedPages mPages;
    private final AnvilcrestActivity mActivity;
    private final Runnable mShake; // the window's shake, or nothing headless
    private Integer mPendingPrice;
    private boolean mTextInputOpen;

    ScriptedServices(AnvilcrestActivity activity, StoreReceipts store, PackagedPages pages, Runnable shake) {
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

    /** purchase-ok: answers the waiting purchase with a new signed receipt, or with `receipt` (recorded). */
    void completePurchase(StoreReceipts.Receipt receipt) throws NothingWaiting {
        int price = takePendingPrice();
        if (receipt != null) {
            StoreReceipts.deliver(price, receipt);
        } else {
            mStore.complete(price);
        }
    }

    /** purchase-fail CODE: the store reports the failure (799 is the player's cancel). */
    void failPurchase(int code) throws NothingWaiting {
        StoreReceipts.fail(takePendingPrice(), code);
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
