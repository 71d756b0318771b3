#pragma once

#include <memory>
#include <vector>

#include <rapidjson/document.h>

#include "BaseLayer.h"
#include "PopupCallback.h"
#include "PostViewCell.h"

#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"
#include "engine/scene/TableView.h"

// The mailbox: the messages the game server holds for the player, each
// optionally with an item, received one at a time or all at once. It tells
// its owner through the changed handler when the record changed and through
// the close handler when it is done; it never removes itself.
class PostView : public BaseLayer, public engine::TableViewDataSource, public engine::TableViewDelegate
{
public:
    static constexpr int kTableTag = 100;
    static constexpr int kCloseTag = 101;
    static constexpr int kStatusTag = 102;
    static constexpr int kReceiveAllTag = 103;
    static constexpr float kRowWidth = 545, kRowHeight = 70;

    static PostView* create();
    // Builds the page and takes touches. The parent is the screen that opened it.
    bool initWithLayer(engine::Node* parent);
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_closeCallback.set(target, selector);
    }
    template <class T> void SetChangedCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_changedCallback.set(target, selector);
    }
    void UpdateUserData();

    void onEnter() override;
    void onExit() override;
    void keyBackClicked() override;
    bool onTouchBegan(engine::Touch* touch) override;
    const char* typeName() const override { return "PostView"; }

    void ButtonCallback(engine::Ref* sender);
    void RequestPostList();
    void OnPostListCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void readPostList(const engine::HttpResponse* response);
    void SendReadPostItem();
    void onSendRecvPostComplete(engine::HttpClient* client, engine::HttpResponse* response);
    // A row's message was received: the first item with that id leaves the list.
    void removePost(int postId);

    // The loading overlay of the mailbox's requests (one, however many are out).
    void showOverlay();
    void hideOverlay();

    unsigned numberOfCellsInTableView(engine::TableView* table) override;
    engine::TableViewCell* tableCellAtIndex(engine::TableView* table, unsigned idx) override;
    engine::Size cellSizeForTable(engine::TableView* table) override;
    void tableCellTouched(engine::TableView*, engine::TableViewCell*) override {}

    const std::vector<_PostItem>& posts() const { return m_posts; }
    engine::TableView* getTable() const { return m_pTable; }

private:
    PostView();
    void showNoMessages();
    static _PostItem readPost(const rapidjson::Value& entry);

    std::vector<_PostItem> m_posts;
    engine::TableView* m_pTable = nullptr;
    engine::Label* m_pStatus = nullptr;
    PopupCallback m_closeCallback;
    PopupCallback m_changedCallback;
    engine::Vec2 m_ptCenter;
    // What the rows' requests reach the mailbox through: it expires with the mailbox.
    std::shared_ptr<const PostViewCell::Mailbox> m_rows;
    bool m_bOverlayShown = false;
};
