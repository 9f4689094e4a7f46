#include "kdk/KDKWindowFunctions.h"

KWSWindow* KDKGetRootWindow(KWSWindow* window)
{
    if (window == nullptr) return nullptr;
    window->AddRef();
    KWSWindow* parent = nullptr;
    while (window->GetParent(&parent) && parent != nullptr) {
        window->Release();
        window = parent;
        parent = nullptr;
    }
    return window;
}
