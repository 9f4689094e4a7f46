// The tools program's application callback: the palette is made at the start and released at
// the stop; "CLOSE" and "TOGGLE" from a later start close it, which ends the program.
#pragma once

#include <cstdint>
#include <memory>

#include "KSAToolsLinks.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorTools.h"

class KSAToolsWindow;

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    KDKApplicationCallbackImpl();
    explicit KDKApplicationCallbackImpl(KSA_TOOLS_LINKS links);
    ~KDKApplicationCallbackImpl();
    KDKApplicationCallbackImpl(const KDKApplicationCallbackImpl&) = delete;
    KDKApplicationCallbackImpl& operator=(const KDKApplicationCallbackImpl&) = delete;

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    // The palette while the program runs; borrowed.
    KSAToolsWindow* Palette() const { return m_palette; }

private:
    KSA_TOOLS_LINKS m_links;
    KDKPtr<KOMEditorTools> m_tools;
    KDKPtr<KISManager> m_manager;
    std::unique_ptr<KSAInteractiveMode> m_interactive;
    KSAToolsWindow* m_palette = nullptr; // one reference
    bool m_eventManagerStarted = false;
    uint32_t m_eventTypes[4] = {};
};
