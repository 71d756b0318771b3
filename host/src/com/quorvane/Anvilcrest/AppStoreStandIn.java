package com.quorvane.Anvilcrest;

import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.security.PrivateKey;
import java.security.SecureRandom;
import java.security.Signature;
import java.util.Base64;
import java.util.List;
import java.util.Map;
import java.util.UUID;

/**
 * The App Store as StoreKit 2 hands a transaction to the app: its signed form
 * (a JWS, ES256, the x5c chain of leaf, intermediate and root in its header),
 * which the app passes on as the receipt data; the signature text is empty, the
 * JWS carries its own. A refund reaches the game server as an App Store Server
 * Notification V2 of type REFUND, signed the same way, carrying the refunded
 * transaction signed again with its revocation.
 */
final class AppStoreStandIn implements StandInStore {
    private static final Base64.Encoder URL = Base64.getUrlEncoder().withoutPadding();

    private final String mBundleId;
    private final String mEnvironment;
    private final PrivateKey mLeafKey;
    private final String mHeader; // the JWS header, the same for every signature
    private final SecureRandom mRandom = new SecureRandom();

    /** `chain` is the DER form of the leaf, the intermediate and the root, in that order. */
    AppStoreStandIn(String bundleId, String environment, PrivateKey leafKey, List<byte[]> chain) {
        mBundleId = bundleId;
        mEnvironment = environment;
        mLeafKey = leafKey;
        StringBuilder header = new StringBuilder("{\"alg\":\"ES256\",\"x5c\":[");
        for (int i = 0; i < chain.size(); ++i) {
            header.append(i == 0 ? "\"" : ",\"").append(Base64.getEncoder().encodeToString(chain.get(i))).append('"');
        }
        mHeader = header.append("]}").toString();
    }

    @Override
    public Purchase purchase(int price) {
        // Transaction ids are decimal numbers; a consumable's original transaction is itself.
        String id = Long.toString(2_000_000_000_000_000L + (mRandom.nextLong() & 0xffffffffffffL));
        String product = StandInStore.productOf(price);
        return new Purchase(sign(transaction(id, product, price, null)), "", id, product);
    }

    @Override
    public Purchase altered(Purchase purchase, String productId) {
        String[] parts = purchase.data().split("\\.");
        String payload = new String(Base64.getUrlDecoder().decode(parts[1]), StandardCharsets.UTF_8)
                .replace("\"productId\":\"" + purchase.productId() + "\"", "\"productId\":\"" + productId + "\"");
        String forged = parts[0] + "." + URL.encodeToString(payload.getBytes(StandardCharsets.UTF_8)) + "." + parts[2];
        return new Purchase(forged, "", purchase.id(), productId);
    }

    @Override
    public Notice refundNotice(Purchase purchase) {
        int price = Integer.parseInt(purchase.productId().substring(purchase.productId().lastIndexOf('.') + 1));
        String refunded = sign(transaction(purchase.id(), purchase.productId(), price, System.currentTimeMillis()));
        String payload = "{\"notificationType\":\"REFUND\",\"notificationUUID\":\"" + UUID.randomUUID()
                + "\",\"data\":{\"bundleId\":\"" + mBundleId + "\",\"bundleVersion\":\"1\",\"environment\":\""
                + mEnvironment + "\",\"signedTransactionInfo\":\"" + refunded + "\"},\"version\":\"2.0\","
                + "\"signedDate\":" + System.currentTimeMillis() + "}";
        return new Notice("/store-notices/app-store", Map.of(), "{\"signedPayload\":\"" + sign(payload) + "\"}");
    }

    /** A consumable's transaction; `revoked` (milliseconds) marks it refunded. */
    private String transaction(String id, String product, int price, Long revoked) {
        long now = System.currentTimeMillis();
        return "{\"transactionId\":\"" + id + "\",\"originalTransactionId\":\"" + id + "\",\"bundleId\":\""
                + mBundleId + "\",\"productId\":\"" + product + "\",\"purchaseDate\":" + now
                + ",\"originalPurchaseDate\":" + now + ",\"quantity\":1,\"type\":\"Consumable\","
                + "\"inAppOwnershipType\":\"PURCHASED\",\"signedDate\":" + now + ",\"environment\":\""
                + mEnvironment + "\",\"transactionReason\":\"PURCHASE\",\"storefront\":\"KOR\","
                + "\"storefrontId\":\"143466\",\"price\":" + price * 1000L + ",\"currency\":\"KRW\""
                + (revoked != null ? ",\"revocationDate\":" + revoked + ",\"revocationReason\":0" : "") + "}";
    }

    private String sign(String payload) {
        String input = URL.encodeToString(mHeader.getBytes(StandardCharsets.UTF_8)) + "."
                + URL.encodeToString(payload.getBytes(StandardCharsets.UTF_8));
        try {
            // A JWS carries an ECDSA signature as R and S side by side (IEEE P1363), not in DER.
            Signature signer = Signature.getInstance("SHA256withECDSAinP1363Format");
            signer.initSign(mLeafKey);
            signer.update(input.getBytes(StandardCharsets.US_ASCII));
            return input + "." + URL.encodeToString(signer.sign());
        } catch (GeneralSecurityException e) {
            throw new IllegalStateException("ES256 signing failed", e);
        }
    }
}
