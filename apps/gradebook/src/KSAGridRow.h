// KSAGridRow: one row of the gradebook grid with its cells, texts under column ids. A missing
// cell reads as empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KSAGridColumn.h"

struct KSAGridRow {
    uint16_t id = GRID_NO_ID;
    std::map<uint16_t, std::u16string> cells;

    // The cell under `column`, borrowed; null when the row holds none.
    const std::u16string* Cell(uint16_t column) const
    {
        const auto it = cells.find(column);
        return it != cells.end() ? &it->second : nullptr;
    }
};
