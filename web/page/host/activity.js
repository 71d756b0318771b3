// The host activity in the browser: com/quorvane/Anvilcrest/AnvilcrestActivity as the module sees it
// through JNI. Its static methods are the host methods the module calls (tests/module/host-contract.txt
// lists them); each logs its call as the desktop host does, and hands it to the page's services (a
// person's dialogs, or a scenario's answers). `callbacks` calls the activity's native callbacks.

export const ACTIVITY_CLASS = "com/quorvane/Anvilcrest/AnvilcrestActivity";
const kCallbackPrefix = "_Java_com_quorvane_Anvilcrest_AnvilcrestActivity_";

/** The phone's services the browser has no stand-in for. */
export const PhoneService = { LEADERBOARD: "LEADERBOARD", ACHIEVEMENTS: "ACHIEVEMENTS", OFFER_WALL: "OFFER_WALL" };

/** The vibrating time of a pattern (pause, vibrate, pause, … in milliseconds). */
export function patternLength(pattern, log) {
    let total = 0;
    const parts = pattern ? pattern.split(",") : [];
    for (let i = 1; i < parts.length; i += 2) {
        const value = Number.parseInt(parts[i].trim(), 10);
        if (Number.isNaN(value) || String(value) !== parts[i].trim()) log(`VibratePattern: not a duration: ${parts[i]}`);
        else total += Math.max(0, value);
    }
    return total;
}

export class Activity {
    /**
     * `device`: { clientTarget, pushKey, googlePlayId }; `guestKey()` the profile's key;
     * `log(line)` the host's own log.
     */
    constructor(module, jni, device, guestKey, log) {
        this.module = module;
        this.jni = jni;
        this.device = device;
        this.guestKey = guestKey;
        this.log = (call) => log(`AnvilcrestActivity: ${call}`);
        this.services = null; // set by the page before the game starts
        this.rooms = null; // a room service, once the page has one; without it nothing starts
        this.env = module._anvilWebJniEnv();
        jni.defineClass(ACTIVITY_CLASS, this.hostMethods());
    }

    /** From now on the host methods go to `services`. */
    useServices(services) {
        this.services = services;
    }

    // ---- the callbacks into the module (any time between frames)

    callback(name, ...args) {
        const strings = args.filter((arg) => typeof arg === "string");
        return this.jni.withRefs(strings, (...handles) => {
            let next = 0;
            const values = args.map((arg) => (typeof arg === "string" ? handles[next++] : arg));
            return this.module[kCallbackPrefix + name](this.env, 0, ...values);
        });
    }

    onAdsLoaded() { this.callback("onAdsLoaded"); }
    onAdsClosed() { this.callback("onAdsClosed"); }
    onWebviewClosed() { this.callback("OnWebviewClosed"); }
    onUnityAdsReward() { this.callback("onUnityAdsReward"); }
    onMojiseCheckEnded(flag) { this.callback("onMojiseCheckEnded", flag); }
    sendChargeResultSuccess(code, data, signature) { this.callback("sendChargeResultSuccess", code, data, signature); }
    sendChargeResultFailure(code) { this.callback("sendChargeResultFailure", code); }
    onRoomStatus(status, count) { this.callback("onGooglePlayMultiRoom", status, count); }
    onRoomUser(first, second) { this.callback("onGooglePlayMultiUserInfo", first, second); }
    onRoomMessage(sender, text) { this.callback("onGooglePlayMultiReceive", sender, text); }

    // ---- the host methods, by name and JNI signature

    hostMethods() {
        const log = (call) => this.log(call);
        const services = (call) => { if (this.services) call(this.services); };
        const room = (method, text, call) => {
            const result = this.rooms ? call(this.rooms) : 0;
            log(`${method}(${text ?? ""}) = ${result}`);
            return result;
        };
        const unavailable = (service) => services((s) => s.unavailable(service));
        return {
            "Vibrate(I)V": (ms) => { log(`Vibrate(${ms})`); services((s) => s.vibrate(ms)); },
            "VibratePattern(Ljava/lang/String;)V": (pattern) => {
                log(`VibratePattern(${pattern})`);
                services((s) => s.vibrate(patternLength(pattern, log)));
            },
            "Terminate()V": () => { log("Terminate()"); services((s) => s.exit("Terminate")); },
            "ExitGame()V": () => { log("ExitGame()"); services((s) => s.exit("ExitGame")); },
            "ExitGameWithAds()V": () => { log("ExitGameWithAds()"); services((s) => s.exit("ExitGameWithAds")); },
            "GetClientTarget()I": () => {
                log(`GetClientTarget() = ${this.device.clientTarget}`);
                return this.device.clientTarget;
            },
            "ShareWith(Ljava/lang/String;)V": (text) => { log(`ShareWith(${text})`); services((s) => s.share(text)); },
            "OpenWebView(Ljava/lang/String;)V": (url) => { log(`OpenWebView(${url})`); services((s) => s.openWebView(url)); },
            "CloseWebView()V": () => { log("CloseWebView()"); services((s) => s.closeWebView()); },
            "CloseWebViewWithoutAnimation()V": () => {
                log("CloseWebViewWithoutAnimation()");
                services((s) => s.closeWebView());
            },
            "OpenWebBrowser(Ljava/lang/String;)V": (url) => { log(`OpenWebBrowser(${url})`); services((s) => s.openBrowser(url)); },
            // The browser shows no banner.
            "ShowAdsBanner()V": () => log("ShowAdsBanner()"),
            "HideAds()V": () => log("HideAds()"),
            "LoadAdsFull()V": () => { log("LoadAdsFull()"); services((s) => s.loadInterstitial()); },
            "ShowAdsFull()V": () => { log("ShowAdsFull()"); services((s) => s.showInterstitial()); },
            "Tapjoy_showAdWall()V": () => { log("Tapjoy_showAdWall()"); unavailable(PhoneService.OFFER_WALL); },
            "UnitAds_Show()V": () => { log("UnitAds_Show()"); services((s) => s.showRewardedVideo()); },
            // The Tnk offer wall credits its rewards on the ad network's side.
            "TnkAd_setUserName(Ljava/lang/String;)V": (name) => log(`TnkAd_setUserName(${name})`),
            "TnkAd_showAdList()V": () => { log("TnkAd_showAdList()"); unavailable(PhoneService.OFFER_WALL); },
            "Mojise_checkActivation()V": () => { log("Mojise_checkActivation()"); services((s) => s.checkMojise()); },
            "Mojise_showPopup()V": () => { log("Mojise_showPopup()"); services((s) => s.showMojisePopup()); },
            "PurchaseItem(I)V": (price) => { log(`PurchaseItem(${price})`); services((s) => s.purchase(price)); },
            // The page's store keeps no unfinished purchases to report.
            "PurchaseCheck()V": () => log("PurchaseCheck()"),
            "GooglePlay_openLeaderBoard()V": () => { log("GooglePlay_openLeaderBoard()"); unavailable(PhoneService.LEADERBOARD); },
            "GooglePlay_openAchievement()V": () => { log("GooglePlay_openAchievement()"); unavailable(PhoneService.ACHIEVEMENTS); },
            "GooglePlay_saveScore(IJ)V": (board, score) => log(`GooglePlay_saveScore(${board}, ${score})`),
            "GooglePlay_saveAchievement(II)V": (number, value) => log(`GooglePlay_saveAchievement(${number}, ${value})`),
            "GooglePlay_updateAchievement(II)V": (number, value) => log(`GooglePlay_updateAchievement(${number}, ${value})`),
            "GooglePlay_getUserIndex()Ljava/lang/String;": () => {
                const id = this.device.googlePlayId ?? null;
                log(`GooglePlay_getUserIndex() = ${id}`);
                return id;
            },
            "GooglePlay_isExistInvitation()I": () => room("GooglePlay_isExistInvitation", null, (r) => r.hasInvitation()),
            "GooglePlay_CheckInvitation()I": () => room("GooglePlay_CheckInvitation", null, (r) => r.checkInvitation()),
            "GooglePlay_Multiplay_CreateRoom()I": () => room("GooglePlay_Multiplay_CreateRoom", null, (r) => r.createRoom()),
            "GooglePlay_Multiplay_Inbox()I": () => room("GooglePlay_Multiplay_Inbox", null, (r) => r.inbox()),
            "GooglePlay_Multiplay_QuickGame()I": () => room("GooglePlay_Multiplay_QuickGame", null, (r) => r.quickGame()),
            "GooglePlay_Multiplay_LeaveGame()I": () => room("GooglePlay_Multiplay_LeaveGame", null, (r) => r.leave()),
            "GooglePlay_Multiplay_sendMessage(Ljava/lang/String;)I": (message) =>
                room("GooglePlay_Multiplay_sendMessage", message, (r) => r.send(message)),
            "GetGuestKey()Ljava/lang/String;": () => {
                const key = this.guestKey();
                // The guest key authenticates the player to the server: it stays out of the log.
                log(`GetGuestKey() = (the profile's key, ${key.length} characters)`);
                return key;
            },
            "GetPushKey()Ljava/lang/String;": () => {
                const key = this.device.pushKey;
                log(`GetPushKey() = ${key}`);
                return key;
            },
        };
    }
}

