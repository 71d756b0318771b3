// The phone's store in the browser: the store of the build the client target names, as the phone's
// build would have it, signing as the desktop host's stand-in does and with the same keys (the ones the
// build made, tools/storekeys, served beside the page in store/), through WebCrypto:
//   Google Play (targets 0, 5, 15, 10 and any other): the purchase JSON and its RSASSA-PKCS1-v1_5 SHA-1
//     signature under the app's licence key, base64; a refund is Play's voided-purchase notification;
//   the App Store (9, 19): the StoreKit 2 signed transaction, a JWS (ES256, x5c of leaf, intermediate
//     and root), with an empty signature; a refund is an App Store Server Notification V2, signed alike;
//   the test build's store (99): a JSON text signed with Ed25519; it sends no refund notices.
// The Korean stores (1, 11, 21, 2, 12, 22, 3, 13) have no stand-in: their purchases fail.

const kPackageName = "com.quorvane.Anvilcrest";
const kPaidPackageName = "com.quorvane.Anvilcrest.paid";
const kBundleId = "com.quorvane.Anvilcrest";
const kEnvironment = "Sandbox";
const kApple = [9, 19];
const kUnimitated = [1, 11, 21, 2, 12, 22, 3, 13];
const kPaidGooglePlay = 10;
const kTest = 99;
const kPurchased = 0; // Play's purchase state
const kOneTimeProduct = 2;
const kFullRefund = 1;

/** The code a store reports when it cannot sell at all (billing unavailable). */
export const BILLING_UNAVAILABLE = 3;

/** The products the game's packs are sold as, by their price in won. */
export function productOf(price) {
    return `anvilcrest.coin.${price}`;
}
/** What a cheat's altered receipt claims: the dearest pack. */
const kDearestProduct = productOf(50000);

const encoder = new TextEncoder();

function base64(bytes) {
    let binary = "";
    for (const byte of new Uint8Array(bytes)) binary += String.fromCharCode(byte);
    return btoa(binary);
}

function base64Url(bytes) {
    return base64(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

/** The DER bytes of the one `label` block of a PEM text. */
function pemBlock(text, label) {
    const found = new RegExp(`-----BEGIN ${label}-----([^-]*)-----END ${label}-----`).exec(text);
    if (!found) throw new Error(`no ${label} in the PEM file`);
    return Uint8Array.from(atob(found[1].replace(/\s+/g, "")), (c) => c.charCodeAt(0));
}

function randomInt(bound) {
    return crypto.getRandomValues(new Uint32Array(1))[0] % bound;
}

function randomText(bytes) {
    return base64Url(crypto.getRandomValues(new Uint8Array(bytes)));
}

function uuid() {
    return crypto.randomUUID ? crypto.randomUUID()
        : [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, "0")).join("");
}

const pad = (value, width) => String(value).padStart(width, "0");

class GooglePlayStandIn {
    constructor(packageName, licenceKey, pushToken) {
        this.packageName = packageName;
        this.licenceKey = licenceKey;
        this.pushToken = pushToken;
    }

    async purchase(price) {
        const token = randomText(48);
        const order = `GPA.${pad(randomInt(10000), 4)}-${pad(randomInt(10000), 4)}-${pad(randomInt(10000), 4)}-${pad(randomInt(100000), 5)}`;
        const product = productOf(price);
        const json = `{"orderId":"${order}","packageName":"${this.packageName}","productId":"${product}","purchaseTime":${Date.now()},"purchaseState":${kPurchased},"purchaseToken":"${token}","quantity":1,"acknowledged":false}`;
        const signature = await crypto.subtle.sign("RSASSA-PKCS1-v1_5", this.licenceKey, encoder.encode(json));
        return { data: json, signature: base64(signature), id: token, productId: product };
    }

    altered(purchase, productId) {
        return { ...purchase, productId,
            data: purchase.data.replace(`"productId":"${purchase.productId}"`, `"productId":"${productId}"`) };
    }

    async refundNotice(purchase) {
        const order = /"orderId":"([^"]*)"/.exec(purchase.data)[1];
        const notification = `{"version":"1.0","packageName":"${this.packageName}","eventTimeMillis":"${Date.now()}","voidedPurchaseNotification":{"purchaseToken":"${purchase.id}","orderId":"${order}","productType":${kOneTimeProduct},"refundType":${kFullRefund}}}`;
        const body = `{"message":{"attributes":{},"data":"${base64(encoder.encode(notification))}","messageId":"${uuid()}","publishTime":"${new Date().toISOString()}"},"subscription":"projects/anvilcrest-desktop/subscriptions/play-notices"}`;
        return { path: "/store-notices/google-play", headers: { Authorization: `Bearer ${this.pushToken}` }, body };
    }
}

class AppStoreStandIn {
    /** `chain`: the DER bytes of the leaf, the intermediate and the root. */
    constructor(leafKey, chain) {
        this.leafKey = leafKey;
        this.header = `{"alg":"ES256","x5c":[${chain.map((der) => `"${base64(der)}"`).join(",")}]}`;
    }

    async purchase(price) {
        // Transaction ids are decimal numbers; a consumable's original transaction is itself.
        const low = BigInt(randomInt(2 ** 24)) * BigInt(2 ** 24) + BigInt(randomInt(2 ** 24));
        const id = (2000000000000000n + low).toString();
        const product = productOf(price);
        return { data: await this.sign(this.transaction(id, product, price, null)), signature: "", id, productId: product };
    }

    altered(purchase, productId) {
        const [header, payload, signature] = purchase.data.split(".");
        const changed = fromBase64Url(payload).replace(`"productId":"${purchase.productId}"`, `"productId":"${productId}"`);
        return { ...purchase, productId, data: `${header}.${base64Url(encoder.encode(changed))}.${signature}` };
    }

    async refundNotice(purchase) {
        const price = Number(purchase.productId.slice(purchase.productId.lastIndexOf(".") + 1));
        const refunded = await this.sign(this.transaction(purchase.id, purchase.productId, price, Date.now()));
        const payload = `{"notificationType":"REFUND","notificationUUID":"${uuid()}","data":{"bundleId":"${kBundleId}","bundleVersion":"1","environment":"${kEnvironment}","signedTransactionInfo":"${refunded}"},"version":"2.0","signedDate":${Date.now()}}`;
        return { path: "/store-notices/app-store", headers: {}, body: `{"signedPayload":"${await this.sign(payload)}"}` };
    }

    /** A consumable's transaction; `revoked` (milliseconds) marks it refunded. */
    transaction(id, product, price, revoked) {
        const now = Date.now();
        return `{"transactionId":"${id}","originalTransactionId":"${id}","bundleId":"${kBundleId}","productId":"${product}","purchaseDate":${now},"originalPurchaseDate":${now},"quantity":1,"type":"Consumable","inAppOwnershipType":"PURCHASED","signedDate":${now},"environment":"${kEnvironment}","transactionReason":"PURCHASE","storefront":"KOR","storefrontId":"143466","price":${price * 1000},"currency":"KRW"${revoked !== null ? `,"revocationDate":${revoked},"revocationReason":0` : ""}}`;
    }

    // WebCrypto's ECDSA signature is R and S side by side, the form a JWS carries.
    async sign(payload) {
        const input = `${base64Url(encoder.encode(this.header))}.${base64Url(encoder.encode(payload))}`;
        const signature = await crypto.subtle.sign({ name: "ECDSA", hash: "SHA-256" }, this.leafKey, encoder.encode(input));
        return `${input}.${base64Url(signature)}`;
    }
}

class TestStoreStandIn {
    constructor(key) {
        this.key = key;
    }

    async purchase(price) {
        const order = `test-${uuid()}`;
        const product = productOf(price);
        const data = `{"orderId":"${order}","productId":"${product}","price":${price},"purchaseTime":${Date.now()}}`;
        return { data, signature: base64(await crypto.subtle.sign("Ed25519", this.key, encoder.encode(data))), id: order, productId: product };
    }

    altered(purchase, productId) {
        return { ...purchase, productId, data: purchase.data.replace(purchase.productId, productId) };
    }

    async refundNotice() {
        return null;
    }
}

async function fetchText(folder, name) {
    const reply = await fetch(`${folder}/${name}`);
    if (!reply.ok) throw new Error(`${folder}/${name}: ${reply.status}`);
    return reply.text();
}

async function privateKey(folder, name, algorithm, uses) {
    return crypto.subtle.importKey("pkcs8", pemBlock(await fetchText(folder, name), "PRIVATE KEY"), algorithm, false, uses);
}

/**
 * The store of the page's build, its purchases signed as the phone's store signs them. A purchase the
 * store cannot make (no stand-in, no WebCrypto, keys missing) fails with the code of a store that cannot
 * sell, and says why in the log.
 */
export class PageStore {
    constructor(clientTarget, keysFolder, log) {
        this.clientTarget = clientTarget;
        this.log = log;
        this.last = null; // the last purchase completed, which a refund takes back
        this.opened = this.open(keysFolder).catch((error) => {
            log(`store: no stand-in store: ${error.message}`);
            return null;
        });
    }

    async open(folder) {
        const target = this.clientTarget;
        if (kUnimitated.includes(target)) return null;
        if (!globalThis.crypto || !crypto.subtle)
            throw new Error("the page's store signs with WebCrypto, which a browser has only on https or localhost");
        if (kApple.includes(target)) {
            const names = ["app-store-leaf.pem", "app-store-intermediate.pem", "app-store-root.pem"];
            const chain = await Promise.all(names.map(async (name) => pemBlock(await fetchText(folder, name), "CERTIFICATE")));
            return new AppStoreStandIn(await privateKey(folder, "app-store-leaf-key.pem", { name: "ECDSA", namedCurve: "P-256" }, ["sign"]), chain);
        }
        if (target === kTest) return new TestStoreStandIn(await privateKey(folder, "test-store-key.pem", { name: "Ed25519" }, ["sign"]));
        return new GooglePlayStandIn(target === kPaidGooglePlay ? kPaidPackageName : kPackageName,
            await privateKey(folder, "play-licence-key.pem", { name: "RSASSA-PKCS1-v1_5", hash: "SHA-1" }, ["sign"]),
            (await fetchText(folder, "play-push-token")).trim());
    }

    /** A new order for the pack of `price` won; null when this build's store has no stand-in. */
    async purchase(price) {
        const store = await this.opened;
        if (!store) return null;
        this.last = await store.purchase(price);
        return this.last;
    }

    /** A new purchase altered after the store signed it (a cheat's); null without a stand-in. */
    async alteredPurchase(price) {
        const store = await this.opened;
        return store ? store.altered(await store.purchase(price), kDearestProduct) : null;
    }

    /** The store refunds its last purchase and tells the game server; throws saying why it could not. */
    async refundLast() {
        const store = await this.opened;
        if (!this.last) throw new Error("the store has completed no purchase to refund");
        const notice = await store.refundNotice(this.last);
        if (!notice) throw new Error("this store sends no refund notices");
        const answer = await fetch(notice.path, {
            method: "POST", body: notice.body, headers: { "Content-Type": "application/json", ...notice.headers } });
        this.log(`store: refund of ${this.last.id} sent, the game server answered ${answer.status}`);
        if (answer.status !== 200) throw new Error(`the game server answered the refund notice with ${answer.status}`);
    }
}
