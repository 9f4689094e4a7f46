#include "KSATextControlWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMTextEditorImpl.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorEvents.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// Tool window, system menu, caption; hidden; never activated, so that the keys typed go on
// reaching the text box the bar formats.
constexpr uint32_t kToolBarStyle = 0x4A0 | KWS_STYLE_NO_ACTIVATE;
constexpr float kGap = 2.0f;
constexpr float kTop = 4.0f;
constexpr uint32_t kButtonFace = 13;
constexpr uint32_t kButtonShadow = 10;

constexpr const char16_t* kButtonNames[] = {
    u"BUTTON_STYLE_BOLD",   u"BUTTON_STYLE_ITALIC", u"BUTTON_STYLE_UNDERLINE", u"BUTTON_STYLE_SUPER_SCRIPT",
    u"BUTTON_STYLE_SUB_SCRIPT", u"BUTTON_ALIGN_LEFT", u"BUTTON_ALIGN_CENTER", u"BUTTON_ALIGN_RIGHT",
    u"BUTTON_STYLE_BULLET", u"BUTTON_FONT_COLOR"};
constexpr const char16_t* kSeparatorNames[] = {u"WINDOW_BREAK_1", u"WINDOW_BREAK_2", u"WINDOW_BREAK_3",
                                               u"WINDOW_BREAK_4", u"WINDOW_BREAK_5"};
// The style bit of each style button, bold to subscript.
constexpr uint32_t kStyleBits[] = {0x1, 0x2, 0x4, 0x10, 0x20};

template <class T>
bool FindElement(KWSWindow* window, const char16_t* name, KDKPtr<T>& out, const GUID& id)
{
    KDKPtr<KWSWindow> element;
    if (!window->GetElement(name, true, &element) || !element.IsValid()) return false;
    return element->QueryInterface(&id, reinterpret_cast<void**>(&out));
}

bool IsTextPropertyEvent(KOSEvent* event)
{
    const uint32_t code = event->GetType();
    return KOSEventTypeOf(code) == (KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF) &&
           KOSEventGroupOf(code) == KOM_OBJECT_MODEL_GROUP_EDITOR_PROPERTIES && KOSEventCodeOf(code) == 0 &&
           static_cast<const KOM_PROPERTY_EVENT*>(event->GetData())->editor ==
               static_cast<KOMEditor*>(KOMTextEditor());
}

} // namespace

KSATextControlWindow* KSATextControlWindow::Create(KOMDocumentManager* manager, KWSWindow* parent)
{
    auto* bar = new (std::nothrow) KSATextControlWindow(manager);
    if (bar == nullptr) return nullptr;
    if (!bar->Construct(parent)) {
        bar->Release();
        return nullptr;
    }
    return bar;
}

KSATextControlWindow::KSATextControlWindow(KOMDocumentManager* manager) : m_manager(manager) {}

bool KSATextControlWindow::Construct(KWSWindow* parent)
{
    if (!KDKWindowTable.IsValid() || !KDKWindowSystem.IsValid() || !m_listener.IsValid()) return false;
    if (!KDKWindowTable->CreateLayoutWindow(u"LAYOUT_TEXT_CONTROL", 0, 0, 0, 0, kToolBarStyle, 0, parent, &m_window) ||
        m_window == nullptr)
        return false;
    m_window->UpdateLayout(true);
    PlaceElements();

    FindElement(m_window, u"DROP_DOWN_FONT_FACE", m_faceList, IID_KWSListWindow);
    FindElement(m_window, u"DROP_DOWN_FONT_SIZE", m_sizeList, IID_KWSListWindow);
    for (uint32_t i = 0; i < BUTTON_COUNT; ++i) FindElement(m_window, kButtonNames[i], m_buttons[i], IID_KWSButtonWindow);
    for (size_t i = 0; i < std::size(kSeparatorNames); ++i)
        m_window->GetElement(kSeparatorNames[i], true, &m_separators[i]);
    FillLists();

    for (uint32_t i = 0; i < BUTTON_COUNT; ++i) m_commands[i] = KDKWindowTable->GetCommandID(kButtonNames[i]);
    m_refreshCommand = KDKWindowSystem->AllocateCommandID();

    m_window->AddListener(m_listener.Get());
    if (KOMTextEditorImpl* editor = KOMTextEditor()) editor->AddListener(m_listener.Get());
    return true;
}

// The height an element shows in the row: a drop-down's window also holds the room of its open
// list below the field, so only its field (its client area) counts.
float KSATextControlWindow::RowHeightOf(KWSWindow* element)
{
    float w = 0, h = 0;
    const uint32_t type = element->GetType();
    if (type == KWS_TYPE_DROP_DOWN || type == KWS_TYPE_COMBO_BOX) element->GetClientSize(&w, &h);
    else element->GetSize(&w, &h);
    return h;
}

// One row: every element 2 pixels after the previous one, centred on the tallest, 4 pixels down.
void KSATextControlWindow::PlaceElements()
{
    float outerW = 0, outerH = 0, clientW = 0, clientH = 0;
    m_window->GetSize(&outerW, &outerH);
    m_window->GetClientSize(&clientW, &clientH);
    const float bw = outerW - clientW, bh = outerH - clientH;

    // Calls `place` with each element and its size and position.
    auto forEachElement = [this](auto place) {
        for (uint32_t i = 0, count = m_window->GetElementCount(); i < count; ++i) {
            KDKPtr<KWSWindow> element;
            if (!m_window->GetElementAt(i, &element) || !element.IsValid()) continue;
            float w = 0, h = 0, ex = 0, ey = 0;
            element->GetSize(&w, &h);
            element->GetPosition(&ex, &ey);
            place(element.Get(), w, RowHeightOf(element.Get()), ex, ey);
        }
    };
    float x = kGap, tallest = 0;
    forEachElement([&](KWSWindow* element, float w, float h, float, float ey) {
        tallest = std::max(tallest, h);
        element->SetPosition(x, ey);
        x += w + kGap;
    });
    forEachElement([&](KWSWindow* element, float, float h, float ex, float) {
        element->SetPosition(ex, h == tallest ? kTop : (tallest - h) / 2 + kTop);
    });
    m_window->SetSize(bw + x, bh + 8.0f + tallest);
}

void KSATextControlWindow::FillLists()
{
    uint16_t next = 0;
    if (m_sizeList.IsValid()) {
        for (uint32_t size : KSA_TEXT_BAR_SIZES) {
            char16_t text[12] = {};
            char buffer[12] = {};
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(size));
            for (size_t i = 0; buffer[i] != 0; ++i) text[i] = static_cast<char16_t>(buffer[i]);
            m_sizeList->AddItem(next, text, nullptr);
            m_sizeItems[size] = next++;
        }
    } else {
        next = static_cast<uint16_t>(std::size(KSA_TEXT_BAR_SIZES));
    }
    KDKPtr<KOSList> families;
    if (!m_faceList.IsValid() || !KDKWindowSystem->GetFontFamilies(&families, 0) || !families.IsValid()) return;
    KOSInterface* head = nullptr;
    while (families->TakeHead(&head) && head != nullptr) {
        KDKPtr<KOSInterface> held;
        held.Attach(head);
        KDKPtr<KOSString> name;
        if (held->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) && name.IsValid()) {
            const std::u16string face = KOMText(name.Get());
            m_faceList->AddItem(next, face.c_str(), nullptr);
            m_faceItems[face] = next++;
        }
        head = nullptr;
    }
}

KSATextControlWindow::~KSATextControlWindow()
{
    m_hideOnClose = false;
    if (KOMTextEditorImpl* editor = KOMTextEditor(); editor != nullptr && m_listener.IsValid())
        editor->RemoveListener(m_listener.Get());
    if (m_window != nullptr && m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    if (m_refreshCommand != 0xFFFF && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_refreshCommand);
    m_refreshCommand = 0xFFFF;
    CloseColorDialog();
    m_faceList.Release();
    m_sizeList.Release();
    for (auto& button : m_buttons) button.Release();
    for (auto& separator : m_separators) separator.Release();
    if (m_window != nullptr) {
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KSATextControlWindow::AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t KSATextControlWindow::Release()
{
    const uint32_t n = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 1 && m_colorDialog.IsValid()) CloseColorDialog();
    if (n == 0) delete this;
    return n;
}

bool KSATextControlWindow::QueryInterface(const GUID* id, void** out)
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

void KSATextControlWindow::ShowAt(KWSWindow* window)
{
    UpdateControls();
    float x = 0, y = 0;
    if (window != nullptr && KDKWindowSystem.IsValid()) {
        const KOSPOINT p = KDKWindowSystem->ClientToScreen(window, 0, 0);
        float w = 0, h = 0;
        m_window->GetSize(&w, &h);
        x = static_cast<float>(p.x);
        y = static_cast<float>(p.y) - h - 4.0f;
    }
    m_window->SetPosition(x, y);
    m_window->SetVisible(true);
}

void KSATextControlWindow::Hide()
{
    CloseColorDialog();
    m_window->SetVisible(false);
}

void KSATextControlWindow::UpdateControls()
{
    KOMTextEditorImpl* editor = KOMTextEditor();
    if (m_updating || editor == nullptr) return;
    ++m_refreshes;
    const uint32_t valid = editor->GetValidProperties();

    if (m_sizeList.IsValid()) {
        auto item = m_sizeItems.end();
        if ((valid & KOM_PROP_FONT_SIZE) != 0) {
            const float size = std::ceil(editor->GetFontSize());
            if (size >= 0 && size <= 0xFFFFFFFFu) item = m_sizeItems.find(static_cast<uint32_t>(size));
        }
        if (item != m_sizeItems.end()) m_sizeList->SetSelectedItem(item->second);
        else m_sizeList->ClearSelection();
    }
    if (m_faceList.IsValid()) {
        auto item = m_faceItems.end();
        KDKPtr<KOSString> face;
        if ((valid & KOM_PROP_FONT_FACE) != 0 && editor->GetFontFace(&face)) item = m_faceItems.find(KOMText(face.Get()));
        if (item != m_faceItems.end()) m_faceList->SetSelectedItem(item->second);
        else m_faceList->ClearSelection();
    }

    const bool stylesValid = (valid & KOM_PROP_TEXT_STYLES) != 0;
    const uint32_t uniform = stylesValid ? editor->GetTextStyles() & editor->GetTextStyleMask() : 0;
    for (uint32_t i = BOLD; i <= SUBSCRIPT; ++i)
        if (m_buttons[i].IsValid()) m_buttons[i]->SetChecked((uniform & kStyleBits[i]) != 0);

    const bool alignmentValid = (valid & KOM_PROP_ALIGNMENT) != 0;
    const uint32_t alignment = alignmentValid ? editor->GetAlignment() : 0xFFFFFFFF;
    if (m_buttons[ALIGN_LEFT].IsValid()) m_buttons[ALIGN_LEFT]->SetChecked(alignment == 0);
    if (m_buttons[ALIGN_CENTER].IsValid()) m_buttons[ALIGN_CENTER]->SetChecked(alignment == 2);
    if (m_buttons[ALIGN_RIGHT].IsValid()) m_buttons[ALIGN_RIGHT]->SetChecked(alignment == 1);

    if (m_buttons[BULLET].IsValid())
        m_buttons[BULLET]->SetChecked((valid & KOM_PROP_BULLET) != 0 && editor->GetBullet() == 1);

    ShowColor((valid & KOM_PROP_TEXT_COLOR) != 0 ? editor->GetTextColor() : 0);
}

// Paints the colour bar (2, 13)-(14, 15) of a copy of "IMAGE_FONT_COLOR" and makes the copy the
// colour button's picture.
void KSATextControlWindow::ShowColor(uint32_t colour)
{
    if (colour == m_shownColor) return;
    m_shownColor = colour;
    if (!m_buttons[FONT_COLOR].IsValid() || !KDKGraphicsFactory.IsValid()) return;
    KDKPtr<KGSImage> picture;
    KDKPtr<KOSObject> copy;
    KDKPtr<KGSImage> image;
    if (!KDKGetImage(u"IMAGE_FONT_COLOR", &picture) || !picture.IsValid() || !picture->Clone(&copy) ||
        !copy.IsValid() || !copy->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&image)))
        return;
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory->CreateImageGraphics(image.Get(), &graphics) || !graphics.IsValid()) return;
    graphics->FillRectangle(2, 13, 14, 15, colour);
    graphics.Release(); // the drawing reaches the image when its context goes
    m_buttons[FONT_COLOR]->SetImages(image.Get(), nullptr, nullptr, nullptr);
}

void KSATextControlWindow::OnEvent(KOSEvent* event)
{
    KDKWindow<KWSLayoutWindow>::OnEvent(event);
    if (event == nullptr || !IsTextPropertyEvent(event)) return;
    ++m_pendingRefreshes;
    if (KDKWindowSystem.IsValid() && m_window != nullptr) KDKWindowSystem->PostCommand(m_window, m_refreshCommand);
}

void KSATextControlWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID() || !m_hideOnClose) return;
    if (cancel != nullptr) *cancel = true;
    Hide();
}

bool KSATextControlWindow::IsSeparator(uint32_t id) const
{
    for (const auto& separator : m_separators)
        if (separator.IsValid() && separator->GetID() == id) return true;
    return false;
}

void KSATextControlWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (window == nullptr || graphics == nullptr || m_window == nullptr || !KDKWindowSystem.IsValid()) return;
    const uint32_t id = window->GetID();
    const uint32_t face = KDKWindowSystem->GetSystemColor(kButtonFace);
    if (id == m_window->GetID()) {
        graphics->FillRectangle(static_cast<float>(update.left), static_cast<float>(update.top),
                                static_cast<float>(update.right), static_cast<float>(update.bottom), face);
    } else if (IsSeparator(id)) {
        float w = 0, h = 0;
        window->GetClientSize(&w, &h);
        graphics->FillRectangle(0, 0, w, h, face);
        const float mid = std::floor(w / 2);
        const KOS_POINTF line[2] = {{mid, 0}, {mid, h}};
        graphics->DrawLines(line, 2, KDKWindowSystem->GetSystemColor(kButtonShadow), 1.0f, 0, 2, 2, 2);
    }
}

template <class Setter>
void KSATextControlWindow::Update(Setter setter)
{
    KOMTextEditorImpl* editor = KOMTextEditor();
    if (editor == nullptr) return;
    m_updating = true;
    setter(editor);
    m_updating = false;
}

void KSATextControlWindow::OnSelectionChanged(KWSWindow* window)
{
    if (window == nullptr) return;
    const uint32_t id = window->GetID();
    if (m_sizeList.IsValid() && id == m_sizeList->GetID()) {
        const uint16_t item = m_sizeList->GetSelectedItem();
        if (item == KWS_NO_ITEM) return;
        const uint16_t index = m_sizeList->GetItemIndex(item);
        if (index >= std::size(KSA_TEXT_BAR_SIZES)) return;
        Update([&](KOMTextEditorImpl* editor) { editor->SetFontSize(static_cast<float>(KSA_TEXT_BAR_SIZES[index])); });
    } else if (m_faceList.IsValid() && id == m_faceList->GetID()) {
        const uint16_t item = m_faceList->GetSelectedItem();
        if (item == KWS_NO_ITEM) return;
        KDKPtr<KOSString> text;
        if (!m_faceList->GetItemText(item, &text)) return;
        const std::u16string face = KOMText(text.Get());
        Update([&](KOMTextEditorImpl* editor) { editor->SetFontFace(face.c_str()); });
    }
}

void KSATextControlWindow::OnCommand(KWSWindow*, uint16_t command)
{
    if (command == m_refreshCommand) {
        if (m_pendingRefreshes == 0) return;
        m_pendingRefreshes = 0;
        UpdateControls();
        return;
    }
    for (uint32_t i = 0; i < BUTTON_COUNT; ++i) {
        if (m_commands[i] == KWS_NO_COMMAND_ID || command != m_commands[i]) continue;
        const auto button = static_cast<Button>(i);
        if (button <= SUBSCRIPT) ClickStyle(button);
        else if (button <= ALIGN_RIGHT) ClickAlignment(button);
        else if (button == BULLET) {
            const uint32_t bullet = ToggleBullet();
            Update([&](KOMTextEditorImpl* editor) { editor->SetBullet(bullet); });
        } else {
            ChooseColor();
        }
        return;
    }
}

void KSATextControlWindow::ClickStyle(Button clicked)
{
    bool states[SUBSCRIPT + 1] = {};
    for (uint32_t i = BOLD; i <= SUBSCRIPT; ++i) states[i] = m_buttons[i].IsValid() && m_buttons[i]->IsChecked();
    bool next[SUBSCRIPT + 1];
    std::copy(std::begin(states), std::end(states), next);
    next[clicked] = !states[clicked];
    if (clicked == SUPERSCRIPT) next[SUBSCRIPT] = false;
    if (clicked == SUBSCRIPT) next[SUPERSCRIPT] = false;
    uint32_t styles = 0;
    for (uint32_t i = BOLD; i <= SUBSCRIPT; ++i) {
        if (next[i] != states[i] && m_buttons[i].IsValid()) m_buttons[i]->SetChecked(next[i]);
        if (next[i]) styles |= kStyleBits[i];
    }
    KOMTextEditorImpl* editor = KOMTextEditor();
    if (editor == nullptr) return;
    const uint32_t clickedBits = clicked == SUPERSCRIPT || clicked == SUBSCRIPT ? 0x30 : kStyleBits[clicked];
    const uint32_t mask = (editor->GetTextStyleMask() & ~0x8u) | clickedBits;
    Update([&](KOMTextEditorImpl* e) { e->SetTextStyles(styles, mask); });
}

void KSATextControlWindow::ClickAlignment(Button clicked)
{
    const Button order[3] = {ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT};
    bool same = true;
    for (Button b : order) {
        const bool now = m_buttons[b].IsValid() && m_buttons[b]->IsChecked();
        if (now != (b == clicked)) same = false;
    }
    if (same) return;
    for (Button b : order)
        if (m_buttons[b].IsValid()) m_buttons[b]->SetChecked(b == clicked);
    const uint32_t alignment = clicked == ALIGN_LEFT ? 0 : clicked == ALIGN_CENTER ? 2 : 1;
    Update([&](KOMTextEditorImpl* editor) { editor->SetAlignment(alignment); });
}

uint32_t KSATextControlWindow::ToggleBullet()
{
    if (!m_buttons[BULLET].IsValid()) return 0;
    const bool on = !m_buttons[BULLET]->IsChecked();
    m_buttons[BULLET]->SetChecked(on);
    return on ? 1 : 0;
}

void KSATextControlWindow::ChooseColor()
{
    KOMTextEditorImpl* editor = KOMTextEditor();
    if (editor == nullptr || !KDKWindowFactory.IsValid() || m_colorDialog.IsValid()) return;
    if (!KDKWindowFactory->CreateColorWindow(editor->GetTextColor(), &m_colorDialog) || !m_colorDialog.IsValid()) return;
    KDKPtr<KOSInterface> self(this); // the tool bar outlives its modal loop
    KDKPtr<KWSWindow> owner;
    if (m_manager != nullptr) m_manager->GetHostWindow(&owner);
    KDKPtr<KWSColorWindow> dialog = m_colorDialog;
    const uint32_t result = dialog->DoModal(owner.Get());
    owner.Release();
    if (result == 1) {
        const uint32_t colour = dialog->GetColor();
        Update([&](KOMTextEditorImpl* e) { e->SetTextColor(colour); });
    }
    m_colorDialog.Release();
}

void KSATextControlWindow::CloseColorDialog()
{
    KDKPtr<KWSColorWindow> dialog = m_colorDialog;
    m_colorDialog.Release();
    if (dialog.IsValid()) dialog->Close();
}
