#include "KSACellEditWindow.h"

#include <cmath>

#include "kdk/KDKModule.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

namespace {

// The element `name` of the layout as the interface `id`; null when absent.
template <class T>
KDKPtr<T> FindElement(KWSWindow* layout, const char16_t* name, const GUID& id)
{
    KDKPtr<KWSWindow> element;
    KDKPtr<T> typed;
    if (layout != nullptr && layout->GetElement(name, true, &element) && element.IsValid())
        element->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

void HideIfVisible(KWSWindow* window)
{
    if (window != nullptr && window->IsVisible()) window->SetVisible(false);
}

// The size the grid draws its cells' text at.
constexpr float kCellTextPoints = 10;

} // namespace

KSACellEditWindow::KSACellEditWindow(KWSWindow* parent, float width, float height, std::u16string face)
    : m_face(std::move(face))
{
    if (!KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateLayoutWindow(u"LAYOUT_GRADEBOOK_CELL_EDIT", 0, 0, width, height, 0x1000, 0, parent,
                                            &m_window) ||
        m_window == nullptr)
        return;
    m_window->UpdateLayout(false);
    m_edit = FindElement<KWSEditWindow>(m_window, u"EDIT_CELL", IID_KWSEditWindow);
    m_dropDown = FindElement<KWSListWindow>(m_window, u"DROP_DOWN_CELL", IID_KWSListWindow);
    if (m_edit.IsValid()) {
        m_edit->SetTextLimit(250);
        m_edit->SetPosition(0, 0);
        float editWidth = 0;
        m_edit->GetSize(&editWidth, &m_editHeight);
    }
    if (m_dropDown.IsValid()) m_dropDown->SetPosition(0, 0);
    HideIfVisible(m_edit.Get());
    HideIfVisible(m_dropDown.Get());
    HideIfVisible(m_window);
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KSACellEditWindow::~KSACellEditWindow()
{
    FreeItemIds();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    m_edit.Release();
    m_dropDown.Release();
}

uint32_t KSACellEditWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSACellEditWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void KSACellEditWindow::Show(uint16_t column, uint16_t row, const std::u16string& text, int kind,
                             const std::vector<std::u16string>& choices, float left, float top, float right,
                             float bottom, bool centred)
{
    m_column = column;
    m_row = row;
    m_openingText = text;
    m_currentText = text;
    if (m_window == nullptr) return;
    const float width = right - left, height = bottom - top;
    m_window->SetBounds(left, top, width, height);
    KWSWindow* shown = nullptr;
    if (kind == GRID_CELL_READ_ONLY) return;
    if (kind == GRID_CELL_EDIT && m_edit.IsValid()) {
        m_kind = GRID_CELL_EDIT;
        // The box keeps its one line's height and stands in the middle of a taller cell, its text
        // where the cell's own text is, not at the cell's top.
        const float boxHeight = m_editHeight > 0 && m_editHeight < height ? m_editHeight : height;
        m_window->SetBounds(left, top + std::floor((height - boxHeight) / 2), width, boxHeight);
        m_edit->SetSize(width, boxHeight);
        // The text in the cell's face and size, centred where the cell centres it.
        m_edit->SetTextLook(m_face.c_str(), kCellTextPoints, centred);
        m_edit->SetWindowText(text.c_str());
        // The edit box's own change notice set the current text; the opening text is the cell's.
        m_currentText = text;
        m_edit->SetSelection(0, -1);
        m_edit->SetVisible(true);
        shown = m_edit.Get();
    } else if (kind == GRID_CELL_DROP_DOWN && m_dropDown.IsValid()) {
        m_kind = GRID_CELL_DROP_DOWN;
        FillDropDown(choices);
        m_dropDown->SetSize(width, height);
        const auto it = m_valueToId.find(text);
        if (it != m_valueToId.end()) m_dropDown->SetSelectedItem(it->second);
        m_currentText = text; // a value outside the choices stays until the user picks one
        m_dropDown->SetVisible(true);
        shown = m_dropDown.Get();
    } else {
        m_kind = GRID_NO_ID;
        return;
    }
    shown->SetFocus();
    m_window->SetVisible(true);
}

void KSACellEditWindow::Close(bool restore)
{
    if (restore) m_currentText = m_openingText;
    HideIfVisible(m_edit.Get());
    HideIfVisible(m_dropDown.Get());
    HideIfVisible(m_window);
    ForgetCell();
}

void KSACellEditWindow::FreeItemIds()
{
    for (const auto& [id, value] : m_idToValue)
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
    m_idToValue.clear();
    m_valueToId.clear();
}

void KSACellEditWindow::FillDropDown(const std::vector<std::u16string>& choices)
{
    FreeItemIds();
    m_dropDown->RemoveAllItems();
    if (!KDKWindowSystem.IsValid()) return;
    for (const std::u16string& value : choices) {
        const uint16_t id = KDKWindowSystem->AllocateCommandID();
        if (id == 0) break; // every id is in use
        m_dropDown->AddItem(id, value.c_str(), nullptr);
        m_idToValue[id] = value;
        m_valueToId[value] = id;
    }
}

void KSACellEditWindow::OnEditTextChanged(KWSWindow* window)
{
    if (window == nullptr || !m_edit.IsValid() || window->GetID() != m_edit->GetID()) return;
    KDKPtr<KOSString> text;
    if (m_edit->GetWindowText(&text) && text.IsValid())
        m_currentText.assign(text->GetBuffer(), text->GetLength());
    else
        m_currentText.clear();
}

void KSACellEditWindow::OnSelectionChanged(KWSWindow* window)
{
    if (window == nullptr || !m_dropDown.IsValid() || window->GetID() != m_dropDown->GetID()) return;
    const auto it = m_idToValue.find(m_dropDown->GetSelectedItem());
    if (it != m_idToValue.end()) m_currentText = it->second;
}
