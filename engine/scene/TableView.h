#pragma once

#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/scene/Layer.h"

namespace engine {

class TableView;

// One row of a table. The table sets its index and its position; what it
// shows is up to the data source, which fills it in `tableCellAtIndex`.
class TableViewCell : public Node
{
public:
    static TableViewCell* create();

    // The row this cell shows; kNoIndex while it waits for reuse.
    static constexpr unsigned kNoIndex = ~0u;
    unsigned getIdx() const { return m_idx; }
    void setIdx(unsigned idx) { m_idx = idx; }

    const char* typeName() const override { return "TableViewCell"; }

protected:
    TableViewCell() = default;

private:
    unsigned m_idx = kNoIndex;
};

class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual unsigned numberOfCellsInTableView(TableView* table) = 0;
    // The cell for a row, usually `table->dequeueCell()` filled in again, or a new one.
    virtual TableViewCell* tableCellAtIndex(TableView* table, unsigned idx) = 0;
    // Every row the same size unless a row says otherwise.
    virtual Size cellSizeForTable(TableView* table) = 0;
    virtual Size tableCellSizeForIndex(TableView* table, unsigned) { return cellSizeForTable(table); }
};

class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    // A tap (a touch that did not drag) on a row.
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
};

// A vertical list filled from the top: row 0 at the top, dragged up to show
// the rows below. Its position places its bottom-left corner (like a layer),
// its content size is the view's size.
//
// Only the rows that intersect the view exist as children; a row scrolled out
// goes to the free list, where `dequeueCell` finds it for the data source.
// Dragging stops at the first and at the last row. Rows are drawn clipped to
// the view.
class TableView : public Layer
{
public:
    // nullptr data source is allowed and means an empty table.
    static TableView* create(TableViewDataSource* dataSource, const Size& viewSize);

    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    TableViewDataSource* getDataSource() const { return m_dataSource; }
    void setDelegate(TableViewDelegate* delegate) { m_delegate = delegate; }
    TableViewDelegate* getDelegate() const { return m_delegate; }

    // Forgets every row and asks the data source again (count, sizes, the visible cells).
    // The scroll position is kept as far as the new rows allow.
    void reloadData();
    // A cell that scrolled out of view, ready to be filled again; nullptr when none is free.
    // Autoreleased: the data source returns it from `tableCellAtIndex` or lets it go.
    TableViewCell* dequeueCell();
    // The shown cell of a row; nullptr when the row is not in view.
    TableViewCell* cellAtIndex(unsigned idx) const;
    const std::vector<RefPtr<TableViewCell>>& getVisibleCells() const { return m_cellsUsed; }

    // How far the rows have been scrolled up from the top, clamped to the rows' extent.
    float getScrollOffset() const { return m_scroll; }
    void setScrollOffset(float offset);
    float getMaxScrollOffset() const;

    void setContentSize(const Size& size) override;
    void visit(Renderer* renderer, const AffineTransform& parentToWorld) override;
    void onEnter() override;
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    void onTouchCancelled(Touch* touch) override;

    const char* typeName() const override { return "TableView"; }

protected:
    TableView(TableViewDataSource* dataSource, const Size& viewSize);

private:
    void layoutRows();
    void updateCells();
    void recycle(TableViewCell* cell);
    bool isShownOnScreen() const;
    // The row under a point in the table's space, or kNoIndex.
    unsigned rowAt(Vec2 point) const;
    // Top edge of a row measured down from the top of the content.
    float rowTop(unsigned idx) const { return m_rowTops[idx]; }
    float rowHeight(unsigned idx) const { return m_rowTops[idx + 1] - m_rowTops[idx]; }

    TableViewDataSource* m_dataSource;
    TableViewDelegate* m_delegate = nullptr;
    Node* m_container = nullptr;                    // holds the shown cells; moves with the scroll
    std::vector<float> m_rowTops;                   // row count + 1 entries; the last is the total height
    std::vector<RefPtr<TableViewCell>> m_cellsUsed; // sorted by index
    std::vector<RefPtr<TableViewCell>> m_cellsFree;
    float m_scroll = 0;
    float m_dragStartScroll = 0;
    bool m_loaded = false;
    bool m_dragging = false;
};

} // namespace engine
