// The phone's services as a person at the page meets them: the store and the ads are dialogs over the
// game, a web view is a note naming the page, the browser and the leaderboards are notes of what a
// phone would do, sharing copies the text, vibration vibrates where the device can and shakes the
// game. Each answer reaches the game through the activity's callbacks, between two frames.

import { PhoneService } from "./activity.js";
import { BILLING_UNAVAILABLE } from "./store.js";
import { hostText } from "./texts.js";

const kAdLoadMs = 1500; // a phone's interstitial takes a moment to load
const kMojiseCheckMs = 500;
/** The code the store reports when the player cancels. */
export const PURCHASE_CANCELLED = 799;

const kPackagePrefix = "file:///android_asset/";

/** Pages the game opens from its own package, looked up in the module's resource folders. */
export class PackagedPages {
    constructor(files, folders) {
        this.files = files;
        this.folders = folders;
    }

    /** The file of a packaged page, or null when `url` is no packaged page or the page is missing. */
    resolve(url) {
        if (!url || !url.startsWith(kPackagePrefix)) return null;
        const name = url.slice(kPackagePrefix.length);
        if (name === "" || name.includes("..")) return null;
        for (const folder of this.folders) {
            const path = `${folder}/${name}`;
            try {
                if (this.files.isFile(this.files.stat(path).mode)) return path;
            } catch {
                // not in this folder
            }
        }
        return null;
    }
}

/** Dialogs over the game, in the page's #dialogs layer; each ends when one of its buttons is pressed. */
export class Dialogs {
    constructor(layer, korean) {
        this.layer = layer;
        this.korean = korean;
    }

    text(name, ...values) {
        return hostText(name, this.korean, ...values);
    }

    /** A question with the buttons named (the first is the default); the index of the button chosen. */
    choose(title, message, buttons, extra = null) {
        return new Promise((resolve) => {
            const box = document.createElement("div");
            box.className = "dialog";
            box.setAttribute("role", "dialog");
            const heading = document.createElement("h2");
            heading.textContent = this.text(title);
            const body = document.createElement("p");
            body.textContent = message;
            box.append(heading, body);
            if (extra) box.append(extra);
            const row = document.createElement("div");
            row.className = "buttons";
            buttons.forEach((name, index) => {
                const button = document.createElement("button");
                button.textContent = this.text(name);
                button.addEventListener("click", () => {
                    box.remove();
                    resolve(index);
                });
                row.append(button);
            });
            box.append(row);
            this.layer.append(box);
            row.firstChild.focus();
        });
    }

    note(message) {
        return this.choose("NOTE_TITLE", message, ["OK"]);
    }
}

export class PageServices {
    /** `page`: { canvas, end(message) } — the page's game and how it ends. */
    constructor(activity, engine, store, pages, dialogs, page, log) {
        this.activity = activity;
        this.engine = engine;
        this.store = store;
        this.pages = pages;
        this.dialogs = dialogs;
        this.page = page;
        this.log = (line) => log(`AnvilcrestActivity: ${line}`);
        this.askingToQuit = false;
        this.webView = null;
    }

    text(name, ...values) {
        return this.dialogs.text(name, ...values);
    }

    vibrate(ms) {
        if (navigator.vibrate) navigator.vibrate(ms);
        this.page.canvas.classList.remove("shake");
        void this.page.canvas.offsetWidth; // restarts the animation
        this.page.canvas.classList.add("shake");
    }

    async purchase(price) {
        const answer = await this.dialogs.choose("STORE_TITLE", this.text("STORE_QUESTION", price), ["BUY", "CANCEL"]);
        if (answer !== 0) {
            this.log(`store: purchase of ${price} failed with ${PURCHASE_CANCELLED}`);
            this.activity.sendChargeResultFailure(PURCHASE_CANCELLED);
            return;
        }
        const purchase = await this.store.purchase(price);
        if (!purchase) {
            this.log(`store: purchase of ${price} failed with ${BILLING_UNAVAILABLE}`);
            this.activity.sendChargeResultFailure(BILLING_UNAVAILABLE);
            return;
        }
        this.log(`store: purchase of ${price} completed, receipt ${purchase.data}`);
        this.activity.sendChargeResultSuccess(0, purchase.data, purchase.signature);
    }

    loadInterstitial() {
        setTimeout(() => {
            this.log("ads: interstitial loaded");
            this.activity.onAdsLoaded();
        }, kAdLoadMs);
    }

    async showInterstitial() {
        await this.dialogs.choose("AD_TITLE", this.text("AD_TEXT"), ["OK"]);
        this.log("ads: interstitial closed");
        this.activity.onAdsClosed();
    }

    async showRewardedVideo() {
        if ((await this.dialogs.choose("VIDEO_TITLE", this.text("VIDEO_QUESTION"), ["YES", "NO"])) === 0) {
            this.log("ads: rewarded video watched");
            this.activity.onUnityAdsReward();
        } else {
            this.log("ads: rewarded video skipped, no reward");
        }
    }

    // The browser has no app-install offers: the check ends inactive.
    checkMojise() {
        setTimeout(() => this.activity.onMojiseCheckEnded(0), kMojiseCheckMs);
    }

    showMojisePopup() {
        this.dialogs.note(this.text("NO_APP_OFFERS"));
    }

    /** A web view is a note naming the page (the game's own pages are part of its package). */
    async openWebView(url) {
        const page = this.pages.resolve(url);
        const shown = page ? `${url}\n(${page})` : this.text("PAGE_NOT_PACKAGED", url);
        const view = this.dialogs.choose("WEB_VIEW_TITLE", shown, ["CLOSE"]);
        this.webView = view;
        await view;
        if (this.webView === view) { // closed by the player, not by the game
            this.webView = null;
            this.activity.onWebviewClosed();
        }
    }

    // Closed by the game: it already knows, so no OnWebviewClosed.
    closeWebView() {
        if (!this.webView) return;
        this.webView = null;
        const box = this.dialogs.layer.querySelector(".dialog:last-of-type");
        if (box) box.querySelector("button").click();
    }

    // The addresses the game opens are a phone's (store pages, the community): the page names them.
    openBrowser(url) {
        this.log(`browser: a phone would open ${url}`);
        this.dialogs.note(this.text("BROWSER", url));
    }

    async share(text) {
        try {
            await navigator.clipboard.writeText(text);
        } catch {
            // a page without clipboard access still shows what would be shared
        }
        await this.dialogs.note(this.text("SHARED", text));
        this.activity.onWebviewClosed();
    }

    unavailable(service) {
        this.log(`browser note: no ${service.toLowerCase()} here`);
        this.dialogs.note(this.text({ [PhoneService.LEADERBOARD]: "LEADERBOARD", [PhoneService.ACHIEVEMENTS]: "ACHIEVEMENTS",
            [PhoneService.OFFER_WALL]: "OFFER_WALL" }[service]));
    }

    /** The text input: a field over the game; its answer (or the initial text, on cancel) goes back. */
    async showTextInput(title, initial, maxLength) {
        const field = document.createElement("input");
        field.type = "text";
        field.value = initial;
        if (maxLength > 0) field.maxLength = maxLength;
        field.addEventListener("keydown", (event) => {
            if (event.key === "Enter") field.parentElement.querySelector("button").click();
            event.stopPropagation(); // typing is not the game's back key
        });
        setTimeout(() => field.focus(), 0);
        const answer = await this.dialogs.choose("TEXT_INPUT_TITLE", title, ["OK", "CANCEL"], field);
        let text = answer === 0 ? field.value : initial;
        if (maxLength > 0 && [...text].length > maxLength) text = [...text].slice(0, maxLength).join("");
        this.engine.textInputResult(text.trim());
    }

    /**
     * Terminate is the game's own end (after a failed login): the game stops. The back key's exit asks
     * first; No returns to the game.
     */
    async exit(how) {
        if (how === "Terminate") {
            this.page.end(this.text("ENDED"));
            return;
        }
        if (this.askingToQuit) return; // the question is on screen already
        this.askingToQuit = true;
        const question = this.text("QUIT_QUESTION");
        this.log(`exit: asking the player (${how}): ${question}`);
        const answer = await this.dialogs.choose("QUIT_TITLE", question, ["YES", "NO"]);
        this.askingToQuit = false;
        if (answer === 0) {
            this.log("exit: the player quits");
            this.page.end(this.text("ENDED"));
        } else {
            this.log("exit: the player stays");
        }
    }
}
