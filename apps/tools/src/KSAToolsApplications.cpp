// The palette's applications menu, the gallery and the markup buttons: other programs started
// and ended through the application manager.
#include <map>
#include <vector>

#include "KSAToolsIds.h"
#include "KSAToolsTables.h"
#include "KSAToolsWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kos/KOSCollections.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer(), s->GetLength()) : u""; }

KDKPtr<KOSApplicationManager> Manager() { return KDKApplicationManager; }

KDKPtr<KOSApplication> Application(const std::u16string& id)
{
    KDKPtr<KOSApplication> application;
    if (id.empty()) return application;
    KDKPtr<KOSApplicationManager> manager = Manager();
    if (manager.IsValid() && !manager->GetApplication(id.c_str(), &application)) application.Release();
    return application;
}

// The manifest's name without the product's name (separators tidied).
std::u16string PlainName(const std::u16string& name)
{
    KDKPtr<KOSString> text;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(name.c_str(), &text) || !text.IsValid())
        return name;
    KDKRemoveProductName(KDKRoot.Get(), text.Get());
    return text->GetBuffer();
}

// The PNG `entry` of the zip package `package`; null when either cannot be read.
KDKPtr<KGSImage> PackageImage(const std::u16string& package, const std::u16string& entry)
{
    KDKPtr<KGSImage> image;
    KDKLoadPackageImage(package.c_str(), entry.c_str(), &image);
    return image;
}

} // namespace

void KSAToolsWindow::BuildApplicationsMenu(KWSWindow* toolBarWindow, uint16_t itemId)
{
    KDKPtr<KWSToolBarWindow> toolBar;
    if (toolBarWindow != nullptr)
        toolBarWindow->QueryInterface(&IID_KWSToolBarWindow, reinterpret_cast<void**>(&toolBar));
    std::map<uint32_t, std::vector<KSA_APPLICATION_MENU_ITEM>> positions;
    KDKPtr<KOSApplicationManager> manager = Manager();
    KDKPtr<KOSList> applications;
    if (manager.IsValid() && manager->GetApplications(&applications, 1) && applications.IsValid()) {
        KDKPtr<KOSEnumeration> each;
        if (!applications->GetEnumeration(&each)) each.Release();
        while (each.IsValid() && each->HasMoreElements()) {
            KOSInterface* element = nullptr; // borrowed
            if (!each->GetNextElement(&element)) continue;
            KDKPtr<KOSApplication> application;
            if (element == nullptr ||
                !element->QueryInterface(&IID_KOSApplication, reinterpret_cast<void**>(&application)) ||
                !application.IsValid())
                continue;
            KDKPtr<KOSString> menuValue;
            if (!application->GetAttribute(u"TOOL_MENU", &menuValue) || !menuValue.IsValid()) continue;
            const std::optional<KSA_TOOL_MENU_ENTRY> entry = KSAParseToolMenu(Text(menuValue.Get()));
            if (!entry) continue;
            KDKPtr<KOSString> name, id, icon, target, manifest;
            application->GetName(&name);
            application->GetSystemName(&id);
            application->GetAttribute(u"ICON", &icon);
            application->GetTarget(&target);
            application->GetManifestPath(&manifest);
            KSA_APPLICATION_MENU_ITEM item;
            item.Name = PlainName(Text(name.Get()));
            item.Application.Id = Text(id.Get());
            item.Application.Arguments = entry->arguments;
            // The icon lies in the application's package: its target when that is one, else
            // the manifest's own package.
            item.Icon = PackageImage(Text(target.Get()), Text(icon.Get()));
            if (!item.Icon.IsValid()) item.Icon = PackageImage(Text(manifest.Get()), Text(icon.Get()));
            positions[entry->position].push_back(std::move(item));
        }
    }
    bool hasItems = false;
    if (toolBar.IsValid() && itemId != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid()) {
        uint16_t parent = itemId;
        bool moreTools = false;
        for (auto it = positions.begin(); it != positions.end();) {
            if (it->first >= 2 && !moreTools) {
                const uint16_t more = KDKWindowSystem->AllocateCommandID();
                if (more == 0) break;
                m_menuEntries[more] = {};
                const char16_t* text = KDKGetString(u"STR_MORE_TOOLS");
                toolBar->AddChildItem(itemId, more, text != nullptr ? text : u"", nullptr);
                parent = more;
                moreTools = true;
            }
            for (KSA_APPLICATION_MENU_ITEM& item : it->second) {
                const uint16_t command = KDKWindowSystem->AllocateCommandID();
                if (command == 0) break;
                m_menuEntries[command] = item.Application;
                toolBar->AddChildItem(parent, command, item.Name.c_str(), item.Icon.Get());
                hasItems = true;
            }
            it = positions.erase(it);
            if (!positions.empty()) {
                const uint16_t separator = KDKWindowSystem->AllocateCommandID();
                if (separator == 0) break;
                m_menuEntries[separator] = {};
                toolBar->AddChildItem(parent, separator, nullptr, nullptr);
            }
        }
    }
    if (!hasItems) {
        if (m_applicationsBar.IsValid()) m_applicationsBar->SetEnabled(false);
        if (toolBar.IsValid()) toolBar->SetEnabled(false);
    } else {
        // A click on the item opens its menu.
        toolBar->ExpandItem(itemId, true);
    }
}

void KSAToolsWindow::LaunchApplication(uint16_t commandId)
{
    const auto entry = m_menuEntries.find(commandId);
    if (entry == m_menuEntries.end()) return;
    KDKPtr<KOSApplication> application = Application(entry->second.Id);
    if (!application.IsValid()) return;
    KDKPtr<KOSApplicationInstance> instance;
    application->Launch(entry->second.Arguments.empty() ? nullptr : entry->second.Arguments.c_str(), &instance);
}

void KSAToolsWindow::LaunchGallery()
{
    KDKPtr<KOSApplication> application = Application(GALLERY_APP_ID);
    KDKPtr<KOSApplicationInstance> instance;
    if (application.IsValid()) application->Launch(nullptr, &instance);
}

void KSAToolsWindow::SetUpMarkupTracking()
{
    m_markup = Application(MARKUP_APP_ID);
    if (!m_markup.IsValid()) return;
    if (m_listener.IsValid()) m_markup->AddListener(m_listener.Get());
    if (KDKWindowSystem.IsValid()) m_markupCommand = KDKWindowSystem->AllocateCommandID();
    if (m_markupCommand == 0) m_markupCommand = 0xFFFF;
}

void KSAToolsWindow::ShowMarkup()
{
    if (IsItemChecked(m_markupBar.Get(), m_screenMarkupId)) return;
    if (m_markup.IsValid()) {
        KDKPtr<KOSApplicationInstance> instance;
        m_markup->Launch(nullptr, &instance);
    }
    SetItemChecked(m_markupBar.Get(), m_screenMarkupId, true);
    SetItemChecked(m_markupBar.Get(), m_screenMouseId, false);
}

void KSAToolsWindow::ShowMouse()
{
    if (IsItemChecked(m_markupBar.Get(), m_screenMouseId)) return;
    if (m_markup.IsValid()) m_markup->RemoveInstances(false);
    SetItemChecked(m_markupBar.Get(), m_screenMouseId, true);
    SetItemChecked(m_markupBar.Get(), m_screenMarkupId, false);
}

void KSAToolsWindow::UpdateMarkupButtons()
{
    bool running = false;
    if (m_markup.IsValid()) {
        KDKPtr<KOSList> instances;
        running = m_markup->GetInstances(&instances) && instances.IsValid() && instances->GetCount() > 0;
    }
    SetItemChecked(m_markupBar.Get(), m_screenMouseId, !running);
    SetItemChecked(m_markupBar.Get(), m_screenMarkupId, running);
}
