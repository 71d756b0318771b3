package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;

/** The PEM files the build makes for the desktop store (tools/storekeys): keys and certificates. */
final class Pem {
    private Pem() {
    }

    /** The DER bytes of every `label` block of `text`, in order. */
    static List<byte[]> blocks(String text, String label) {
        String begin = "-----BEGIN " + label + "-----";
        String end = "-----END " + label + "-----";
        List<byte[]> blocks = new ArrayList<>();
        for (int from = text.indexOf(begin); from >= 0; from = text.indexOf(begin, from + 1)) {
            int to = text.indexOf(end, from);
            if (to < 0) {
                break;
            }
            blocks.add(Base64.getMimeDecoder().decode(text.substring(from + begin.length(), to)));
        }
        return blocks;
    }

    /** The DER bytes of the one certificate in `file`. */
    static byte[] certificate(Path file) throws IOException {
        List<byte[]> blocks = blocks(Files.readString(file, StandardCharsets.US_ASCII), "CERTIFICATE");
        if (blocks.size() != 1) {
            throw new IOException(file + " holds no certificate");
        }
        return blocks.get(0);
    }

    /** The PKCS#8 private key of `algorithm` (RSA, EC, Ed25519) in `file`. */
    static PrivateKey privateKey(Path file, String algorithm) throws IOException {
        List<byte[]> blocks = blocks(Files.readString(file, StandardCharsets.US_ASCII), "PRIVATE KEY");
        try {
            if (blocks.size() != 1) {
                throw new IOException("no private key");
            }
            return KeyFactory.getInstance(algorithm).generatePrivate(new PKCS8EncodedKeySpec(blocks.get(0)));
        } catch (GeneralSecurityException | IOException e) {
            throw new IOException(file + " holds no " + algorithm + " private key: " + e.getMessage(), e);
        }
    }
}
