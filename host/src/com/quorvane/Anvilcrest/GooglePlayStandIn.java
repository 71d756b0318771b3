package com.quorvane.Anvilcrest;

import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.security.PrivateKey;
import java.security.SecureRandom;
import java.security.Signature;
import java.time.Instant;
import java.util.Base64;
import java.util.Map;
import java.util.UUID;

/**
 * Google Play as the billing library hands a purchase to the app: the purchase
 * JSON (its "original JSON") and its signature, RSASSA-PKCS1-v1_5 with SHA-1
 * under the app's licence key, in base64. A refund reaches the game server as
 * Play's real-time developer notification of a voided purchase, pushed by a
 * Pub/Sub subscription that authenticates with a bearer token.
 */
final class GooglePlayStandIn implements StandInStore {
    /** Play's "purchased" state in the purchase JSON. */
    private static final int PURCHASED = 0;
    /** The voided purchase notification's one-time product and full refund. */
    private static final int ONE_TIME_PRODUCT = 2;
    private static final int FULL_REFUND = 1;

    private final String mPackageName;
    private final PrivateKey mLicenceKey;
    private final String mPushToken;
    private final SecureRandom mRandom = new SecureRandom();

    GooglePlayStandIn(String packageName, PrivateKey licenceKey, String pushToken) {
        mPackageName = packageName;
        mLicenceKey = licenceKey;
        mPushToken = pushToken;
    }

    @Override
    public Purchase purchase(int price) {
        String token = randomText(48);
        String order = String.format("GPA.%04d-%04d-%04d-%05d", mRandom.nextInt(10000), mRandom.nextInt(10000),
                mRandom.nextInt(10000), mRandom.nextInt(100000));
        String product = StandInStore.productOf(price);
        String json = "{\"orderId\":\"" + order + "\",\"packageName\":\"" + mPackageName + "\",\"productId\":\""
                + product + "\",\"purchaseTime\":" + System.currentTimeMillis() + ",\"purchaseState\":"
                + PURCHASED + ",\"purchaseToken\":\"" + token + "\",\"quantity\":1,\"acknowledged\":false}";
        return new Purchase(json, sign(json), token, product);
    }

    @Override
    public Purchase altered(Purchase purchase, String productId) {
        return new Purchase(purchase.data().replace("\"productId\":\"" + purchase.productId() + "\"",
                "\"productId\":\"" + productId + "\""), purchase.signature(), purchase.id(), productId);
    }

    @Override
    public Notice refundNotice(Purchase purchase) {
        String order = purchase.data().replaceAll(".*\"orderId\":\"([^\"]*)\".*", "$1");
        String notification = "{\"version\":\"1.0\",\"packageName\":\"" + mPackageName
                + "\",\"eventTimeMillis\":\"" + System.currentTimeMillis()
                + "\",\"voidedPurchaseNotification\":{\"purchaseToken\":\"" + purchase.id() + "\",\"orderId\":\""
                + order + "\",\"productType\":" + ONE_TIME_PRODUCT + ",\"refundType\":" + FULL_REFUND + "}}";
        String body = "{\"message\":{\"attributes\":{},\"data\":\""
                + Base64.getEncoder().encodeToString(notification.getBytes(StandardCharsets.UTF_8))
                + "\",\"messageId\":\"" + UUID.randomUUID() + "\",\"publishTime\":\"" + Instant.now()
                + "\"},\"subscription\":\"projects/anvilcrest-desktop/subscriptions/play-notices\"}";
        return new Notice("/store-notices/google-play", Map.of("Authorization", "Bearer " + mPushToken), body);
    }

    private String sign(String data) {
        try {
            Signature signer = Signature.getInstance("SHA1withRSA");
            signer.initSign(mLicenceKey);
            signer.update(data.getBytes(StandardCharsets.UTF_8));
            return Base64.getEncoder().encodeToString(signer.sign());
        } catch (GeneralSecurityException e) {
            // Every Java runtime has SHA1withRSA, and the key was checked when it was read.
            throw new IllegalStateException("SHA1withRSA signing failed", e);
        }
    }

    private String randomText(int bytes) {
        byte[] raw = new byte[bytes];
        mRandom.nextBytes(raw);
        return Base64.getUrlEncoder().withoutPadding().encodeToString(raw);
    }
}
