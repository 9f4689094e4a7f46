#include "KICRefinePanels.h"

#include <algorithm>
#include <cmath>

#include "KICItemDisplay.h"
#include "KICLessonCommon.h"
#include "KICStepCommon.h"
#include "KICWizardHelpers.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKTextImage.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizardWindowImpl.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr char kSource[] = "KICRefinePanels";
constexpr uint32_t kPanelStyle = 0x1002;
constexpr uint32_t kStripStyle = 0x9002;
constexpr uint32_t kButtonStyle = 0x1002;
constexpr uint32_t kLineColour = 0xFFC0C0C0;
constexpr float kButtonFontSize = 8.0f;

KICFaceComposer g_composer = &KDKCreateTextImage;

bool Compose(const char16_t* text, KGSImage* icon, const char16_t* font, float size, uint32_t layout, int32_t width,
             int32_t height, KDKPtr<KGSImage>& out)
{
    out.Release();
    KGSImage* made = nullptr;
    if (!g_composer(text, icon, font, size, 0xFF000000, layout, width, height, &made) || made == nullptr) return false;
    out.Attach(made);
    return true;
}

KDKString WindowFontFace(KWSWindow* window, float* size)
{
    KDKPtr<KOSString> face;
    if (size != nullptr) *size = kButtonFontSize;
    if (window == nullptr || !KDKWindowSystem.IsValid() || !KDKWindowSystem->GetWindowFont(window, &face, size) ||
        !face.IsValid())
        return KDKString(KDKGetDefaultFontName());
    return KDKString(face->GetBuffer());
}

template <class T>
KDKPtr<T> As(KWSWindow* window, const GUID& id)
{
    KDKPtr<T> out;
    if (window == nullptr || !window->QueryInterface(&id, reinterpret_cast<void**>(&out))) out.Release();
    return out;
}

} // namespace

void KICSetFaceComposer(KICFaceComposer composer) { g_composer = composer != nullptr ? composer : &KDKCreateTextImage; }

// ---- The library panel ----

KICRefineLibrary::KICRefineLibrary(KICRefineHost* owner, KICActivityWizardManagerCallback* manager, float width,
                                   float height, float x, float y)
    : m_owner(owner)
{
    KWSWindow* parent = owner != nullptr ? owner->GetStepWindow() : nullptr;
    if (!KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateLayoutWindow(u"LAYOUT_REFINE_LIBRARY", x, y, width, height, kPanelStyle, 0, parent,
                                            &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_filter = As<KWSListWindow>(GetElementWindow(u"IMAGE_TEXT_FILTER"), IID_KWSListWindow);
    m_itemsGroup = GetElementWindow(u"DISPLAY_ITEMS_WINDOW_GROUP");
    const char16_t* buttons[] = {u"BUTTON_INCLUDE", u"BUTTON_EXCLUDE", u"BUTTON_CLEAR"};
    for (int i = 0; i < 3; ++i) m_buttons[i] = As<KWSButtonWindow>(GetElementWindow(buttons[i]), IID_KWSButtonWindow);
    m_imageFilterId = KDKWindowTable->GetCommandID(u"ITEM_FILTER_IMAGE");
    m_textFilterId = KDKWindowTable->GetCommandID(u"ITEM_FILTER_TEXT");
    if (m_filter.IsValid()) {
        // Words only: no bucket holds an item with a picture.
        if (manager != nullptr && manager->GetSupportedMode() == KIC_ACTIVITY_MODE_TEXT)
            m_filter->RemoveItem(m_imageFilterId);
        m_filter->SetEnabled(m_filter->GetItemCount() >= 2);
    }
    CreateButtonFaces();
    m_window->UpdateLayout(true);
    float laidWidth = 0, laidHeight = 0;
    m_window->GetSize(&laidWidth, &laidHeight);
    m_window->SetSize(std::max(laidWidth, width), std::max(laidHeight, height));
    m_window->UpdateLayout(false);
    // The layout's groups only hold places: shown, the items group would lie over the grid the step
    // puts there and take the presses meant for its cells, and the others would paint their white
    // over the panel around the filter and the buttons.
    for (const char16_t* place : {u"DISPLAY_ITEMS_WINDOW_GROUP", u"DROP_DOWN_GROUP", u"BUTTON_GROUP"})
        if (KWSWindow* group = GetElementWindow(place); group != nullptr) group->SetVisible(false);
    CreateTabs();
    if (m_filter.IsValid() && m_owner != nullptr)
        m_filter->SetSelectedItem(m_owner->GetMode() == KIC_ACTIVITY_MODE_IMAGE ? m_imageFilterId : m_textFilterId);
    const char16_t* tips[] = {u"STR_INCLUDE_INSTRUCTION", u"STR_EXCLUDE_INSTRUCTION", u"STR_CLEAR_INSTRUCTION"};
    for (int i = 0; i < 3; ++i)
        if (m_buttons[i].IsValid()) {
            float bw = 0, bh = 0;
            m_buttons[i]->GetSize(&bw, &bh);
            const float area[4] = {0, 0, bw, bh};
            m_buttons[i]->AddToolTip(KICModuleString(tips[i]), area);
        }
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    m_window->SetVisible(true);
}

KICRefineLibrary::~KICRefineLibrary()
{
    for (auto& tab : m_tabs) tab->Close();
    m_tabs.clear();
    m_filter.Release();
    m_itemsGroup.Release();
    for (auto& button : m_buttons) button.Release();
    KWSWindow* window = m_window;
    KICCloseStepWindow(window, m_listener.Get());
    m_window = nullptr;
}

KWSWindow* KICRefineLibrary::GetElementWindow(const char16_t* name)
{
    KDKPtr<KWSWindow> element;
    if (m_window == nullptr || !m_window->GetElement(name, true, &element)) return nullptr;
    return element.Get();
}

void KICRefineLibrary::CreateButtonFaces()
{
    if (!m_buttons[0].IsValid() || !m_buttons[1].IsValid() || !m_buttons[2].IsValid() || m_owner == nullptr) return;
    const char16_t* texts[3] = {KICModuleString(u"STR_INCLUDE"), KICModuleString(u"STR_EXCLUDE"),
                                KICModuleString(u"STR_CLEAR")};
    float fontSize = kButtonFontSize;
    const KDKString font = WindowFontFace(m_buttons[1].Get(), &fontSize);
    KDKPtr<KGSImage> exclude, include;
    if (!m_owner->GetMarkImage(KIC_INCLUSION_EXCLUDE, &exclude) || !m_owner->GetMarkImage(KIC_INCLUSION_INCLUDE, &include)) {
        for (auto& button : m_buttons) button->SetImages(nullptr, nullptr, nullptr, nullptr);
        return;
    }
    KGSImage* icons[3] = {include.Get(), exclude.Get(), nullptr};
    KDKPtr<KGSImage> faces[3];
    float widest = 0, tallest = 0;
    for (int i = 0; i < 3; ++i) {
        float w = 0, h = 0;
        KICActivityWizardWindowImpl::MeasureLayout(texts[i], &w, &h);
        if (!Compose(texts[i], icons[i], font.GetBuffer(), fontSize, 0, static_cast<int32_t>(w), static_cast<int32_t>(h),
                     faces[i]))
            return;
        widest = std::max(widest, static_cast<float>(faces[i]->GetWidth()));
        tallest = std::max(tallest, static_cast<float>(faces[i]->GetHeight()));
    }
    const float width = std::min(widest + 1, kButtonLimit);
    for (int i = 0; i < 3; ++i)
        if (!Compose(texts[i], icons[i], font.GetBuffer(), fontSize, 0, static_cast<int32_t>(width),
                     static_cast<int32_t>(tallest), faces[i]))
            return;
    for (int i = 0; i < 3; ++i) {
        m_buttons[i]->SetImages(faces[i].Get(), nullptr, nullptr, nullptr);
        m_buttons[i]->SetSize(std::floor(width), std::floor(tallest));
    }
}

KDKPtr<KGSImage> KICRefineLibrary::ComposeTabImage(const char16_t* left, const char16_t* middle, const char16_t* right,
                                                   const KDKString& caption, float width)
{
    KDKPtr<KGSImage> images[3];
    KDKGetImage(left, &images[0]);
    KDKGetImage(middle, &images[1]);
    KDKGetImage(right, &images[2]);
    KDKPtr<KGSBitmapImage> bitmap;
    KDKPtr<KGSGraphics> graphics;
    if (width < 1 || !KDKGraphicsFactory.IsValid() ||
        !KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(width), static_cast<uint32_t>(kTabHeight), nullptr,
                                               &bitmap) ||
        !bitmap.IsValid() || !KDKGraphicsFactory->CreateImageGraphics(bitmap.Get(), &graphics) || !graphics.IsValid())
        return {};
    const uint32_t face = KICDialogFaceColour();
    auto widthOf = [](const KDKPtr<KGSImage>& image) {
        return image.IsValid() ? static_cast<float>(image->GetWidth()) : 0.0f;
    };
    auto heightOf = [](const KDKPtr<KGSImage>& image) {
        return image.IsValid() ? static_cast<float>(image->GetHeight()) : 0.0f;
    };
    const float lw = widthOf(images[0]), rw = widthOf(images[2]);
    graphics->FillRectangle(0, 0, lw, heightOf(images[0]), face);
    if (images[0].IsValid()) graphics->DrawImageAt(images[0].Get(), 0, 0);
    float x = lw;
    for (int column = 0; column < static_cast<int>(width - lw - rw); ++column, x += 1) {
        graphics->FillRectangle(x, 0, x + 1, heightOf(images[1]), face);
        if (images[1].IsValid()) graphics->DrawImageAt(images[1].Get(), x, 0);
    }
    graphics->FillRectangle(x, 0, x + rw, heightOf(images[2]), face);
    if (images[2].IsValid()) graphics->DrawImageAt(images[2].Get(), x, 0);
    graphics->DrawText(caption.GetBuffer() != nullptr ? caption.GetBuffer() : u"", lw, 5, x, 25, u"Arial", 8.0f, 0, 6,
                       0x12, 0xFF000000);
    return KDKPtr<KGSImage>(bitmap.Get());
}

void KICRefineLibrary::CreateTabs()
{
    if (m_owner == nullptr || !KDKWindowFactory.IsValid()) return;
    const std::vector<KIC_BUCKET_INFO>& entries = m_owner->GetBucketInfos();
    if (entries.size() < 2) return;
    float clientWidth = 0, clientHeight = 0;
    m_window->GetClientSize(&clientWidth, &clientHeight);
    m_tabWidth = std::min(std::floor(clientWidth / static_cast<float>(entries.size() - 1)), kTabLimit);
    float x = 0;
    for (const KIC_BUCKET_INFO& entry : entries) {
        if (!entry.Bucket.IsValid()) continue;
        const KDKPtr<KGSImage> normal = ComposeTabImage(u"IMAGE_TAB_DEFAULT_LEFT", u"IMAGE_TAB_DEFAULT_MID",
                                                        u"IMAGE_TAB_DEFAULT_RIGHT", entry.DisplayName, m_tabWidth);
        const KDKPtr<KGSImage> checked = ComposeTabImage(u"IMAGE_TAB_CHECKED_LEFT", u"IMAGE_TAB_CHECKED_MID",
                                                         u"IMAGE_TAB_CHECKED_RIGHT", entry.DisplayName, m_tabWidth);
        const KDKPtr<KGSImage> highlighted =
            ComposeTabImage(u"IMAGE_TAB_HIGHLIGHTED_LEFT", u"IMAGE_TAB_HIGHLIGHTED_MID", u"IMAGE_TAB_HIGHLIGHTED_RIGHT",
                            entry.DisplayName, m_tabWidth);
        const KDKPtr<KGSImage> pressed = ComposeTabImage(u"IMAGE_TAB_PRESSED_LEFT", u"IMAGE_TAB_PRESSED_MID",
                                                         u"IMAGE_TAB_PRESSED_RIGHT", entry.DisplayName, m_tabWidth);
        KDKPtr<KWSWindow> made;
        if (!KDKWindowFactory->CreateToggleButtonWindow(u"WIZARD_BUBBLE_BUTTON", x, 0, m_tabWidth, kTabHeight,
                                                        kButtonStyle, 0, m_window, entry.CommandId,
                                                        entry.DisplayName.GetBuffer(), normal.Get(), pressed.Get(),
                                                        checked.Get(), highlighted.Get(), &made) ||
            !made.IsValid())
            continue;
        KDKPtr<KWSButtonWindow> tab = As<KWSButtonWindow>(made.Get(), IID_KWSButtonWindow);
        if (!tab.IsValid()) {
            made->Close();
            continue;
        }
        m_tabs.push_back(tab);
        x += m_tabWidth;
    }
    const uint32_t current = m_owner->GetCurrentCategory();
    if (current < m_tabs.size()) m_tabs[current]->SetChecked(true);
}

void KICRefineLibrary::SelectTab(uint32_t index)
{
    if (m_owner == nullptr) return;
    const uint32_t current = m_owner->GetCurrentCategory();
    if (current < m_tabs.size()) m_tabs[current]->SetChecked(false);
    if (index < m_tabs.size()) m_tabs[index]->SetChecked(true);
    m_owner->SelectCategory(index);
}

void KICRefineLibrary::OnCommand(KWSWindow* window, uint16_t)
{
    if (window == nullptr || m_owner == nullptr) return;
    const uint32_t id = window->GetID();
    const int32_t inclusions[3] = {KIC_INCLUSION_INCLUDE, KIC_INCLUSION_EXCLUDE, KIC_INCLUSION_EITHER};
    for (int i = 0; i < 3; ++i)
        if (m_buttons[i].IsValid() && m_buttons[i]->GetID() == id) {
            m_owner->SetInclusion(inclusions[i], m_window);
            return;
        }
    for (uint32_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i]->GetID() == id) {
            KIC_LOG("KICRefineLibrary::OnWindowCommand", 0, u"Tab %d was selected", static_cast<int>(i));
            SelectTab(i);
            return;
        }
}

void KICRefineLibrary::OnSelectionChanged(KWSWindow* window)
{
    KIC_LOG("KICRefineLibrary::OnWindowListSelectionChanged", 0, u"Drop-Down was changed");
    if (!m_filter.IsValid() || window == nullptr || window->GetID() != m_filter->GetID() || m_owner == nullptr) return;
    const uint16_t selected = m_filter->GetSelectedItem();
    if (selected == m_imageFilterId) m_owner->SetMode(KIC_ACTIVITY_MODE_IMAGE);
    else if (selected == m_textFilterId) m_owner->SetMode(KIC_ACTIVITY_MODE_TEXT);
}

void KICRefineLibrary::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID() || graphics == nullptr) return;
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, KICDialogFaceColour());
    float w = 0, h = 0, gw = 0, gh = 0;
    m_window->GetClientSize(&w, &h);
    if (m_itemsGroup.IsValid()) m_itemsGroup->GetClientSize(&gw, &gh);
    graphics->DrawRectangle(0, gh, w - 1, h - 1, kLineColour, 0, 0, 2, false);
    float tabsEnd = 0;
    if (!m_tabs.empty()) {
        float tx = 0, ty = 0, tw = 0, th = 0;
        m_tabs.back()->GetPosition(&tx, &ty);
        m_tabs.back()->GetSize(&tw, &th);
        tabsEnd = tx + tw;
    }
    const KOS_POINTF lines[3][2] = {{{tabsEnd, 25}, {w, 25}}, {{0, 26}, {0, gh}}, {{w - 1, 26}, {w - 1, gh}}};
    for (const auto& line : lines) graphics->DrawLines(line, 2, kLineColour, 0, 0, 2, 2, 2);
}

// ---- The choice-pool strip ----

KICRefineChoicePool::KICRefineChoicePool(KICRefineHost* owner, float width, float height, float x, float y)
    : m_owner(owner)
{
    KWSWindow* parent = owner != nullptr ? owner->GetStepWindow() : nullptr;
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateWindow(u"REFINE_CHOICE_POOL", x, y, width, height, kStripStyle, 0, parent, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    CreateRefreshButton();
    CreateBucketButtons();
    m_window->SetDropEnabled(true);
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    m_window->SetVisible(true);
}

KICRefineChoicePool::~KICRefineChoicePool()
{
    for (auto& b : m_bucketButtons) b.button->Close();
    m_bucketButtons.clear();
    if (m_refresh.IsValid()) m_refresh->Close();
    m_refresh.Release();
    KICCloseStepWindow(m_window, m_listener.Get());
}

void KICRefineChoicePool::CreateRefreshButton()
{
    if (m_window == nullptr || !KDKWindowFactory.IsValid()) return;
    const uint16_t command = KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(u"WIZARD_REFRESH_BUTTON") : 0;
    const KDKPtr<KGSImage> icon = KICScaledModuleImage(u"IMAGE_REFRESH", 24);
    const KDKString font = WindowFontFace(m_window, nullptr);
    KDKPtr<KGSImage> face;
    if (!Compose(KICModuleString(u"STR_UPDATE_ACTIVITY"), icon.Get(), font.GetBuffer(), kButtonFontSize,
                 KDK_TEXT_IMAGE_ICON_ABOVE, 53, 53, face))
        return;
    KDKPtr<KWSWindow> made;
    if (!KDKWindowFactory->CreateToggleButtonWindow(u"WIZARD_REFRESH_BUTTON", 5, 5, static_cast<float>(face->GetWidth()),
                                                    static_cast<float>(face->GetHeight()), kButtonStyle, 0, m_window,
                                                    command, KICModuleString(u"STR_UPDATE_ACTIVITY"), face.Get(),
                                                    nullptr, nullptr, nullptr, &made) ||
        !made.IsValid())
        return;
    m_refresh = As<KWSButtonWindow>(made.Get(), IID_KWSButtonWindow);
}

void KICRefineChoicePool::CreateBucketButtons()
{
    for (auto& b : m_bucketButtons) b.button->Close();
    m_bucketButtons.clear();
    if (m_window == nullptr || m_owner == nullptr || !KDKWindowFactory.IsValid()) return;
    float W = 0, clientHeight = 0;
    m_window->GetClientSize(&W, &clientHeight);
    const std::vector<KIC_BUCKET_INFO>& entries = m_owner->GetBucketInfos();
    const KDKString font = WindowFontFace(m_window, nullptr);
    // Counts: the bucket's items in the pool; the empty entry, the places left.
    std::vector<int32_t> counts;
    int32_t used = 0;
    for (const KIC_BUCKET_INFO& entry : entries) {
        const int32_t count = entry.Bucket.IsValid() ? static_cast<int32_t>(entry.Bucket->CountSelected())
                                                     : static_cast<int32_t>(KIC_CHOICE_POOL_PLACES) - used;
        counts.push_back(count);
        used += count;
    }
    KDKPtr<KGSGraphics> measure = CreateMeasureGraphics();
    constexpr float kFrameRoom = 3;
    auto named = [](const KDKString& name, int32_t count) {
        KDKString text;
        text.Format(u"%ls\n(%d)", name.GetBuffer() != nullptr ? name.GetBuffer() : u"", static_cast<int>(count));
        return text;
    };
    auto label = [&](size_t i, int32_t count) { return named(entries[i].DisplayName, count); };
    // The face's label: a name too wide for `width` is shortened with the ellipsis (the button's
    // tooltip keeps the whole name), instead of running past the face's edge.
    auto fitted = [&](size_t i, int32_t count, float width) {
        KDKString name = entries[i].DisplayName;
        KDKPtr<KGSImage> natural;
        if (!measure.IsValid() ||
            !Compose(named(name, count).GetBuffer(), entries[i].BubbleImage.Get(), font.GetBuffer(), kButtonFontSize,
                     KDK_TEXT_IMAGE_ICON_ABOVE, -1, -1, natural))
            return named(name, count);
        const float text = std::ceil(measure->MeasureText(name.GetBuffer(), font.GetBuffer(), kButtonFontSize, 0, 0, 0).width);
        const float inset = std::max(0.0f, static_cast<float>(natural->GetWidth()) - text);
        // The inset before the text, and room for the button's frame after it.
        if (text + inset + kFrameRoom > width)
            TruncateWithEllipsis(measure.Get(), name, width - inset - kFrameRoom, font.GetBuffer(), kButtonFontSize, 0, 0);
        return named(name, count);
    };
    // A face's natural width holds its text and the inset before it; the widest also gets the same
    // inset after its text, so that no caption runs into the button's edge.
    float widest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        KDKPtr<KGSImage> face;
        const int32_t count = entries[i].Bucket.IsValid() ? counts[i] : static_cast<int32_t>(KIC_CHOICE_POOL_PLACES);
        if (!Compose(label(i, count).GetBuffer(), entries[i].BubbleImage.Get(), font.GetBuffer(), kButtonFontSize,
                     KDK_TEXT_IMAGE_ICON_ABOVE, -1, -1, face))
            continue;
        float inset = 0;
        if (measure.IsValid())
            inset = std::max(0.0f, static_cast<float>(face->GetWidth()) -
                                       std::ceil(measure->MeasureText(label(i, count).GetBuffer(), font.GetBuffer(),
                                                                      kButtonFontSize, 0, 0, 0).width));
        widest = std::max(widest, static_cast<float>(face->GetWidth()) + inset);
    }
    const float n = static_cast<float>(entries.size());
    float B = std::min(widest, kBubbleLimit);
    float x = W - n * (B + 5);
    if (n * (B + 5) > W - 70) {
        B = (W - 65) / n - 5;
        x = 69;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        KDKPtr<KGSImage> face;
        if (!Compose(fitted(i, counts[i], std::floor(B)).GetBuffer(), entries[i].BubbleImage.Get(), font.GetBuffer(),
                     kButtonFontSize, KDK_TEXT_IMAGE_ICON_ABOVE, static_cast<int32_t>(B),
                     static_cast<int32_t>(kButtonHeight), face))
            continue;
        KDKPtr<KWSWindow> made;
        const float fw = static_cast<float>(face->GetWidth()), fh = static_cast<float>(face->GetHeight());
        if (!KDKWindowFactory->CreateToggleButtonWindow(u"WIZARD_BUBBLE_BUTTON", x, 5, fw, fh, kButtonStyle, 0, m_window,
                                                        entries[i].CommandId, entries[i].DisplayName.GetBuffer(),
                                                        face.Get(), nullptr, nullptr, nullptr, &made) ||
            !made.IsValid())
            continue;
        BucketButton button;
        button.button = As<KWSButtonWindow>(made.Get(), IID_KWSButtonWindow);
        button.commandId = entries[i].CommandId;
        button.label = label(i, counts[i]);
        if (!button.button.IsValid()) {
            made->Close();
            continue;
        }
        m_bucketButtons.push_back(button);
        x += fw + 5;
    }
}

void KICRefineChoicePool::UpdateButtons()
{
    CreateBucketButtons();
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KICRefineChoicePool::OnCommand(KWSWindow* window, uint16_t)
{
    if (window == nullptr || m_owner == nullptr) return;
    const uint32_t id = window->GetID();
    if (m_refresh.IsValid() && m_refresh->GetID() == id) {
        m_owner->Refresh();
        return;
    }
    for (size_t i = 0; i < m_bucketButtons.size(); ++i) {
        if (m_bucketButtons[i].button->GetID() != id) continue;
        KIC_LOG("KICRefineChoicePool::OnWindowCommand", 0, u"Change bucket button %d was clicked", static_cast<int>(i));
        // A button stands for the entry of its command id: an entry without a face has no button,
        // so positions in the two lists need not match.
        for (const KIC_BUCKET_INFO& entry : m_owner->GetBucketInfos())
            if (entry.CommandId == m_bucketButtons[i].commandId) {
                m_owner->ChangeBucket(entry.Bucket.Get());
                return;
            }
        return;
    }
}

void KICRefineChoicePool::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID() || graphics == nullptr) return;
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, KICDialogFaceColour());
    float w = 0, h = 0;
    m_window->GetClientSize(&w, &h);
    graphics->DrawRectangle(0, 0, w - 1, h - 1, kLineColour, 0, 0, 2, false);
    const KOS_POINTF separator[2] = {{63, 5}, {63, 58}};
    graphics->DrawLines(separator, 2, kLineColour, 1.0f, 0, 2, 2, 2);
}
