package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.Set;

/**
 * The phone's store on the desktop: the store of the build the client target
 * names, as the phone's build would have it (Google Play, the App Store, or
 * the test build's store), with the keys and certificates the build made in its
 * folder (tools/storekeys, never committed). The stores of the Korean builds
 * (Naver, T store, LG U+) have no stand-in: their purchases fail.
 */
final class DesktopStore {
    /** The code a store reports when it cannot sell at all (billing unavailable). */
    static final int BILLING_UNAVAILABLE = 3;

    private static final String PACKAGE_NAME = "com.quorvane.Anvilcrest";
    private static final String PAID_PACKAGE_NAME = "com.quorvane.Anvilcrest.paid";
    private static final String BUNDLE_ID = "com.quorvane.Anvilcrest";
    private static final String ENVIRONMENT = "Sandbox";
    private static final Set<Integer> APPLE = Set.of(9, 19);
    private static final Set<Integer> UNIMITATED = Set.of(1, 11, 21, 2, 12, 22, 3, 13);
    private static final int PAID_GOOGLE_PLAY = 10;
    private static final int TEST = 99;
    /** What a cheat's altered receipt claims: the dearest pack. */
    private static final String DEAREST_PRODUCT = StandInStore.productOf(50000);
    private static final Duration NOTICE_TIMEOUT = Duration.ofSeconds(10);

    private final StandInStore mStore; // null: no stand-in for this build's store
    private final String mServer;      // HOST:PORT the store's notices go to, null for none
    private volatile StandInStore.Purchase mLast;

    private DesktopStore(StandInStore store, String server) {
        mStore = store;
        mServer = server;
    }

    /** The store of `clientTarget` with its keys from `folder`; its notices go to `server` (may be null). */
    static DesktopStore open(Path folder, int clientTarget, String server) throws IOException {
        StandInStore store;
        if (UNIMITATED.contains(clientTarget)) {
            store = null;
        } else if (APPLE.contains(clientTarget)) {
            List<byte[]> chain = List.of(Pem.certificate(folder.resolve("app-store-leaf.pem")),
                    Pem.certificate(folder.resolve("app-store-intermediate.pem")),
                    Pem.certificate(folder.resolve("app-store-root.pem")));
            store = new AppStoreStandIn(BUNDLE_ID, ENVIRONMENT,
                    Pem.privateKey(folder.resolve("app-store-leaf-key.pem"), "EC"), chain);
        } else if (clientTarget == TEST) {
            store = new TestStoreStandIn(Pem.privateKey(folder.resolve("test-store-key.pem"), "Ed25519"));
        } else {
            store = new GooglePlayStandIn(clientTarget == PAID_GOOGLE_PLAY ? PAID_PACKAGE_NAME : PACKAGE_NAME,
                    Pem.privateKey(folder.resolve("play-licence-key.pem"), "RSA"),
                    Files.readString(folder.resolve("play-push-token"), StandardCharsets.US_ASCII).strip());
        }
        return new DesktopStore(store, server);
    }

    /** The store completed a purchase: the game gets the store's purchase data and signature. */
    void complete(int price) {
        StandInStore.Purchase purchase = purchase(price);
        if (purchase == null) {
            failUnimitated(price);
        } else {
            deliver(price, purchase.data(), purchase.signature());
        }
    }

    /** As complete, but the purchase was altered after the store signed it (a cheat's): it must not pay. */
    void completeAltered(int price) {
        if (mStore == null) {
            failUnimitated(price);
            return;
        }
        StandInStore.Purchase altered = mStore.altered(mStore.purchase(price), DEAREST_PRODUCT);
        AnvilcrestActivity.log("store: the receipt of " + price + " is altered on its way to the game");
        deliver(price, altered.data(), altered.signature());
    }

    /** A new order for the pack of `price` won, the last one a refund takes back; null without a stand-in. */
    StandInStore.Purchase purchase(int price) {
        if (mStore == null) {
            return null;
        }
        mLast = mStore.purchase(price);
        return mLast;
    }

    /** The purchase of a store that has no stand-in fails, as a phone's store fails that cannot sell. */
    static void failUnimitated(int price) {
        AnvilcrestActivity.log("store: this build's store has no desktop stand-in; the purchase fails");
        fail(price, BILLING_UNAVAILABLE);
    }

    /** The store completed a purchase with this data and signature (a new one, or a recorded one replayed). */
    static void deliver(int price, String data, String signature) {
        AnvilcrestActivity.log("store: purchase of " + price + " completed, receipt " + data);
        AnvilcrestActivity.sendChargeResultSuccess(0, data, signature);
    }

    /** The store failed a purchase with `code` (799: the player cancelled). */
    static void fail(int price, int code) {
        AnvilcrestActivity.log("store: purchase of " + price + " failed with " + code);
        AnvilcrestActivity.sendChargeResultFailure(code);
    }

    /**
     * The store refunds the last purchase it completed and tells the game
     * server, as the real store does, with its own notice; returns once the
     * server has answered it. An IOException says why nothing was sent or the
     * server refused it.
     */
    void refundLast() throws IOException, InterruptedException {
        StandInStore.Purchase purchase = mLast;
        if (purchase == null) {
            throw new IOException("the store has completed no purchase to refund");
        }
        StandInStore.Notice notice = mStore.refundNotice(purchase);
        if (notice == null || mServer == null) {
            throw new IOException(notice == null ? "this store sends no refund notices" : "no game server to notify");
        }
        HttpRequest.Builder request = HttpRequest.newBuilder(URI.create("http://" + mServer + notice.path()))
                .timeout(NOTICE_TIMEOUT).header("Content-Type", "application/json")
                .POST(HttpRequest.BodyPublishers.ofString(notice.body(), StandardCharsets.UTF_8));
        notice.headers().forEach(request::header);
        HttpResponse<String> answer = HttpClient.newBuilder().connectTimeout(NOTICE_TIMEOUT).build()
                .send(request.build(), HttpResponse.BodyHandlers.ofString());
        AnvilcrestActivity.log("store: refund of " + purchase.id() + " sent, the game server answered "
                + answer.statusCode());
        if (answer.statusCode() != 200) {
            throw new IOException("the game server answered the refund notice with " + answer.statusCode());
        }
    }
}
