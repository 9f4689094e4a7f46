// The instant-vote program's application callback: the vote view factory and the window live
// from the start to the stop; "<CLOSE>" from a later start shuts the program down.
#pragma once

#include <memory>

#include "KSAAskWindow.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKPtr.h"

inline constexpr char16_t SNAPPOLL_APP_ID[] = u"KavraSnapPoll";

// Whether the bracketed commands of `arguments` hold "CLOSE", exactly (case counts); false for
// null.
bool KSAHasCloseCommand(const KOS_COMMAND_LINE* arguments);

class KSASnapPollProgram final : public KDKApplicationCallback {
public:
    ~KSASnapPollProgram();

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    KSAAskWindow* Window() const { return m_window.get(); }

private:
    KDKPtr<KVMVoteViewFactory> m_factory;
    std::unique_ptr<KSAAskWindow> m_window;
};
