// The text tools program's application callback: the pad object is made at the start and
// deleted at the stop; "TOGGLE" from a later start toggles the current mode.
#pragma once

#include <memory>

#include "KSAScribepadLinks.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"

class KSAWritingPadWindow;

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    KDKApplicationCallbackImpl();
    explicit KDKApplicationCallbackImpl(KSA_SCRIBEPAD_LINKS links);
    ~KDKApplicationCallbackImpl();
    KDKApplicationCallbackImpl(const KDKApplicationCallbackImpl&) = delete;
    KDKApplicationCallbackImpl& operator=(const KDKApplicationCallbackImpl&) = delete;

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    // The pad object while the program runs; borrowed.
    KSAWritingPadWindow* Pad() const { return m_pad.get(); }

private:
    KSA_SCRIBEPAD_LINKS m_links;
    KDKPtr<KOMObjectFactory> m_factory;
    std::unique_ptr<KSAWritingPadWindow> m_pad;
    bool m_eventManagerStarted = false;
};
