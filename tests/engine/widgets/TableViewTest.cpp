// TableView: which rows it asks for, how it reuses them, how far it drags, what a tap selects.
#include "engine/scene/TableView.h"
#include <set>

#include "EngineFixture.h"

using namespace engine;

namespace {

// Rows of 545 × 70 in a 545 × 500 view whose bottom-left corner is at (100, 100).
constexpr float kRowHeight = 70;
constexpr Size kViewSize{545, 500};
constexpr Vec2 kViewOrigin{100, 100};

class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    unsigned count = 20;
    float viewHeight = kViewSize.height;
    std::vector<unsigned> asked;       // indices asked for, in order
    std::vector<unsigned> askedReused; // those answered with a dequeued cell
    std::vector<unsigned> touched;

    unsigned numberOfCellsInTableView(TableView*) override { return count; }
    Size cellSizeForTable(TableView*) override { return {kViewSize.width, kRowHeight}; }
    TableViewCell* tableCellAtIndex(TableView* table, unsigned idx) override
    {
        asked.push_back(idx);
        TableViewCell* cell = table->dequeueCell();
        if (cell)
            askedReused.push_back(idx);
        return cell ? cell : TableViewCell::create();
    }
    void tableCellTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }

    void forget() { asked.clear(), askedReused.clear(), touched.clear(); }
};

std::vector<unsigned> range(unsigned first, unsigned end)
{
    std::vector<unsigned> out;
    for (unsigned i = first; i < end; ++i)
        out.push_back(i);
    return out;
}

std::vector<unsigned> shownRows(const TableView* table)
{
    std::vector<unsigned> out;
    for (const auto& cell : table->getVisibleCells())
        out.push_back(cell->getIdx());
    return out;
}

class TableViewTest : public EngineFixture
{
protected:
    TableView* makeTable()
    {
        Scene* scene = runScene();
        TableView* table = TableView::create(&rows, {kViewSize.width, rows.viewHeight});
        table->setDelegate(&rows);
        table->setPosition(kViewOrigin);
        scene->addChild(table); // entering the stage loads the rows
        return table;
    }

    // A drag by `dy` design units starting at (x, y) in design space, in small steps.
    void drag(float x, float y, float dy)
    {
        director()->handleTouchBegan(1, x, 720 - y);
        for (int step = 1; step <= 4; ++step)
            director()->handleTouchMoved(1, x, 720 - (y + dy * step / 4));
        director()->handleTouchEnded(1, x, 720 - (y + dy));
    }

    // World y of a row's bottom edge.
    static float rowBottom(const TableViewCell* cell) { return cell->convertToWorldSpace(Vec2::ZERO).y; }

    Rows rows;
};

TEST_F(TableViewTest, AsksForExactlyTheRowsInView)
{
    struct Case
    {
        const char* name;
        unsigned count;
        float viewHeight;
        std::vector<unsigned> expected;
    } cases[] = {
        {"seven rows and part of the eighth", 20, 500, range(0, 8)},
        {"exactly seven rows: the eighth only touches the edge", 20, 490, range(0, 7)},
        {"fewer rows than fit", 3, 500, range(0, 3)},
        {"no rows", 0, 500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rows = Rows();
        rows.count = c.count;
        rows.viewHeight = c.viewHeight;
        TableView* table = makeTable();
        EXPECT_EQ(rows.asked, c.expected);
        EXPECT_EQ(shownRows(table), c.expected);
        if (TableViewCell* top = table->cellAtIndex(0)) { // row 0 sits at the top of the view
            EXPECT_FLOAT_EQ(rowBottom(top), kViewOrigin.y + c.viewHeight - kRowHeight);
        }
    }
}

TEST_F(TableViewTest, DraggingUpReusesTheRowsThatLeftTheView)
{
    TableView* table = makeTable();
    TableViewCell* row0 = table->cellAtIndex(0);
    TableViewCell* row1 = table->cellAtIndex(1);
    rows.forget();

    drag(300, 200, 2 * kRowHeight); // finger up by two rows

    EXPECT_FLOAT_EQ(table->getScrollOffset(), 2 * kRowHeight);
    EXPECT_EQ(rows.asked, (std::vector<unsigned>{8, 9}));
    EXPECT_EQ(rows.askedReused, (std::vector<unsigned>{8, 9}));
    EXPECT_EQ(shownRows(table), range(2, 10));
    // The two cells that left at the top now show rows 8 and 9.
    EXPECT_EQ((std::set<TableViewCell*>{table->cellAtIndex(8), table->cellAtIndex(9)}),
              (std::set<TableViewCell*>{row0, row1}));
    EXPECT_FLOAT_EQ(rowBottom(table->cellAtIndex(2)), kViewOrigin.y + kViewSize.height - kRowHeight);
    EXPECT_TRUE(rows.touched.empty()) << "a drag is not a tap";
}

TEST_F(TableViewTest, DragStopsAtTheFirstAndTheLastRow)
{
    TableView* table = makeTable();

    drag(300, 200, -300); // pulling the first row down goes nowhere
    EXPECT_FLOAT_EQ(table->getScrollOffset(), 0);
    EXPECT_EQ(shownRows(table), range(0, 8));

    drag(300, 150, 5000); // far past the end: the last row rests on the bottom edge
    EXPECT_FLOAT_EQ(table->getScrollOffset(), 20 * kRowHeight - kViewSize.height);
    EXPECT_EQ(shownRows(table), range(12, 20));
    EXPECT_FLOAT_EQ(rowBottom(table->cellAtIndex(19)), kViewOrigin.y);

    drag(300, 150, -5000);
    EXPECT_FLOAT_EQ(table->getScrollOffset(), 0);
    EXPECT_EQ(shownRows(table), range(0, 8));
}

TEST_F(TableViewTest, TapSelectsTheRowUnderTheFinger)
{
    TableView* table = makeTable();
    float top = kViewOrigin.y + kViewSize.height;

    tap(300, top - 3 * kRowHeight - 35); // the middle of row 3
    tap(300, top - 5);                   // the top of row 0
    tap(300, kViewOrigin.y - 5);         // below the view
    tap(kViewOrigin.x - 5, top - 35);    // left of the view
    EXPECT_EQ(rows.touched, (std::vector<unsigned>{3, 0}));

    rows.forget();
    drag(300, 200, 100);
    tap(300, top - 35); // row 0 scrolled up by 100: the top row is now row 1
    EXPECT_EQ(rows.touched, (std::vector<unsigned>{1}));

    rows.forget();
    table->setVisible(false);
    tap(300, top - 35);
    EXPECT_TRUE(rows.touched.empty()) << "a hidden table takes no taps";
}

TEST_F(TableViewTest, ReloadAsksTheDataSourceAgain)
{
    TableView* table = makeTable();
    drag(300, 200, 600);
    ASSERT_FLOAT_EQ(table->getScrollOffset(), 600);

    rows.forget();
    rows.count = 3;
    table->reloadData();

    EXPECT_FLOAT_EQ(table->getScrollOffset(), 0) << "three rows cannot be scrolled";
    EXPECT_EQ(rows.asked, range(0, 3));
    EXPECT_EQ(rows.askedReused, range(0, 3)) << "the old rows' cells are reused";
    EXPECT_EQ(shownRows(table), range(0, 3));

    rows.forget();
    rows.count = 20;
    table->reloadData(); // the same rows again are still asked for: their content may have changed
    EXPECT_EQ(rows.asked, range(0, 8));
    EXPECT_EQ(table->getMaxScrollOffset(), 20 * kRowHeight - kViewSize.height);
}

} // namespace
