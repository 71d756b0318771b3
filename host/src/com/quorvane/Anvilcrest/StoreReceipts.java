package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.Signature;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Base64;
import java.util.UUID;

/**
 * The desktop store's receipts: a JSON text naming the order and the price,
 * signed with Ed25519 under a private key that only the store holds, as a
 * phone's store signs its purchases. The game passes receipt and signature
 * through untouched; the game server checks them with the store's public key.
 * The key pair is made by the build ({@link StoreKeys}) in the host's own
 * build folder and is never committed.
 */
final class StoreReceipts {
    /** What the store hands to the game: the receipt text and its signature (base64). */
    record Receipt(String data, String signature) {
    }

    private final PrivateKey mKey;

    private StoreReceipts(PrivateKey key) {
        mKey = key;
    }

    /** The store with the private key in `file` (PKCS#8 PEM); an IOException when it is none. */
    static StoreReceipts fromKeyFile(Path file) throws IOException {
        try {
            byte[] der = StoreKeys.fromPem(Files.readString(file, StandardCharsets.US_ASCII), StoreKeys.PRIVATE_LABEL);
            return new StoreReceipts(KeyFactory.getInstance(StoreKeys.ALGORITHM)
                    .generatePrivate(new PKCS8EncodedKeySpec(der)));
        } catch (GeneralSecurityException | IllegalArgumentException e) {
            throw new IOException(file + " holds no " + StoreKeys.ALGORITHM + " private key: " + e.getMessage(), e);
        }
    }

    /** A new order for a pack of `price` won; every call is another order. */
    Receipt purchase(int price) {
        String data = "{\"orderId\":\"desktop-" + UUID.randomUUID() + "\",\"productId\":\"anvilcrest.coin."
                + price + "\",\"price\":" + price + ",\"purchaseTime\":" + System.currentTimeMillis() + "}";
        return new Receipt(data, sign(data));
    }

    /** The store completed a purchase: the game gets a new signed receipt. */
    void complete(int price) {
        deliver(price, purchase(price));
    }

    /** The store completed a purchase with `receipt` (a new one, or a recorded one replayed). */
    static void deliver(int price, Receipt receipt) {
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
            Signature signer = Signature.getInstance(StoreKeys.ALGORITHM);
            signer.initSign(mKey);
            signer.update(data.getBytes(StandardCharsets.UTF_8));
            return Base64.getEncoder().encodeToString(signer.sign());
        } catch (GeneralSecurityException e) {
            // Every Java runtime since 15 has Ed25519, and the key was checked when it was read.
            throw new IllegalStateException("Ed25519 signing failed", e);
        }
    }
}
