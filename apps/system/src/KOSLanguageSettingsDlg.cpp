#include "KOSLanguageSettingsDlg.h"

#include "kdk/KDKHelpDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kos/KOSResource.h"
#include "kos/KOSSystem.h"
#include "kpl/format.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLayout = u"LANGUAGE_DIALOG";
constexpr const char16_t* kDropDown = u"DROP_DOWN_LANGUAGE";
constexpr uint32_t kAskYesNo = KWS_MESSAGE_YES | KWS_MESSAGE_NO;
// Close the applications and start the suite again.
constexpr uint8_t kShutdownRestart = 3;

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

const char16_t* PageText(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

} // namespace

void KOSShowHelpTopic(const char16_t* topic)
{
    KOSInterface* service = nullptr;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&IID_KDKHelpService, &service) || service == nullptr) return;
    static_cast<KDKHelpService*>(service)->ShowTopic(topic);
    service->Release();
}

KOSLanguageSettingsDlg::KOSLanguageSettingsDlg(ShutdownRequest shutdown) : m_shutdown(std::move(shutdown))
{
    KDKPtr<KOSResourceProperty> images;
    if (!m_listener.IsValid() || !KDKModuleStringTable.IsValid() || !KDKWindowTable.IsValid() ||
        !KDKModuleResource.IsValid() || !KDKModuleResource->GetProperty(KOS_RESOURCE_IMAGETABLE, &images) ||
        !images.IsValid() || !KDKWindowSystem.IsValid() || !KDKWindowSystem->GetSystemWindow(&m_settingsWindow) ||
        !m_settingsWindow.IsValid()) {
        m_settingsWindow.Release();
        return;
    }
    KWSLayoutWindow* page = nullptr;
    if (!KDKWindowTable->CreateLayoutWindow(kLayout, 0, 0, 0, 0, 0, 0, m_settingsWindow.Get(), &page) ||
        page == nullptr) {
        m_settingsWindow.Release();
        return;
    }
    m_window = page;
    m_window->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);
    KDKPtr<KWSWindow> dropDown;
    if (m_window->GetElement(kDropDown, true, &dropDown) && dropDown.IsValid())
        dropDown->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&m_dropDown));
    Fill();
    m_settingsWindow->AddListener(m_listener.Get());
    KDKPtr<KGSImage> image;
    KDKGetImage(u"LANGUAGE_SETTINGS", &image);
    m_settingsWindow->AddPage(PageText(u"STR_LANGUAGES"), image.Get(), m_window);
}

KOSLanguageSettingsDlg::~KOSLanguageSettingsDlg()
{
    if (m_window == nullptr) return;
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    m_window->RemoveListener(m_listener.Get());
    if (KDKWindowSystem.IsValid())
        for (const auto& [id, language] : m_languages) KDKWindowSystem->FreeCommandID(id);
    m_languages.clear();
    m_idsByLocale.clear();
    m_dropDown.Release();
    m_settingsWindow.Release();
    m_window->Release();
    m_window = nullptr;
}

void KOSLanguageSettingsDlg::Fill()
{
    std::vector<KOS_LANGUAGE_INFO> found{{PageText(u"STR_OS_LANGUAGE"), u""}};
    for (int n = 1;; ++n) {
        const char16_t* name = KDKGetString(kpl::Format(u"STR_LANGUAGE_NAME_%d", n).c_str());
        const char16_t* locale = KDKGetString(kpl::Format(u"STR_LOCALE_ID_%d", n).c_str());
        if (name == nullptr || locale == nullptr) break;
        found.push_back({name, locale});
    }
    for (KOS_LANGUAGE_INFO& language : found) {
        const uint16_t id = KDKWindowSystem->AllocateCommandID();
        if (id == 0) break;
        m_idsByLocale.emplace(language.localeId, id);
        if (m_dropDown.IsValid()) m_dropDown->AddItem(id, language.displayName.c_str(), nullptr);
        m_languages.emplace_back(id, std::move(language));
    }
    SelectLanguageInEffect();
}

uint16_t KOSLanguageSettingsDlg::IdOf(const std::u16string& localeId) const
{
    const auto found = m_idsByLocale.find(localeId);
    return found != m_idsByLocale.end() ? found->second : 0xFFFF;
}

void KOSLanguageSettingsDlg::SelectLanguageInEffect()
{
    if (!KDKSystem.IsValid()) return;
    uint16_t id = 0xFFFF;
    KDKPtr<KOSString> locale;
    if (!KDKSystem->IsDefaultLocale() && KDKSystem->GetLocale(&locale) && locale.IsValid())
        id = IdOf(std::u16string(locale->GetBuffer(), locale->GetLength()));
    if (id == 0xFFFF) {
        // Not offered (or never chosen): the stored choice goes, the system's language stays.
        KDKSystem->SetLocale(u"");
        id = IdOf(u"");
    }
    m_current = id;
    if (m_dropDown.IsValid() && id != 0xFFFF) m_dropDown->SetSelectedItem(id);
}

void KOSLanguageSettingsDlg::Apply()
{
    if (!m_dropDown.IsValid() || !KDKSystem.IsValid()) return;
    const uint16_t selected = m_dropDown->GetSelectedItem();
    const KOS_LANGUAGE_INFO* language = nullptr;
    for (const auto& [id, info] : m_languages)
        if (id == selected) language = &info;
    if (selected == 0xFFFF || language == nullptr) return;
    if (!KDKSystem->SetLocale(language->localeId.c_str())) return;
    if (selected == m_current) return;
    KDKPtr<KWSMessageWindow> box;
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateMessageWindow(PageText(u"STR_APPLET_NAME"), PageText(u"STR_RESTART_PROMPT"), kAskYesNo, &box) ||
        !box.IsValid())
        return;
    m_settingsWindow->BringToFront();
    if (box->DoModal(m_settingsWindow.Get()) != KWS_MESSAGE_YES) return;
    m_settingsWindow->SetVisible(false);
    if (m_shutdown) m_shutdown(kShutdownRestart);
}

void KOSLanguageSettingsDlg::OnSelectionChanged(KWSWindow* window)
{
    if (SameWindow(window, m_dropDown.Get())) m_settingsWindow->SetApplyEnabled(true);
}

void KOSLanguageSettingsDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!SameWindow(window, m_settingsWindow.Get())) return;
    switch (command) {
    case kCommandOk:
    case kCommandApply: Apply(); break;
    case kCommandCancel: SelectLanguageInEffect(); break;
    case kCommandHelp:
        if (m_window->IsVisible() && m_settingsWindow->IsVisible()) KOSShowHelpTopic(kHelpTopic);
        break;
    default: break;
    }
}
