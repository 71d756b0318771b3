package com.quorvane.Anvilcrest;

import java.util.Map;

/**
 * One of the phone's stores as the desktop imitates it: the purchase it hands
 * to the game (which passes data and signature through to the game server
 * untouched) and the notice it sends the game server itself when it refunds one.
 */
interface StandInStore {
    /** What the store hands the app for one purchase, and the store's own id of it. */
    record Purchase(String data, String signature, String id, String productId) {
    }

    /** A POST of the store to the game server: its path, its headers and its JSON body. */
    record Notice(String path, Map<String, String> headers, String body) {
    }

    /** The products the game's packs are sold as, by their price in won. */
    static String productOf(int price) {
        return "anvilcrest.coin." + price;
    }

    /** A new order for the pack of `price` won; every call is another order. */
    Purchase purchase(int price);

    /** `purchase` with its product changed to `productId` after the store signed it: what a cheat sends. */
    Purchase altered(Purchase purchase, String productId);

    /** The store's notice that `purchase` was refunded; null when this store sends none. */
    Notice refundNotice(Purchase purchase);
}
