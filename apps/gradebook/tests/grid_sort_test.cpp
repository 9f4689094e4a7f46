// Sorting against a selection sort that keeps equal rows in place (the order the owner's
// comparison defines): random tables of names and scores with repeated keys and missing cells,
// both directions, give the same row order, with far fewer comparisons.
#include <random>

#include "GridFixture.h"

namespace {

// Scores before names, scores by value, missing cells first.
int Compare(const std::u16string* a, const std::u16string* b, bool descending)
{
    const auto rank = [](const std::u16string* s) { return s == nullptr ? 0 : (!s->empty() && (*s)[0] <= u'9') ? 1 : 2; };
    int order = rank(a) - rank(b);
    if (order == 0 && a != nullptr && b != nullptr) {
        if (rank(a) == 1) {
            const double x = std::stod(std::string(a->begin(), a->end())), y = std::stod(std::string(b->begin(), b->end()));
            order = x < y ? -1 : x > y ? 1 : 0;
        } else {
            order = *a < *b ? -1 : *a > *b ? 1 : 0;
        }
    }
    order = order < 0 ? -1 : order > 0 ? 1 : 0;
    return descending ? -order : order;
}

class SortingCallback final : public RecordingGridCallback {
public:
    int CompareCells(KWSWindow*, uint16_t, const std::u16string* a, const std::u16string* b, bool descending) override
    {
        ++comparisons;
        return Compare(a, b, descending);
    }
};

class GridSort : public GradebookWindowTest {
protected:
    void SetUp() override
    {
        GradebookWindowTest::SetUp();
        grid.Attach(new KSAGridWindow(parent.Get(), 400, 300, &callback));
        grid->InsertColumn(99, 1, u"Key", 100, GRID_CELL_READ_ONLY, 0, nullptr);
    }
    void TearDown() override
    {
        grid.Release();
        GradebookWindowTest::TearDown();
    }
    SortingCallback callback;
    KDKPtr<KSAGridWindow> grid;
};

} // namespace

TEST_F(GridSort, MatchesTheSelectionSortForRandomTables)
{
    std::mt19937 random(20261215);
    const std::vector<std::u16string> keys = {u"Ann", u"Bob", u"ann", u"7", u"10", u"7.5", u"0", u"Zoe", u""};
    for (int table = 0; table < 12; ++table) {
        const uint16_t rows = static_cast<uint16_t>(2 + random() % 60);
        while (grid->GetRowCount() > 1) grid->RemoveRow(grid->GetRowIdAt(1));
        std::vector<std::pair<uint16_t, const std::u16string*>> reference; // row id, cell (null: none)
        for (uint16_t r = 1; r <= rows; ++r) {
            grid->AddRow(r);
            const size_t pick = random() % (keys.size() + 1);
            if (pick < keys.size()) grid->SetCellText(r, 1, keys[pick].c_str());
            reference.emplace_back(r, pick < keys.size() ? &keys[pick] : nullptr);
        }
        for (bool descending : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "table " << table << (descending ? " descending" : " ascending"));
            // The selection sort: the first of the smallest moves to the front of the rest.
            std::vector<std::pair<uint16_t, const std::u16string*>> expected = reference;
            for (size_t i = 0; i + 1 < expected.size(); ++i) {
                size_t best = i;
                for (size_t j = i + 1; j < expected.size(); ++j)
                    if (Compare(expected[best].second, expected[j].second, descending) > 0) best = j;
                if (best != i) {
                    const auto moved = expected[best];
                    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(best));
                    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(i), moved);
                }
            }
            // From the table's original order each time.
            for (uint16_t r = 1; r <= rows; ++r) grid->RemoveRow(r);
            for (const auto& [id, cell] : reference) {
                grid->AddRow(id);
                if (cell != nullptr) grid->SetCellText(id, 1, cell->c_str());
            }
            callback.comparisons = 0;
            grid->SortByColumn(1, descending);
            ASSERT_EQ(grid->GetRowCount(), rows + 1u);
            EXPECT_EQ(grid->GetRowIdAt(0), GRID_HEADER_ID);
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(grid->GetRowIdAt(static_cast<uint32_t>(i + 1)), expected[i].first) << "at " << i + 1;
            const double n = rows;
            EXPECT_LE(static_cast<double>(callback.comparisons), n * std::log2(n) + n);
        }
    }
    // The row-header column sorts nothing.
    const uint16_t first = grid->GetRowIdAt(1);
    callback.comparisons = 0;
    grid->SortRows(GRID_HEADER_ID, true);
    EXPECT_EQ(callback.comparisons, 0u);
    EXPECT_EQ(grid->GetRowIdAt(1), first);
}
