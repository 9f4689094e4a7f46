// The markup program's application callback: the markup window is made at the start and saved
// and released at the stop; a later start's command line closes the markup ("<CLOSE>") or opens
// its documents in the markup's place, each after saving the markup.
#pragma once

#include "kdk/KDKApplication.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMSettingsManager.h"

class KSAMarkupWindow;

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    KDKApplicationCallbackImpl() = default;
    ~KDKApplicationCallbackImpl();
    KDKApplicationCallbackImpl(const KDKApplicationCallbackImpl&) = delete;
    KDKApplicationCallbackImpl& operator=(const KDKApplicationCallbackImpl&) = delete;

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

private:
    void ReleaseAll();

    KDKPtr<KOMObjectFactory> m_objects;
    KDKPtr<KOMObjectViewFactory> m_views;
    KDKPtr<KOMEditorTools> m_tools;
    KDKPtr<KOMSettingsManager> m_settings;
    KSAMarkupWindow* m_markup = nullptr; // one reference
};
