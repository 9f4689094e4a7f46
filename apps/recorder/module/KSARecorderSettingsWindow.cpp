#include "KSARecorderSettingsWindow.h"

#include "kdk/KDKHelpDeclarations.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSImage.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLists[3] = {u"DROP_DOWN_AUDIO_QUALITY", u"DROP_DOWN_VIDEO_QUALITY",
                                       u"DROP_DOWN_VIDEO_FORMAT"};
// The items of each list in the order of their values; null past a list's end.
constexpr const char16_t* kItems[3][4] = {
    {u"ITEM_AUDIO_QUALITY_NONE", u"ITEM_AUDIO_QUALITY_LOW", u"ITEM_AUDIO_QUALITY_MEDIUM", u"ITEM_AUDIO_QUALITY_HIGH"},
    {u"ITEM_VIDEO_QUALITY_LOW", u"ITEM_VIDEO_QUALITY_MEDIUM", u"ITEM_VIDEO_QUALITY_HIGH",
     u"ITEM_VIDEO_QUALITY_AUTOMATIC"},
    {u"ITEM_VIDEO_FORMAT_KAVRA", u"ITEM_VIDEO_FORMAT_MICROSOFT", nullptr, nullptr},
};

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

} // namespace

KSARecorderSettingsWindow::KSARecorderSettingsWindow(KSAMessageSettings* settings) : m_settings(settings)
{
    // 1.
    if (m_settings == nullptr || !m_listener.IsValid() ||
        !KDKCreateSettingsPage(u"LAYOUT_RECORDER_SETTINGS", m_settingsWindow, m_window))
        return;
    m_window->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);
    // 2.
    for (size_t i = 0; i < 3; ++i) {
        for (size_t v = 0; v < 4; ++v)
            m_items[i][v] = kItems[i][v] != nullptr ? KDKWindowTable->GetCommandID(kItems[i][v]) : KWS_NO_COMMAND_ID;
        KDKPtr<KWSWindow> list;
        if (m_window->GetElement(kLists[i], true, &list) && list.IsValid())
            list->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&m_lists[i]));
    }
    // 3-4.
    SelectValues();
    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_RECORDER", &image);
    m_settingsWindow->AddPage(KDKGetString(u"STR_RECORDER"), image.Get(), m_window);
    m_settingsWindow->AddListener(m_listener.Get());
}

KSARecorderSettingsWindow::~KSARecorderSettingsWindow()
{
    if (m_window == nullptr) return;
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    m_window->RemoveListener(m_listener.Get());
    m_settingsWindow.Release();
    for (KDKPtr<KWSListWindow>& list : m_lists) list.Release();
    m_window->Release();
    m_window = nullptr;
}

uint16_t KSARecorderSettingsWindow::ItemId(size_t list, uint32_t value) const
{
    return list < 3 && value < 4 ? m_items[list][value] : KWS_NO_COMMAND_ID;
}

void KSARecorderSettingsWindow::SelectValues()
{
    m_settings->Lock();
    const uint32_t values[3] = {m_settings->AudioQuality(), m_settings->VideoQuality(), m_settings->VideoFormat()};
    m_settings->Unlock();
    for (size_t i = 0; i < 3; ++i) {
        const uint16_t item = ItemId(i, values[i]);
        // A value outside the table leaves the list as it is.
        if (m_lists[i].IsValid() && item != KWS_NO_COMMAND_ID) m_lists[i]->SetSelectedItem(item);
    }
}

void KSARecorderSettingsWindow::StoreValues()
{
    for (size_t i = 0; i < 3; ++i) {
        if (!m_lists[i].IsValid()) continue;
        const uint16_t selected = m_lists[i]->GetSelectedItem();
        for (uint32_t v = 0; v < 4; ++v)
            if (m_items[i][v] != KWS_NO_COMMAND_ID && m_items[i][v] == selected) m_settings->SetValueOfPage(i, v);
    }
}

void KSARecorderSettingsWindow::SetListsEnabled(bool enabled)
{
    for (KDKPtr<KWSListWindow>& list : m_lists)
        if (list.IsValid()) list->SetEnabled(enabled);
}

void KSARecorderSettingsWindow::OnSelectionChanged(KWSWindow* window)
{
    for (KDKPtr<KWSListWindow>& list : m_lists)
        if (list.IsValid() && SameWindow(window, list.Get()) && m_settingsWindow.IsValid())
            m_settingsWindow->SetApplyEnabled(true);
}

void KSARecorderSettingsWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!m_settingsWindow.IsValid() || !SameWindow(window, m_settingsWindow.Get())) return;
    switch (command) {
    case kCommandOk:
    case kCommandApply: StoreValues(); break;
    case kCommandCancel: SelectValues(); break;
    case kCommandHelp:
        if (m_window != nullptr && m_window->IsVisible() && m_settingsWindow->IsVisible()) KDKShowHelp(kHelpTopic);
        break;
    default: break;
    }
}
