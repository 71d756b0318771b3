package com.quorvane.Anvilcrest;

import com.quorvane.engine.EngineActivity;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.UUID;

/**
 * The desktop host activity of the game. The module calls its static methods
 * for the phone's services and the services answer through its native
 * callbacks. Every call is logged; while the host runs ({@link #main}) the
 * calls go to its services (a window's dialogs, or a scenario's answers).
 * The answers come from the configuration of this run:
 * <ul>
 * <li>{@code anvilcrest.clientTarget} — the store build (default 0, the free Google Play edition);</li>
 * <li>{@code anvilcrest.profile} — the profile folder, where the guest key is kept so it stays
 *     the same from run to run (default: the working directory);</li>
 * <li>{@code anvilcrest.pushKey} — the push registration key (default "desktop-push");</li>
 * <li>{@code anvilcrest.googlePlayId} — the signed-in Google Play id (default: none, null).</li>
 * </ul>
 */
public class AnvilcrestActivity extends EngineActivity {
    public static final String CLIENT_TARGET_PROPERTY = "anvilcrest.clientTarget";
    public static final String PROFILE_PROPERTY = "anvilcrest.profile";
    public static final String PUSH_KEY_PROPERTY = "anvilcrest.pushKey";
    public static final String GOOGLE_PLAY_ID_PROPERTY = "anvilcrest.googlePlayId";

    private static final String GUEST_KEY_FILE = "guest_key.txt";
    private static String sUnstoredGuestKey;

    // Set while the desktop host runs; without them calls are only logged.
    private static volatile HostServices sServices;
    private static volatile LogWatch sLog;

    private final int mLanguage;

    /** `language`: a language code of EngineActivity, or -1 for the system's. */
    AnvilcrestActivity(int language, LogWatch log) {
        mLanguage = language;
        sLog = log;
    }

    public AnvilcrestActivity() {
        this(-1, null);
    }

    /** The desktop host: see {@link HostOptions#USAGE}. */
    public static void main(String[] args) {
        DesktopHost.main(args);
    }

    /** From now on the host methods use `services`. */
    void useServices(HostServices services) {
        sServices = services;
    }

    @Override
    protected String getLibraryName() {
        return "anvilcrest";
    }

    @Override
    protected void onModuleLoaded() {
        if (sLog != null) {
            forwardEngineLog(true);
        }
    }

    @Override
    protected void onLogLine(String line) {
        LogWatch watch = sLog;
        if (watch != null) {
            watch.add(line);
        }
    }

    @Override
    protected int languageCode() {
        return mLanguage >= 0 ? mLanguage : super.languageCode();
    }

    @Override
    protected void onShowTextInput(String title, String initial, int inputMode, int inputFlag, int returnType,
            int maxLength) {
        log("showTextInput(" + title + ", " + initial + ", " + maxLength + ")");
        HostServices services = sServices;
        if (services != null) {
            services.showTextInput(title, initial, maxLength);
        } else {
            super.onShowTextInput(title, initial, inputMode, inputFlag, returnType, maxLength);
        }
    }

    // Package-private: the host's own classes log the same way.
    static void log(String call) {
        String line = "AnvilcrestActivity: " + call;
        System.err.println(line);
        LogWatch watch = sLog;
        if (watch != null) {
            watch.add(line);
        }
    }

    private static int clientTarget() {
        try {
            return Integer.parseInt(System.getProperty(CLIENT_TARGET_PROPERTY, "0").trim());
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    /** The guest key of the profile: read from its file, or made once and written there. */
    static synchronized String guestKey() {
        Path file = Paths.get(System.getProperty(PROFILE_PROPERTY, "."), GUEST_KEY_FILE);
        try {
            if (Files.isRegularFile(file)) {
                String stored = new String(Files.readAllBytes(file), StandardCharsets.UTF_8).trim();
                if (!stored.isEmpty()) {
                    return stored;
                }
            }
            String made = newKey();
            Files.createDirectories(file.toAbsolutePath().getParent());
            Path temporary = file.resolveSibling(GUEST_KEY_FILE + ".tmp");
            Files.write(temporary, made.getBytes(StandardCharsets.UTF_8));
            Files.move(temporary, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            return made;
        } catch (IOException e) {
            // Without a writable profile the key still holds for this run.
            log("guest key not stored: " + e.getMessage());
            if (sUnstoredGuestKey == null) {
                sUnstoredGuestKey = newKey();
            }
            return sUnstoredGuestKey;
        }
    }

    private static String newKey() {
        return UUID.randomUUID().toString().replace("-", "");
    }

    private static void withServices(java.util.function.Consumer<HostServices> call) {
        HostServices services = sServices;
        if (services != null) {
            call.accept(services);
        }
    }

    /** The vibrating time of a pattern (pause, vibrate, pause, … in milliseconds). */
    static int patternLength(String pattern) {
        int total = 0;
        String[] parts = pattern == null ? new String[0] : pattern.split(",");
        for (int i = 1; i < parts.length; i += 2) {
            try {
                total += Math.max(0, Integer.parseInt(parts[i].trim()));
            } catch (NumberFormatException e) {
                log("VibratePattern: not a duration: " + parts[i]);
            }
        }
        return total;
    }

    // ---- host methods the module calls

    public static void Vibrate(int milliseconds) {
        log("Vibrate(" + milliseconds + ")");
        withServices(s -> s.vibrate(milliseconds));
    }

    public static void VibratePattern(String pattern) {
        log("VibratePattern(" + pattern + ")");
        withServices(s -> s.vibrate(patternLength(pattern)));
    }

    public static void Terminate() { log("Terminate()"); withServices(s -> s.exit("Terminate")); }
    public static void ExitGame() { log("ExitGame()"); withServices(s -> s.exit("ExitGame")); }
    public static void ExitGameWithAds() { log("ExitGameWithAds()"); withServices(s -> s.exit("ExitGameWithAds")); }

    public static int GetClientTarget() {
        int target = clientTarget();
        log("GetClientTarget() = " + target);
        return target;
    }

    public static void ShareWith(String text) { log("ShareWith(" + text + ")"); withServices(s -> s.share(text)); }
    public static void OpenWebView(String url) { log("OpenWebView(" + url + ")"); withServices(s -> s.openWebView(url)); }
    public static void CloseWebView() { log("CloseWebView()"); withServices(HostServices::closeWebView); }

    public static void CloseWebViewWithoutAnimation() {
        log("CloseWebViewWithoutAnimation()");
        withServices(HostServices::closeWebView);
    }

    public static void OpenWebBrowser(String url) {
        log("OpenWebBrowser(" + url + ")");
        withServices(s -> s.openBrowser(url));
    }

    // The desktop shows no banner.
    public static void ShowAdsBanner() { log("ShowAdsBanner()"); }
    public static void HideAds() { log("HideAds()"); }
    public static void LoadAdsFull() { log("LoadAdsFull()"); withServices(HostServices::loadInterstitial); }
    public static void ShowAdsFull() { log("ShowAdsFull()"); withServices(HostServices::showInterstitial); }
    public static void Tapjoy_showAdWall() {
        log("Tapjoy_showAdWall()");
        withServices(s -> s.unavailable(HostServices.PhoneService.OFFER_WALL));
    }
    public static void UnitAds_Show() { log("UnitAds_Show()"); withServices(HostServices::showRewardedVideo); }
    // The Tnk offer wall credits its rewards on the ad network's side.
    public static void TnkAd_setUserName(String name) { log("TnkAd_setUserName(" + name + ")"); }
    public static void TnkAd_showAdList() {
        log("TnkAd_showAdList()");
        withServices(s -> s.unavailable(HostServices.PhoneService.OFFER_WALL));
    }

    public static void Mojise_checkActivation() {
        log("Mojise_checkActivation()");
        withServices(HostServices::checkMojise);
    }

    public static void Mojise_showPopup() { log("Mojise_showPopup()"); withServices(HostServices::showMojisePopup); }
    public static void PurchaseItem(int price) { log("PurchaseItem(" + price + ")"); withServices(s -> s.purchase(price)); }
    // The desktop store keeps no unfinished purchases to report.
    public static void PurchaseCheck() { log("PurchaseCheck()"); }
    public static void GooglePlay_openLeaderBoard() {
        log("GooglePlay_openLeaderBoard()");
        withServices(s -> s.unavailable(HostServices.PhoneService.LEADERBOARD));
    }

    public static void GooglePlay_openAchievement() {
        log("GooglePlay_openAchievement()");
        withServices(s -> s.unavailable(HostServices.PhoneService.ACHIEVEMENTS));
    }

    public static void GooglePlay_saveScore(int board, long score) {
        log("GooglePlay_saveScore(" + board + ", " + score + ")");
    }

    public static void GooglePlay_saveAchievement(int number, int value) {
        log("GooglePlay_saveAchievement(" + number + ", " + value + ")");
    }

    public static void GooglePlay_updateAchievement(int number, int value) {
        log("GooglePlay_updateAchievement(" + number + ", " + value + ")");
    }

    public static String GooglePlay_getUserIndex() {
        String id = System.getProperty(GOOGLE_PLAY_ID_PROPERTY);
        log("GooglePlay_getUserIndex() = " + id);
        return id;
    }

    // The room calls go through the host's one door to its room service (HostRooms).

    public static int GooglePlay_isExistInvitation() {
        return HostRooms.call("GooglePlay_isExistInvitation", null, HostRooms.Service::hasInvitation);
    }

    public static int GooglePlay_CheckInvitation() {
        return HostRooms.call("GooglePlay_CheckInvitation", null, HostRooms.Service::checkInvitation);
    }

    public static int GooglePlay_Multiplay_CreateRoom() {
        return HostRooms.call("GooglePlay_Multiplay_CreateRoom", null, HostRooms.Service::createRoom);
    }

    public static int GooglePlay_Multiplay_Inbox() {
        return HostRooms.call("GooglePlay_Multiplay_Inbox", null, HostRooms.Service::inbox);
    }

    public static int GooglePlay_Multiplay_QuickGame() {
        return HostRooms.call("GooglePlay_Multiplay_QuickGame", null, HostRooms.Service::quickGame);
    }

    public static int GooglePlay_Multiplay_LeaveGame() {
        return HostRooms.call("GooglePlay_Multiplay_LeaveGame", null, HostRooms.Service::leave);
    }

    public static int GooglePlay_Multiplay_sendMessage(String message) {
        return HostRooms.call("GooglePlay_Multiplay_sendMessage", message, rooms -> rooms.send(message));
    }

    public static String GetGuestKey() {
        String key = guestKey();
        // The guest key authenticates the player to the server: it stays out of the log.
        log("GetGuestKey() = (the profile's key, " + key.length() + " characters)");
        return key;
    }

    public static String GetPushKey() {
        String key = System.getProperty(PUSH_KEY_PROPERTY, "desktop-push");
        log("GetPushKey() = " + key);
        return key;
    }

    // ---- callbacks into the module, called by the host's services on their own threads

    public static native void initJNIBridge();
    public static native void onAdsLoaded();
    public static native void onAdsClosed();
    public static native void OnWebviewClosed();
    public static native void onUnityAdsReward();
    public static native void onMojiseCheckEnded(int flag);
    public static native void sendChargeResultSuccess(int code, String receiptData, String receiptSignature);
    public static native void sendChargeResultFailure(int code);
    public static native void sendGoogleRankingResult(int first, int second, int third);
    public static native void sendGoogleSigninSuccess();
    public static native void sendGoogleSigninFailure(int code);
    public static native void OnDataFeeAgreementOk();
    public static native void onTapjoyInitSuccess();
    public static native void onTapjoyInitFailure();
    public static native void onTapjoyAdWallSuccess();
    public static native void onTapjoyAdWallFailure();
    public static native void onTapjoyAdWallClosed();
    public static native void onTapjoyCurrencyEarned();
    public static native void onGooglePlayMultiUserInfo(int first, int second);
    public static native void onGooglePlayMultiRoom(int status, int count);
    public static native void onGooglePlayMultiReceive(String sender, String message);
}
