/*
 * Shows a long vertical list while keeping child nodes only for the rows in view. reloadData()
 * turns the row heights into running sums, then setScrollOffset() clamps the scroll, moves the
 * container and calls updateCells(), which recycles cells that left the view and asks the data
 * source for missing rows. A drag goes through setScrollOffset() too, while a tap is mapped by
 * rowAt() to a shown cell and passed to the delegate. Row count and heights are read only on a
 * reload, so changed data needs reloadData().
 */
#include "engine/scene/TableView.h"

#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// A finger never stays quite still: a touch that moves less than this is still a tap.
constexpr float kTapSlop = 8;

} // namespace

TableViewCell* TableViewCell::create()
{
    auto* cell = new TableViewCell();
    cell->autorelease();
    return cell;
}

TableView* TableView::create(TableViewDataSource* dataSource, const Size& viewSize)
{
    auto* table = new TableView(dataSource, viewSize);
    table->autorelease();
    return table;
}

TableView::TableView(TableViewDataSource* dataSource, const Size& viewSize) : m_dataSource(dataSource)
{
    m_container = Node::create();
    addChild(m_container);
    // m_loaded is still false, so this does not ask the data source for rows yet; that waits for
    // onEnter() or an explicit reloadData().
    setContentSize(viewSize);
    setTouchEnabled(true);
}

void TableView::setContentSize(const Size& size)
{
    Layer::setContentSize(size);
    if (m_loaded)
        setScrollOffset(m_scroll); // the view's height moves the rows and the bounds
}

void TableView::visit(Renderer* renderer, const AffineTransform& parentToWorld)
{
    if (!renderer || !isVisible()) {
        Layer::visit(renderer, parentToWorld);
        return;
    }
    // The clip is the upright box around the transformed corners, so a rotated table clips
    // loosely: a 100x100 view turned by 45 degrees gets a box about 141 wide and high.
    Vec2 corners[4];
    quadCorners(parentToWorld * nodeToParentTransform(), Rect(Vec2::ZERO, getContentSize()), corners);
    Vec2 low = corners[0], high = corners[0];
    for (const Vec2& c : corners) {
        low = {std::min(low.x, c.x), std::min(low.y, c.y)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y)};
    }
    renderer->pushClip(Rect(low, Size(high.x - low.x, high.y - low.y)));
    Layer::visit(renderer, parentToWorld);
    renderer->popClip();
}

void TableView::onEnter()
{
    Layer::onEnter();
    if (!m_loaded)
        reloadData();
}

void TableView::reloadData()
{
    m_loaded = true;
    // recycle() removes the cell from m_cellsUsed, which is what ends this loop. All cells are
    // free before the rows are laid out again, so the data source can dequeue them for the new
    // rows.
    while (!m_cellsUsed.empty())
        recycle(m_cellsUsed.back().get());
    layoutRows();
    setScrollOffset(m_scroll);
}

void TableView::layoutRows()
{
    unsigned count = m_dataSource ? m_dataSource->numberOfCellsInTableView(this) : 0;
    // Heights 40, 40 and 60 give 0, 40, 80, 140. An empty table still gets the single 0, which
    // updateCells() relies on when it subtracts one from the size.
    m_rowTops.assign(1, 0.0f);
    m_rowTops.reserve(count + 1);
    for (unsigned idx = 0; idx < count; ++idx)
        m_rowTops.push_back(m_rowTops.back() + m_dataSource->tableCellSizeForIndex(this, idx).height);
}

float TableView::getMaxScrollOffset() const
{
    float total = m_rowTops.empty() ? 0 : m_rowTops.back();
    return std::max(0.0f, total - m_contentSize.height);
}

void TableView::setScrollOffset(float offset)
{
    // The upper bound is never below zero, as std::clamp requires; rows shorter than the view
    // simply cannot scroll.
    m_scroll = std::clamp(offset, 0.0f, getMaxScrollOffset());
    // Content coordinates run down from the view's top edge; the container lifts them by the scroll.
    m_container->setPosition(0, m_contentSize.height + m_scroll);
    updateCells();
}

void TableView::recycle(TableViewCell* cell)
{
    // Erasing from the list and leaving the parent both drop references; this one carries the cell
    // over to the free list.
    RefPtr<TableViewCell> keep(cell);
    std::erase(m_cellsUsed, keep);
    cell->removeFromParentAndCleanup(true);
    cell->setIdx(TableViewCell::kNoIndex);
    m_cellsFree.push_back(keep);
}

void TableView::updateCells()
{
    if (!m_loaded || !m_dataSource)
        return;
    // A row is in view when it overlaps [scroll, scroll + height) measured down from the top.
    float viewTop = m_scroll, viewBottom = m_scroll + m_contentSize.height;
    unsigned count = static_cast<unsigned>(m_rowTops.size() - 1);
    // Finds the first row whose bottom edge lies below the view's top. With tops 0, 40, 80, 140
    // and a scroll of 40, the search stops at 80, so first is 1: row 0 ends exactly at the edge
    // and is out.
    auto firstBelowTop = std::upper_bound(m_rowTops.begin() + 1, m_rowTops.end(), viewTop);
    unsigned first = static_cast<unsigned>(firstBelowTop - m_rowTops.begin()) - 1;
    unsigned last = first; // one past the last row in view
    while (last < count && rowTop(last) < viewBottom)
        ++last;

    // Collected first, because recycle() erases from m_cellsUsed and would break the loop over it.
    std::vector<TableViewCell*> outOfView;
    for (const RefPtr<TableViewCell>& cell : m_cellsUsed) {
        if (cell->getIdx() < first || cell->getIdx() >= last)
            outOfView.push_back(cell.get());
    }
    for (TableViewCell* cell : outOfView)
        recycle(cell);

    for (unsigned idx = first; idx < last; ++idx) {
        // Rows already shown keep their cell, so scrolling does not fill them again.
        if (cellAtIndex(idx))
            continue;
        TableViewCell* cell = m_dataSource->tableCellAtIndex(this, idx);
        if (!requireNode(cell, "TableView: tableCellAtIndex"))
            continue;
        cell->setIdx(idx);
        cell->setAnchorPoint(Vec2::ZERO);
        // Content runs down from the container's origin, so a cell's bottom-left corner is at
        // minus its bottom edge. For heights 40, 40, 60, row 1 sits at -80; in a view 100 high
        // with no scroll the container is at 100, and the row spans 20 to 60.
        cell->setPosition(0, -(rowTop(idx) + rowHeight(idx)));
        m_container->addChild(cell);
        RefPtr<TableViewCell> used(cell);
        // Scrolling back up adds rows before the shown ones, so the cell goes in at its sorted
        // place, not at the end.
        auto at =
            std::lower_bound(m_cellsUsed.begin(), m_cellsUsed.end(), idx,
                             [](const RefPtr<TableViewCell>& c, unsigned i) { return c->getIdx() < i; });
        m_cellsUsed.insert(at, used);
        std::erase(m_cellsFree, used); // a data source may hand back a free cell without dequeuing it
    }
}

TableViewCell* TableView::dequeueCell()
{
    if (m_cellsFree.empty())
        return nullptr;
    TableViewCell* cell = m_cellsFree.back().get();
    // Takes a reference before pop_back() drops the free list's own, so the cell outlives this
    // call.
    cell->retain();
    cell->autorelease();
    m_cellsFree.pop_back();
    return cell;
}

TableViewCell* TableView::cellAtIndex(unsigned idx) const
{
    for (const RefPtr<TableViewCell>& cell : m_cellsUsed) {
        if (cell->getIdx() == idx)
            return cell.get();
    }
    return nullptr;
}

unsigned TableView::rowAt(Vec2 point) const
{
    if (point.x < 0 || point.x >= m_contentSize.width || point.y < 0 || point.y >= m_contentSize.height)
        return TableViewCell::kNoIndex;
    // Turns a height above the bottom edge into a distance down the content. In a view 100 high
    // scrolled by 40, y = 70 gives 70; with tops 0, 40, 80, 140 that is row 1. A point below the
    // last row finds none.
    float down = m_contentSize.height - point.y + m_scroll;
    auto below = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), down);
    if (below == m_rowTops.begin() || below == m_rowTops.end())
        return TableViewCell::kNoIndex;
    return static_cast<unsigned>(below - m_rowTops.begin()) - 1;
}

// Checks the parents too, since a table inside a hidden node still counts as visible itself.
bool TableView::isShownOnScreen() const
{
    for (const Node* node = this; node; node = node->getParent()) {
        if (!node->isVisible())
            return false;
    }
    return true;
}

bool TableView::onTouchBegan(Touch* touch)
{
    if (!isShownOnScreen())
        return false;
    Vec2 local = convertToNodeSpace(touch->getLocation());
    if (!Rect(Vec2::ZERO, m_contentSize).containsPoint(local))
        return false;
    m_dragging = false;
    m_dragStartScroll = m_scroll;
    return true;
}

void TableView::onTouchMoved(Touch* touch)
{
    // Measured from the start of the touch and added to the scroll at that moment, so small steps
    // do not add up errors. Both points are in the table's space, which keeps the rows under the
    // finger when the table is scaled.
    float moved =
        convertToNodeSpace(touch->getLocation()).y - convertToNodeSpace(touch->getStartLocation()).y;
    // Moving sideways by 8 or more also ends the tap, even though the scroll stays put. Once
    // dragging, coming back to the start does not make it a tap again.
    if (!m_dragging && std::fabs(moved) < kTapSlop &&
        (touch->getLocation() - touch->getStartLocation()).length() < kTapSlop)
        return;
    m_dragging = true;
    // Moving the finger up lifts the rows: the scroll follows the finger exactly.
    setScrollOffset(m_dragStartScroll + moved);
}

void TableView::onTouchEnded(Touch* touch)
{
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    unsigned idx = rowAt(convertToNodeSpace(touch->getLocation()));
    TableViewCell* cell = idx == TableViewCell::kNoIndex ? nullptr : cellAtIndex(idx);
    if (cell && m_delegate) {
        RefPtr<TableView> keep(this); // the delegate may remove the table
        m_delegate->tableCellTouched(this, cell);
    }
}

void TableView::onTouchCancelled(Touch*)
{
    m_dragging = false;
}

} // namespace engine
