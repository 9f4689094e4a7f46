// The grid window: a table whose rows are the list window's items (addressed by item ids) and
// whose columns are addressed by 16-bit column ids of their own. The first column always exists
// and has the id KWS_GRID_FIRST_COLUMN. Widths are in pixels.
#pragma once

#include <cstdint>

#include "kws/KWSListWindow.h"

KOS_DEFINE_ID(IID_KWSGridWindow, "{91440994-8EDF-445E-BF58-F7CE3B98365F}");

inline constexpr uint16_t KWS_GRID_FIRST_COLUMN = 0xFFFE;
// Creation and GetStyle flag: rows carry check boxes.
inline constexpr uint32_t KWS_GRID_CHECK_BOXES = 0x8000000;

class KWSGridWindow : public KWSListWindow {
public:
    // A new string for the caller; false (out null) when the control has no such column.
    virtual bool GetColumnText(uint16_t column, KOSString** out) = 0;
    virtual bool SetColumnText(uint16_t column, const char16_t* text) = 0;
    virtual float GetColumnWidth(uint16_t column) = 0;
    virtual bool SetColumnWidth(uint16_t column, float width) = 0;
    virtual bool AddColumn(uint16_t column, const char16_t* text, float width) = 0;
    virtual bool InsertColumn(uint16_t column, uint16_t index, const char16_t* text, float width) = 0;
    virtual bool RemoveColumn(uint16_t column) = 0;
    virtual uint16_t GetColumnCount() = 0;
    // KWS_NO_ITEM when there is no column at the index.
    virtual uint16_t GetColumnID(uint16_t index) = 0;
    // KWS_NO_ITEM when no column has the id.
    virtual uint16_t GetColumnIndex(uint16_t column) = 0;
    // A new string for the caller; false (out null) when the control has no such cell.
    virtual bool GetCellText(uint16_t item, uint16_t column, KOSString** out) = 0;
    virtual bool SetCellText(uint16_t item, uint16_t column, const char16_t* text) = 0;
};
