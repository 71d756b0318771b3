#include "PostViewCell.h"

#include "LocalText.h"
#include "ServerRequest.h"
#include "SoundManager.h"
#include "urlstring.h"

#include "engine/base/Log.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kEmptyIcon = "icon_empty.png";
constexpr Vec2 kLeftMiddle{0, 0.5f};
constexpr float kTextGap = 8; // between a row's text and the picture after it

// The icon of each item type with goods; other types show the empty icon.
constexpr const char* kIcons[] = {nullptr,           "icon_postcoin2.png",
                                  "icon_ticket.png", "icon_antibreak.png",
                                  "icon_probup.png", "icon_life.png"};

Label* addLabel(Node* cell, int tag, float size, const Color3B& color, Vec2 position)
{
    Label* label = Label::createWithTTF("", kFont, size);
    if (!label)
        return nullptr;
    label->setColor(color);
    label->setAnchorPoint(kLeftMiddle);
    label->setPosition(position);
    cell->addChild(label, 1, tag);
    return label;
}

} // namespace

PostViewCell* PostViewCell::create(std::weak_ptr<const Mailbox> mailbox)
{
    auto* cell = new PostViewCell(std::move(mailbox));
    cell->autorelease();
    cell->build();
    return cell;
}

PostViewCell::PostViewCell(std::weak_ptr<const Mailbox> mailbox) : m_pPostView(std::move(mailbox))
{
}

void PostViewCell::build()
{
    if (Sprite* back = Sprite::createWithSpriteFrameName("list_cell.png")) {
        back->setAnchorPoint({0, 0});
        back->setPosition(0, 0);
        addChild(back, 0);
    }
    const bool korean = isKoreanPlayer();
    const char* normal = korean ? "btn_recvpost_kr_normal.png" : "btn_recvpost_en_normal.png";
    const char* selected = korean ? "btn_recvpost_kr_selected.png" : "btn_recvpost_en_selected.png";
    MenuItemSprite* receive = MenuItemSprite::create(Sprite::createWithSpriteFrameName(normal),
                                                     Sprite::createWithSpriteFrameName(selected), this,
                                                     &PostViewCell::ButtonCallback);
    if (receive) {
        receive->setAnchorPoint({1, 0.5f});
        receive->setPosition(530, 29);
        receive->setTag(kReceiveTag);
    }
    Menu* menu = Menu::create(receive);
    menu->setPosition(0, 0);
    addChild(menu, 2, kButtonMenuTag);
    Label* sender = addLabel(this, kSenderTag, 20, Color3B(251, 232, 135), {15, 18});
    Label* message = addLabel(this, kMessageTag, 18, Color3B::WHITE, {15, 45});
    Sprite* icon = Sprite::createWithSpriteFrameName(kEmptyIcon);
    if (icon) {
        icon->setPosition(120, 17);
        icon->setScale(0.75f);
        addChild(icon, 1, kIconTag);
    }
    Label* count = addLabel(this, kCountTag, 18, Color3B(226, 162, 9), {140, 15});
    // A row shows what fits of a long sender or message, up to the icon or the button; a
    // count is drawn smaller rather than cut.
    const float buttonStart = receive ? receive->getBoundingBox().getMinX() : 530;
    if (sender)
        sender->setWidthLimit((icon ? icon->getBoundingBox().getMinX() : 140) - kTextGap - 15,
                              TextOverflow::Ellipsis);
    if (message)
        message->setWidthLimit(buttonStart - kTextGap - 15, TextOverflow::Ellipsis);
    if (count)
        count->setWidthLimit(buttonStart - kTextGap - 140);
}

const char* PostViewCell::iconFor(int itemType)
{
    constexpr int kIconCount = static_cast<int>(sizeof kIcons / sizeof kIcons[0]);
    return itemType >= 1 && itemType < kIconCount ? kIcons[itemType] : kEmptyIcon;
}

std::string PostViewCell::countText(int itemType, int count)
{
    if (!hasItem(itemType))
        return " ";
    if (itemType != 1) {
        std::string text;
        AddComma(count, text);
        return text;
    }
    // Written back to front: AddComma appends the reversed digits, then turns the whole text round.
    std::string text = " G";
    AddComma(count, text);
    return text;
}

void PostViewCell::UpdateData(const _PostItem& item)
{
    m_item = item;
    if (auto* sender = dynamic_cast<Label*>(getChildByTag(kSenderTag)))
        sender->setString(item.shownSender);
    if (auto* message = dynamic_cast<Label*>(getChildByTag(kMessageTag)))
        message->setString(item.message);
    if (auto* icon = dynamic_cast<Sprite*>(getChildByTag(kIconTag)))
        if (SpriteFrame* frame = SpriteFrameCache::getInstance().getSpriteFrameByName(iconFor(item.itemType)))
            icon->setSpriteFrame(frame);
    if (auto* count = dynamic_cast<Label*>(getChildByTag(kCountTag)))
        count->setString(countText(item.itemType, item.itemCount));
    if (Node* menu = getChildByTag(kButtonMenuTag))
        if (Node* receive = menu->getChildByTag(kReceiveTag))
            receive->setVisible(hasItem(item.itemType));
}

void PostViewCell::ButtonCallback(Ref*)
{
    SoundManager::sharedManager()->PlayEffect("Sound/Effects/button_click.wav", false);
    SendReadPostItem();
}

void PostViewCell::SendReadPostItem()
{
    if (std::shared_ptr<const Mailbox> mailbox = m_pPostView.lock())
        mailbox->coverWhileSending();
    RequestBody body = RequestBody::forPlayer(false);
    body.add("postidx", m_item.postId);
    ServerRequest::post("/recv_postitem.php", "PostRecv", body, this, &PostViewCell::onSendRecvPostComplete);
}

void PostViewCell::onSendRecvPostComplete(HttpClient*, HttpResponse* response)
{
    log("onSendPostImageMessageComplete");
    std::shared_ptr<const Mailbox> mailbox = m_pPostView.lock();
    if (mailbox) {
        log("m_pPostView - SendReadPostItemComplete");
        mailbox->uncover();
    } else {
        log("m_pPostView - is NULL");
    }
    ServerReply reply = judgeReply(response, ReplyFormat::PlainJson);
    if (!reply.doc.IsObject() || reply.status == ServerReply::Status::Malformed)
        return;
    reply.applyUserDocument();
    if (reply.isSuccess() && mailbox)
        mailbox->received(m_item.postId);
}
