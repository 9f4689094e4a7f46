// The tools palette's stand-in: a program registered as the tools application that the first
// notebook starts and the last one closes. It shows nothing; "<TOGGLE>" is accepted and ignored.
#include "KSANotebookIds.h"
#include "kdk/KDKApplication.h"

namespace {

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    bool OnAppStart(KOS_COMMAND_LINE*) override { return true; }
    bool OnAppStop() override { return true; }
    bool OnAppCommand(KOS_COMMAND_LINE*) override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{TOOLS_APP_ID, nullptr, KDK_APPLICATION_SINGLE_INSTANCE, 0};
    return KDKApplicationMain(&callback, constants, argc, argv);
}
