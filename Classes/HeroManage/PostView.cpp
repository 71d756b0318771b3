#include "PostView.h"

#include "LocalText.h"
#include "Native.h"
#include "ServerRequest.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/base/Log.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kBackImage = "Images/Back/rank_back2.png";
constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";
constexpr int kPaidClient = 10;
// Korean players read "msgkr" unless it is shorter than this.
constexpr size_t kKoreanTextMinBytes = 3;

std::string textOf(const rapidjson::Value& entry, const char* name)
{
    auto member = entry.FindMember(name);
    return member != entry.MemberEnd() && member->value.IsString()
               ? std::string(member->value.GetString(), member->value.GetStringLength())
               : std::string();
}

int intOf(const rapidjson::Value& entry, const char* name)
{
    auto member = entry.FindMember(name);
    return member != entry.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : 0;
}

const char* noMessagesText()
{
    return localText("받은 메세지가 없습니다. ", "No received Message.");
}

} // namespace

PostView* PostView::create()
{
    auto* view = new PostView();
    view->autorelease();
    return view;
}

PostView::PostView()
    : m_ptCenter(m_winSize.width / 2, m_winSize.height / 2),
      m_rows(std::make_shared<const PostViewCell::Mailbox>(PostViewCell::Mailbox{
          [this] { showOverlay(); }, [this] { hideOverlay(); }, [this](int postId) { removePost(postId); }}))
{
}

bool PostView::initWithLayer(Node*)
{
    setTouchEnabled(true);
    setSwallowsTouches(true);
    if (Sprite* back = Sprite::create(kBackImage)) {
        back->setPosition(m_ptCenter.x, m_ptCenter.y - 7);
        addChild(back, 0);
    }

    MenuItemImage* close = MenuItemImage::create(
        "Images/btn_close_normal.png", "Images/btn_close_selected.png", this, &PostView::ButtonCallback);
    if (close) {
        close->setPosition(m_ptCenter.x + 250, m_ptCenter.y + 248);
        close->setTag(kCloseTag);
    }
    const bool korean = isKoreanPlayer();
    MenuItemSprite* receiveAll =
        MenuItemSprite::create(Sprite::createWithSpriteFrameName(korean ? "btn_recvpost_kr_normal.png"
                                                                        : "btn_recvpost_en_normal.png"),
                               Sprite::createWithSpriteFrameName(korean ? "btn_recvpost_kr_selected.png"
                                                                        : "btn_recvpost_en_selected.png"),
                               this, &PostView::ButtonCallback);
    if (receiveAll) {
        receiveAll->setAnchorPoint({1, 0.5f});
        receiveAll->setPosition(m_ptCenter.x + 210, m_ptCenter.y + 244);
        receiveAll->setTag(kReceiveAllTag);
    }
    Menu* menu = Menu::create(close, receiveAll);
    menu->setPosition(0, 0);
    addChild(menu, 10);

    m_pStatus = Label::createWithTTF(localText("받은 메세지를 확인중입니다.\n잠시 기다려주세요. ",
                                               "Checking out the message received.\nPlease wait a moment. "),
                                     kFont, 25);
    if (m_pStatus) {
        m_pStatus->setPosition(m_ptCenter.x, m_ptCenter.y + 16);
        addChild(m_pStatus, 1, kStatusTag);
    }
    if (Label* notice = Label::createWithTTF(
            localText("3일이 지난 메세지는 삭제됩니다.", "Message deleted after 3days."), kFont, 18)) {
        notice->setAnchorPoint({0, 0.5f});
        notice->setPosition(m_ptCenter.x - 260, m_ptCenter.y + 245);
        addChild(notice, 1);
    }

    m_pTable = TableView::create(this, Size(kRowWidth, 500));
    m_pTable->setDelegate(this);
    m_pTable->setPosition(m_ptCenter.x - 273, m_ptCenter.y - 279);
    addChild(m_pTable, 1, kTableTag);
    return true;
}

void PostView::UpdateUserData()
{
    m_changedCallback.run(this);
}

void PostView::onEnter()
{
    BaseLayer::onEnter();
    setKeypadEnabled(true);
    m_posts.clear();
    RequestPostList();
}

void PostView::onExit()
{
    // Closed while a request was out: the overlay goes with the mailbox.
    hideOverlay();
    TextureCache::getInstance().removeTextureForKey(kBackImage);
    BaseLayer::onExit();
}

void PostView::showOverlay()
{
    if (!m_bOverlayShown)
        EnableLoadingOnTop();
    m_bOverlayShown = true;
}

void PostView::hideOverlay()
{
    if (m_bOverlayShown)
        DisableLoadingOnTop();
    m_bOverlayShown = false;
}

void PostView::keyBackClicked()
{
    if (Native::GetClientType() != kPaidClient && RandomInt(0, 100) > 20)
        Native::showAdsFull();
    m_closeCallback.run(this);
}

bool PostView::onTouchBegan(Touch*)
{
    return true;
}

void PostView::ButtonCallback(Ref* sender)
{
    auto* item = dynamic_cast<Node*>(sender);
    if (!item)
        return;
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    if (item->getTag() == kCloseTag)
        keyBackClicked();
    else if (item->getTag() == kReceiveAllTag)
        SendReadPostItem();
}

// The list ---------------------------------------------------------------------

void PostView::RequestPostList()
{
    showOverlay();
    ServerRequest::post("/post_list.php", "PostList", RequestBody::forPlayer(false), this,
                        &PostView::OnPostListCompleted);
}

void PostView::OnPostListCompleted(HttpClient*, HttpResponse* response)
{
    readPostList(response);
}

_PostItem PostView::readPost(const rapidjson::Value& entry)
{
    _PostItem post;
    post.sender = textOf(entry, "sender");
    post.shownSender = post.sender;
    std::string message = textOf(entry, "msg");
    if (isKoreanPlayer()) {
        std::string korean = textOf(entry, "msgkr");
        if (korean.size() >= kKoreanTextMinBytes)
            message = std::move(korean);
    }
    // A malformed escape shows the text as it came rather than nothing.
    if (!urlstring::tryUrlDecode(message, post.message))
        post.message = message;
    post.postId = intOf(entry, "id");
    post.itemType = intOf(entry, "item_type");
    post.itemCount = intOf(entry, "item_count");
    return post;
}

void PostView::readPostList(const HttpResponse* response)
{
    log("onPostListComplete");
    hideOverlay();
    ServerReply reply = judgeReply(response, ReplyFormat::PlainJson);
    // No answer: the waiting text stays. (The list has no "result" of its own.)
    if (reply.status == ServerReply::Status::TransportFailed)
        return;
    if (reply.status != ServerReply::Status::Malformed) {
        auto list = reply.doc.FindMember("PostList");
        const bool hasList = list != reply.doc.MemberEnd();
        if (hasList && !list->value.IsArray())
            return;
        const rapidjson::SizeType count = hasList ? list->value.Size() : 0;
        if (count > 0 && m_pStatus)
            m_pStatus->setVisible(false);
        if (count == 0)
            showNoMessages();
        for (rapidjson::SizeType i = 0; i < count; ++i)
            if (list->value[i].IsObject())
                m_posts.push_back(readPost(list->value[i]));
    }
    m_pTable->reloadData();
}

void PostView::showNoMessages()
{
    if (m_pStatus) {
        m_pStatus->setString(noMessagesText());
        m_pStatus->setVisible(true);
    }
    UserData::getInstance()->m_bUnreadMessage = false;
}

// Receiving ------------------------------------------------------------------------

void PostView::SendReadPostItem()
{
    showOverlay();
    RequestBody body = RequestBody::forPlayer(false);
    body.add("postidx", std::string("all"));
    ServerRequest::post("/recv_postitem.php", "PostRecv", body, this, &PostView::onSendRecvPostComplete);
}

void PostView::onSendRecvPostComplete(HttpClient*, HttpResponse* response)
{
    hideOverlay();
    ServerReply reply = judgeReply(response, ReplyFormat::PlainJson);
    if (!reply.doc.IsObject() || reply.status == ServerReply::Status::Malformed)
        return;
    reply.applyUserDocument();
    if (!reply.isSuccess())
        return;
    m_posts.clear();
    m_pTable->reloadData();
    UpdateUserData();
    showNoMessages();
}

void PostView::removePost(int postId)
{
    for (auto post = m_posts.begin(); post != m_posts.end(); ++post) {
        if (post->postId == postId) {
            m_posts.erase(post);
            break;
        }
    }
    m_pTable->reloadData();
    UpdateUserData();
    if (m_posts.empty())
        showNoMessages();
}

// The table --------------------------------------------------------------------------

unsigned PostView::numberOfCellsInTableView(TableView* table)
{
    return table && table->getTag() == kTableTag ? static_cast<unsigned>(m_posts.size()) : 0;
}

Size PostView::cellSizeForTable(TableView*)
{
    return Size(kRowWidth, kRowHeight);
}

TableViewCell* PostView::tableCellAtIndex(TableView* table, unsigned idx)
{
    if (!table || table->getTag() != kTableTag || idx >= m_posts.size())
        return nullptr;
    auto* cell = dynamic_cast<PostViewCell*>(table->dequeueCell());
    if (!cell)
        cell = PostViewCell::create(m_rows);
    cell->UpdateData(m_posts[idx]);
    return cell;
}
