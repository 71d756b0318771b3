// What the page's host itself says to the player (its dialogs and notes), in the game's language:
// Korean exactly when the game shows its Korean texts. The same words as the desktop host's.
const kTexts = {
    STORE_TITLE: ["상점", "Store"],
    STORE_QUESTION: ["이 코인 팩을 \u20a9%d에 구매하시겠습니까?\n(브라우저 상점: 실제로 결제되지 않습니다)",
        "Buy this coin pack for \u20a9%d?\n(browser store: no money changes hands)"],
    BUY: ["구매", "Buy"],
    CANCEL: ["취소", "Cancel"],
    AD_TITLE: ["광고", "Advertisement"],
    AD_TEXT: ["여기에서 광고가 재생됩니다.", "An advertisement would play here."],
    VIDEO_TITLE: ["보상형 동영상", "Rewarded video"],
    VIDEO_QUESTION: ["여기에서 보상형 동영상이 재생됩니다.\n끝까지 보시겠습니까?",
        "A rewarded video would play here.\nWatch it to the end?"],
    YES: ["예", "Yes"],
    NO: ["아니요", "No"],
    OK: ["확인", "OK"],
    CLOSE: ["닫기", "Close"],
    WEB_VIEW_TITLE: ["웹 페이지", "Web view"],
    PAGE_NOT_PACKAGED: ["이 페이지는 브라우저 호스트에 들어 있지 않습니다:\n%s",
        "This page is not packaged with the browser host:\n%s"],
    QUIT_TITLE: ["게임 종료", "Quit"],
    QUIT_QUESTION: ["앤빌크레스트를 종료하시겠습니까?", "Quit Anvilcrest?"],
    ENDED: ["게임이 끝났습니다. 다시 하려면 페이지를 새로 고치세요.", "The game has ended. Reload the page to play again."],
    NOTE_TITLE: ["알림", "Note"],
    SHARED: ["공유할 내용을 클립보드에 복사했습니다:\n\n%s", "Copied to the clipboard for sharing:\n\n%s"],
    BROWSER: ["휴대폰에서는 이 주소가 브라우저에서 열립니다:\n%s", "On a phone this opens in the browser:\n%s"],
    LEADERBOARD: ["리더보드는 휴대폰의 구글 플레이 게임에서 열립니다.",
        "Leaderboards open in Google Play Games on a phone."],
    ACHIEVEMENTS: ["업적은 휴대폰의 구글 플레이 게임에서 열립니다.",
        "Achievements open in Google Play Games on a phone."],
    OFFER_WALL: ["무료 충전소는 휴대폰에서만 열립니다.", "The offer wall opens on a phone only."],
    NO_APP_OFFERS: ["브라우저에는 앱 설치 이벤트가 없습니다.", "No app-install offers in the browser."],
    TEXT_INPUT_TITLE: ["입력", "Input"],
};

/** The text `name` in Korean or English; `values` fill its %d and %s in order. */
export function hostText(name, korean, ...values) {
    let text = kTexts[name][korean ? 0 : 1];
    for (const value of values) text = text.replace(/%[ds]/, String(value));
    return text;
}
