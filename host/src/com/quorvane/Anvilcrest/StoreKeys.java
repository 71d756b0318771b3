package com.quorvane.Anvilcrest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.util.Base64;

/**
 * Makes the desktop store's key pair, run by the build: the private key
 * (PKCS#8) for the store, the public key (X.509 SubjectPublicKeyInfo) for the
 * game server, both PEM. A pair that exists already is kept, so that receipts
 * a profile still holds stay valid across builds.
 *
 * Usage: StoreKeys PRIVATE.pem PUBLIC.pem
 */
final class StoreKeys {
    static final String ALGORITHM = "Ed25519";
    static final String PRIVATE_LABEL = "PRIVATE KEY";
    static final String PUBLIC_LABEL = "PUBLIC KEY";

    private StoreKeys() {
    }

    public static void main(String[] args) throws IOException, GeneralSecurityException {
        if (args.length != 2) {
            System.err.println("usage: StoreKeys PRIVATE.pem PUBLIC.pem");
            System.exit(2);
        }
        Path privateFile = Paths.get(args[0]);
        Path publicFile = Paths.get(args[1]);
        if (Files.exists(privateFile) && Files.exists(publicFile)) {
            return;
        }
        KeyPair pair = KeyPairGenerator.getInstance(ALGORITHM).generateKeyPair();
        write(privateFile, toPem(pair.getPrivate().getEncoded(), PRIVATE_LABEL), "rw-------");
        write(publicFile, toPem(pair.getPublic().getEncoded(), PUBLIC_LABEL), "rw-r--r--");
    }

    static String toPem(byte[] der, String label) {
        return "-----BEGIN " + label + "-----\n" + Base64.getMimeEncoder(64, new byte[] {'\n'}).encodeToString(der)
                + "\n-----END " + label + "-----\n";
    }

    /** The DER bytes of the PEM block `label`; IllegalArgumentException when there is none. */
    static byte[] fromPem(String pem, String label) {
        String begin = "-----BEGIN " + label + "-----";
        String end = "-----END " + label + "-----";
        int from = pem.indexOf(begin);
        int to = pem.indexOf(end);
        if (from < 0 || to < from) {
            throw new IllegalArgumentException("no " + label + " block");
        }
        return Base64.getMimeDecoder().decode(pem.substring(from + begin.length(), to));
    }

    // Written beside the target and moved over it, so a half-written key never exists.
    private static void write(Path file, String text, String permissions) throws IOException {
        Path parent = file.toAbsolutePath().getParent();
        Files.createDirectories(parent);
        Path temporary = Files.createTempFile(parent, "key", ".tmp",
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString(permissions)));
        Files.writeString(temporary, text, StandardCharsets.US_ASCII);
        Files.move(temporary, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
    }
}
