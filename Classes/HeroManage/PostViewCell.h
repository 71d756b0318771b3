#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/platform/HttpClient.h"
#include "engine/scene/TableView.h"

// One message of the mailbox.
struct _PostItem
{
    std::string sender;
    std::string shownSender;    // what the row shows
    std::string pictureAddress; // always empty
    std::string message;        // decoded
    int postId = 0;
    int itemType = 0; // 1 gold, 2–5 goods, 6–9 other items; anything else a plain message
    int itemCount = 0;
};

// One row of the mailbox (545 × 70): who sent it, the message, the item with
// its count and the receive button, which receives this message alone.
class PostViewCell : public engine::TableViewCell
{
public:
    // What a row asks of the mailbox that lists it: its loading overlay while
    // the row's request is out, and taking a received message off the list.
    struct Mailbox
    {
        std::function<void()> coverWhileSending;
        std::function<void()> uncover;
        std::function<void(int postId)> received;
    };

    static constexpr int kSenderTag = 1;
    static constexpr int kMessageTag = 3;
    static constexpr int kButtonMenuTag = 10;
    static constexpr int kReceiveTag = 11;
    static constexpr int kIconTag = 20;
    static constexpr int kCountTag = 21;

    // `mailbox` expires with the mailbox: a reply after that only applies the record.
    static PostViewCell* create(std::weak_ptr<const Mailbox> mailbox);

    void UpdateData(const _PostItem& item);
    // The icon frame and count label of an item type.
    static const char* iconFor(int itemType);
    static std::string countText(int itemType, int count);
    static bool hasItem(int itemType) { return itemType >= 1 && itemType <= 9; }

    void ButtonCallback(engine::Ref* sender);
    void SendReadPostItem();
    void onSendRecvPostComplete(engine::HttpClient* client, engine::HttpResponse* response);

    const _PostItem& item() const { return m_item; }
    const char* typeName() const override { return "PostViewCell"; }

private:
    explicit PostViewCell(std::weak_ptr<const Mailbox> mailbox);
    void build();

    _PostItem m_item;
    std::weak_ptr<const Mailbox> m_pPostView;
};
