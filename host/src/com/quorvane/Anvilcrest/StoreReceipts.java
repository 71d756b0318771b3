package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.util.HexFormat;
import java.util.UUID;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import javax.crypto.Mac;
import javax.crypto.spec.SecretKeySpec;

/**
 * The desktop store's receipts: a JSON text naming the order and the price,
 * signed with HMAC-SHA256 under the store key the game server checks them with.
 * The key is read from the settings file and never written anywhere.
 */
final class StoreReceipts {
    private static final Pattern STORE_KEY = Pattern.compile("\"store_key\"\\s*:\\s*\"([^\"\\\\]*)\"");

    /** What the store hands to the game: the receipt text and its signature. */
    record Receipt(String data, String signature) {
    }

    private final SecretKeySpec mKey;

    private StoreReceipts(String key) {
        mKey = new SecretKeySpec(key.getBytes(StandardCharsets.UTF_8), "HmacSHA256");
    }

    /** The key of `settings` (its "store_key"); an IOException when it has none. */
    static StoreReceipts fromSettings(Path settings) throws IOException {
        String text = Files.readString(settings, StandardCharsets.UTF_8);
        Matcher match = STORE_KEY.matcher(text);
        if (!match.find() || match.group(1).isEmpty()) {
            throw new IOException(settings + " has no store_key");
        }
        return new StoreReceipts(match.group(1));
    }

    /** A new order for a pack of `price` won; every call is another order. */
    private Receipt purchase(int price) {
        String data = "{\"orderId\":\"desktop-" + UUID.randomUUID() + "\",\"productId\":\"anvilcrest.coin."
                + price + "\",\"price\":" + price + ",\"purchaseTime\":" + System.currentTimeMillis() + "}";
        return new Receipt(data, sign(data));
    }

    /** The store completed a purchase: the game gets a new signed receipt. */
    void complete(int price) {
        Receipt receipt = purchase(price);
        AnvilcrestActivity.log("store: purchase of " + price + " completed, receipt " + receipt.data());
        AnvilcrestActivity.sendChargeResultSuccess(0, receipt.data(), receipt.signature());
    }

    /** The store failed a purchase with `code` (799: the player cancelled). */
    static void fail(int price, int code) {
        AnvilcrestActivity.log("store: purchase of " + price + " failed with " + code);
        AnvilcrestActivity.sendChargeResultFailure(code);
    }

    String sign(String data) {
        try {
            Mac mac = Mac.getInstance("HmacSHA256");
            mac.init(mKey);
            return HexFormat.of().formatHex(mac.doFinal(data.getBytes(StandardCharsets.UTF_8)));
        } catch (GeneralSecurityException e) {
            // Every Java runtime has HmacSHA256.
            throw new IllegalStateException("HmacSHA256 is not available", e);
        }
    }
}
