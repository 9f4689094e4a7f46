// The gallery program's application callback: its start with the services it needs and the
// start-up keywords, the commands of later starts, its stop, and the install pass of "-install".
#pragma once

#include <functional>
#include <memory>

#include "KSAGalleryManager.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSInterface.h"

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    // Makes the gallery's windows for the manager; may answer null (no windows).
    using ViewsMaker = std::function<std::unique_ptr<KSAGalleryViews>(KSAGalleryManager* manager)>;

    KDKApplicationCallbackImpl();
    // `strings` looks the program's texts up (null: its string table).
    explicit KDKApplicationCallbackImpl(ViewsMaker maker, KSAGalleryManager::StringLookup strings = nullptr);
    ~KDKApplicationCallbackImpl();

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;
    bool OnAppInstall() override;

    // The program's own windows need the event managers' command ids: started at the start and
    // given back at the stop.
    void SetStartsEventManagers(bool on) { m_startsEventManagers = on; }
    // What "CLOSE" does: by default the system object's shutdown request.
    void SetCloseAction(std::function<void()> close) { m_close = std::move(close); }

    KSAGalleryManager* Manager() const { return m_manager.get(); }
    KSAGalleryViews* Views() const { return m_views.get(); }
    const KSA_GALLERY_MODES& Modes() const { return m_modes; }

private:
    void ReleaseAll();
    // Shows a root folder and restores a minimised window.
    void ShowRoot(KSA_ROOT root);

    ViewsMaker m_maker;
    KSAGalleryManager::StringLookup m_strings;
    std::function<void()> m_close;
    KSA_GALLERY_MODES m_modes;
    bool m_startsEventManagers = false;
    bool m_eventManagersStarted = false;
    KDKPtr<KOSInterface> m_objects, m_editorTools, m_repositories, m_itemFactory, m_views0, m_clipboard;
    std::unique_ptr<KSAGalleryManager> m_manager;
    std::unique_ptr<KSAGalleryViews> m_views;
};

// The program string table's text of `name`; empty when there is none.
std::u16string KSAGalleryString(const char16_t* name);
