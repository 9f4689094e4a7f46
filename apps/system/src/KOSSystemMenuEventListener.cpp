#include "KOSSystemMenuEventListener.h"

#include <map>

#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSCollections.h"
#include "kos/KOSDebug.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSResource.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr const char16_t* kAboutTopic = u"Introduction/About.htm";
constexpr const char16_t* kPng = u"image/png";

std::u16string MenuText(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer(), s->GetLength()) : u""; }

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

KDKPtr<KGSImage> LoadPng(KOSIO* stream)
{
    KDKPtr<KGSImage> image;
    if (stream != nullptr && KDKGraphicsFactory.IsValid() && !KDKGraphicsFactory->LoadImage(stream, kPng, &image))
        image.Release();
    return image;
}

// An entry of the program's own package read as a PNG picture.
KDKPtr<KGSImage> PackageEntryImage(const char16_t* name)
{
    KDKPtr<KOSIO> entry;
    if (!KDKModuleResource.IsValid() || !KDKModuleResource->OpenEntry(name, &entry) || !entry.IsValid()) return {};
    KDKPtr<KGSImage> image = LoadPng(entry.Get());
    entry->Close();
    return image;
}

// The PNG `entry` of the application's package file; null when either cannot be read.
KDKPtr<KGSImage> ApplicationImage(const std::u16string& package, const std::u16string& entry)
{
    KDKPtr<KGSImage> image;
    KDKLoadPackageImage(package.c_str(), entry.c_str(), &image);
    return image;
}

std::u16string PlainName(const std::u16string& name)
{
    KDKPtr<KOSString> text;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(name.c_str(), &text) || !text.IsValid())
        return name;
    KDKRemoveProductName(KDKRoot.Get(), text.Get());
    return MenuText(text.Get());
}

uint16_t NewId() { return KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0; }

void FreeId(uint16_t& id)
{
    if (id != 0 && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
    id = 0;
}

struct MenuRecord {
    KOS_SYSTEM_MENU_ROW row;
    KDKPtr<KGSImage> image;
    std::u16string displayName;
};

} // namespace

std::optional<KOS_SYSTEM_MENU_VALUE> KOSParseSystemMenu(const std::u16string& value)
{
    if (value.size() < 3 || value[0] != u'0' || value[1] != u'x' || HexDigit(value[2]) < 0) return std::nullopt;
    int position = HexDigit(value[2]);
    if (value.size() > 3 && HexDigit(value[3]) >= 0) position = position * 16 + HexDigit(value[3]);
    if (position == 0xFF) return std::nullopt;
    KOS_SYSTEM_MENU_VALUE parsed{static_cast<uint8_t>(position), {}};
    const size_t comma = value.find(u',');
    if (comma != std::u16string::npos) parsed.argument = u"\"<" + value.substr(comma + 1) + u">\"";
    return parsed;
}

KOSSystemMenuEventListener::KOSSystemMenuEventListener(ShutdownRequest shutdown) : m_shutdown(std::move(shutdown))
{
    if (!m_shutdown)
        m_shutdown = [](uint8_t flags) { return KDKSystem.IsValid() && KDKSystem->RequestShutdown(flags); };
    if (!m_listener.IsValid() || !KDKWindowSystem.IsValid() || !KDKWindowFactory.IsValid()) return;
    KWSSystemWindow* settings = nullptr;
    if (!KDKWindowSystem->GetSystemWindow(&settings) || settings == nullptr) return;
    m_window = settings;
    m_window->AddListener(m_listener.Get());
    if (KDKSystem.IsValid() && KDKEventFactory.IsValid()) {
        m_systemEventType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
        m_systemListening = KDKSystem->AddListener(m_listener.Get());
    }
    if (!m_window->GetTrayIconMenu(kTrayIcon, &m_menu) || !m_menu.IsValid()) {
        m_menu.Release();
        TearDown();
        return;
    }
    m_language = std::make_unique<KOSLanguageSettingsDlg>(m_shutdown);
    if (!BuildMenu()) {
        TearDown();
        return;
    }
    KDKPtr<KGSImage> icon = PackageEntryImage(u"system.png");
    if (!icon.IsValid() || !m_window->ModifyTrayIcon(kTrayIcon, nullptr, icon.Get())) TearDown();
}

KOSSystemMenuEventListener::~KOSSystemMenuEventListener() { TearDown(); }

void KOSSystemMenuEventListener::TearDown()
{
    // First, as activities are cast on the threads that run them.
    if (m_systemListening && KDKSystem.IsValid()) KDKSystem->RemoveListener(m_listener.Get());
    m_systemListening = false;
    if (m_menu.IsValid()) {
        // The items go with their ids: an id given back may be handed out again at once.
        auto remove = [this](uint16_t& id) {
            if (id != 0) m_menu->RemoveItem(id);
            FreeId(id);
        };
        for (uint16_t* id : {&m_applicationSeparator, &m_exitSeparator, &m_exit, &m_settings, &m_help, &m_refresh})
            remove(*id);
        for (KOS_SYSTEM_MENU_ROW& row : m_table) remove(row.commandId);
        m_table.clear();
        m_menu.Release();
    }
    m_language.reset();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
}

bool KOSSystemMenuEventListener::BuildMenu()
{
    if (!KDKGraphicsFactory.IsValid()) return false;
    // A separator the menu already ends with is put back after the application entries.
    uint16_t oldSeparator = 0;
    const uint16_t count = m_menu->GetItemCount();
    if (count > 0) {
        const uint16_t last = m_menu->GetItemID(count - 1);
        KDKPtr<KOSString> text;
        if (!m_menu->GetItemText(last, &text) || !text.IsValid() || text->GetLength() == 0) {
            oldSeparator = last;
            m_menu->RemoveItem(last);
        }
    }

    std::map<uint8_t, std::vector<MenuRecord>> positions;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> each;
    if (KDKApplicationManager.IsValid() && KDKApplicationManager->GetApplications(&list, 1) && list.IsValid() &&
        list->GetEnumeration(&each) && each.IsValid()) {
        while (each->HasMoreElements()) {
            KOSInterface* element = nullptr; // borrowed from the list
            KDKPtr<KOSApplication> application;
            if (!each->GetNextElement(&element) || element == nullptr ||
                !element->QueryInterface(&IID_KOSApplication, reinterpret_cast<void**>(&application)))
                continue;
            KDKPtr<KOSString> menuValue;
            if (!application->GetAttribute(u"SYSTEM_MENU", &menuValue) || !menuValue.IsValid()) continue;
            const std::optional<KOS_SYSTEM_MENU_VALUE> value = KOSParseSystemMenu(MenuText(menuValue.Get()));
            if (!value) continue;
            KDKPtr<KOSString> name, systemName, icon, target, manifest;
            application->GetName(&name);
            application->GetSystemName(&systemName);
            application->GetAttribute(u"ICON", &icon);
            application->GetTarget(&target);
            application->GetManifestPath(&manifest);
            MenuRecord record;
            record.displayName = PlainName(MenuText(name.Get()));
            // The picture lies in the application's package: its target when that is one (a
            // program file is none), else the manifest's own package.
            record.image = ApplicationImage(MenuText(target.Get()), MenuText(icon.Get()));
            if (!record.image.IsValid()) record.image = ApplicationImage(MenuText(manifest.Get()), MenuText(icon.Get()));
            record.row = {MenuText(systemName.Get()), value->argument, NewId()};
            if (record.row.commandId == 0) continue;
            positions[value->position].push_back(std::move(record));
        }
    }

    // The table has room for kMaxRows rows; whatever does not fit is left out (its id given back).
    size_t leftOut = 0;
    while (!positions.empty()) {
        auto group = positions.begin();
        for (MenuRecord& record : group->second) {
            if (m_table.size() >= kMaxRows) {
                FreeId(record.row.commandId);
                ++leftOut;
                continue;
            }
            m_table.push_back(record.row);
            m_menu->AddItem(record.row.commandId, record.displayName.c_str(), record.image.Get());
        }
        positions.erase(group);
        if (!positions.empty() && m_table.size() < kMaxRows) {
            const uint16_t separator = NewId();
            if (separator == 0) continue;
            m_table.push_back({u"", u"", separator});
            m_menu->AddItem(separator, nullptr, nullptr);
        }
    }
    if (leftOut > 0 && KDKDebug.IsValid())
        KDKDebug->Log(__FILE__, __LINE__, "KOSSystemMenuEventListener::BuildMenu", KOS_LOG_FAILURE, KOS_LOG_RING, 0,
                      this, u"The system menu holds %u rows: %u application entries left out",
                      static_cast<unsigned>(kMaxRows), static_cast<unsigned>(leftOut));

    if (oldSeparator != 0) {
        m_applicationSeparator = oldSeparator;
        m_menu->AddItem(oldSeparator, nullptr, nullptr);
    } else if (!m_table.empty()) {
        m_applicationSeparator = NewId();
        if (m_applicationSeparator != 0) m_menu->AddItem(m_applicationSeparator, nullptr, nullptr);
    }
    AddFixedItem(m_settings, u"STR_MENU_ITEM_SETTINGS", u"settings.png");
    AddFixedItem(m_help, u"STR_MENU_ITEM_HELP", u"help.png");
    m_exitSeparator = NewId();
    if (m_exitSeparator != 0) m_menu->AddItem(m_exitSeparator, nullptr, nullptr);
    AddFixedItem(m_exit, u"STR_MENU_ITEM_EXIT", u"exit.png");
    m_refresh = NewId();
    UpdateExit();
    return m_refresh != 0 && m_settings != 0 && m_help != 0 && m_exit != 0;
}

void KOSSystemMenuEventListener::AddFixedItem(uint16_t& id, const char16_t* text, const char16_t* image)
{
    id = NewId();
    if (id == 0) return;
    const char16_t* shown = KDKGetString(text);
    KDKPtr<KGSImage> picture = PackageEntryImage(image);
    m_menu->AddItem(id, shown != nullptr ? shown : u"", picture.Get());
}

void KOSSystemMenuEventListener::UpdateExit()
{
    // An open menu keeps the state it opened with: its own tracking is the activity then.
    if (!m_menu.IsValid() || m_exit == 0 || !KDKSystem.IsValid() || m_menu->IsVisible()) return;
    m_menu->SetItemEnabled(m_exit, KDKSystem->IsIdle());
}

void KOSSystemMenuEventListener::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    const uint32_t code = event->GetType();
    if (m_systemEventType != 0 && KOSEventTypeOf(code) == (m_systemEventType & 0xFFF)) {
        if (KOSEventGroupOf(code) == 0 && KOSEventCodeOf(code) == KOS_SYSTEM_EVENT_ACTIVITY && m_refresh != 0 &&
            m_window != nullptr)
            KDKWindowSystem->PostCommand(m_window, m_refresh);
        return;
    }
    KDKWindow<KWSSystemWindow>::OnEvent(event);
}

void KOSSystemMenuEventListener::OnCommand(KWSWindow*, uint16_t command)
{
    if (!m_menu.IsValid() || command == 0) return;
    if (command == m_refresh) {
        UpdateExit();
    } else if (command == m_exit) {
        // The programs of the suite end with it: a notebook left running would start a new system
        // program at once and bring the icon back.
        m_shutdown(KOS_SHUTDOWN_REMOVE_INSTANCES);
    } else if (command == m_settings) {
        m_window->SetVisible(true);
        m_window->BringToFront();
    } else if (command == m_help) {
        KOSShowHelpTopic(kAboutTopic);
    } else {
        for (const KOS_SYSTEM_MENU_ROW& row : m_table) {
            if (row.commandId != command || row.systemName.empty()) continue;
            KDKPtr<KOSApplication> application;
            KDKPtr<KOSApplicationInstance> instance;
            if (KDKApplicationManager.IsValid() &&
                KDKApplicationManager->GetApplication(row.systemName.c_str(), &application) && application.IsValid())
                application->Launch(row.argument.empty() ? nullptr : row.argument.c_str(), &instance);
            break;
        }
    }
}
