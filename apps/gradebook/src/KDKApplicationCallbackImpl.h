// The gradebook program's application callback: what happens when the core starts the program,
// stops it, or hands it the command line of a second start (archives to import, "<CLOSE>").
#pragma once

#include <functional>
#include <memory>

#include "kdk/KDKApplication.h"

// The program's main window as the callback sees it.
class KSAGradebookMainWindow {
public:
    virtual ~KSAGradebookMainWindow() = default;
    virtual bool ImportArchive(const char16_t* path) = 0;
    virtual void Close() = 0;
};

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    using WindowMaker = std::function<std::unique_ptr<KSAGradebookMainWindow>()>;

    // The default maker builds a KSAGradebookWindow over the vote model the root provides.
    KDKApplicationCallbackImpl();
    explicit KDKApplicationCallbackImpl(WindowMaker maker);
    ~KDKApplicationCallbackImpl();

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    // Null: nothing. File arguments are imported in order; the command "CLOSE" (exactly) closes
    // the main window; other commands are ignored.
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    KSAGradebookMainWindow* MainWindow() const { return m_mainWindow.get(); }

private:
    WindowMaker m_maker;
    std::unique_ptr<KSAGradebookMainWindow> m_mainWindow;
    bool m_eventManagerStarted = false;
};
