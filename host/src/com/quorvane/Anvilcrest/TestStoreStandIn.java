package com.quorvane.Anvilcrest;

import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.security.PrivateKey;
import java.security.Signature;
import java.util.Base64;
import java.util.UUID;

/**
 * The test build's store (client target 99): a JSON text naming the order and
 * the product, signed with Ed25519 under the test store's key. It sends no
 * refund notices.
 */
final class TestStoreStandIn implements StandInStore {
    private final PrivateKey mKey;

    TestStoreStandIn(PrivateKey key) {
        mKey = key;
    }

    @Override
    public Purchase purchase(int price) {
        String order = "test-" + UUID.randomUUID();
        String product = StandInStore.productOf(price);
        String data = "{\"orderId\":\"" + order + "\",\"productId\":\"" + product + "\",\"price\":" + price
                + ",\"purchaseTime\":" + System.currentTimeMillis() + "}";
        return new Purchase(data, sign(data), order, product);
    }

    @Override
    public Purchase altered(Purchase purchase, String productId) {
        return new Purchase(purchase.data().replace(purchase.productId(), productId), purchase.signature(),
                purchase.id(), productId);
    }

    @Override
    public Notice refundNotice(Purchase purchase) {
        return null;
    }

    private String sign(String data) {
        try {
            Signature signer = Signature.getInstance("Ed25519");
            signer.initSign(mKey);
            signer.update(data.getBytes(StandardCharsets.UTF_8));
            return Base64.getEncoder().encodeToString(signer.sign());
        } catch (GeneralSecurityException e) {
            // Every Java runtime since 15 has Ed25519, and the key was checked when it was read.
            throw new IllegalStateException("Ed25519 signing failed", e);
        }
    }
}
