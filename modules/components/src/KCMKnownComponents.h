// The components a manager knows: the installed ones and those offered by update lists or by a
// descriptor the user opens. Not locked: the manager holds its install lock, then its components
// lock, around every call.
#pragma once

#include <string>

#include "KCMComponentImpl.h"
#include "kdk/KDKPtr.h"

class KCMKnownComponents {
public:
    KCMKnownComponents() = default;
    KCMKnownComponents(const KCMKnownComponents&) = delete;
    KCMKnownComponents& operator=(const KCMKnownComponents&) = delete;
    // Lets every known component go of what its dependencies resolved to, which may be itself or
    // another component depending on it.
    ~KCMKnownComponents();

    // Adds `component`: appended when no known component has its name; an older offered one of the
    // name is replaced in place; beside an older installed one it is appended (the installed one
    // stays); when none is older, nothing is added.
    void Add(KCMComponent* component);
    // Reads the "*.kcd" descriptors of `folder` (in name order) with `defaultState`. A descriptor
    // that cannot be read is logged and skipped; one no newer than a known component of its name
    // is dropped. The new components are added in order while their dependencies resolve against
    // the known and new ones; false at the first that does not (the rest are not added).
    bool Load(const std::u16string& folder, uint32_t defaultState);
    // Drops every component that is not installed (what update lists or opened descriptors
    // offered).
    void ForgetOffers();
    // A new list of the components whose install state has a bit of `stateMask`, in list order.
    bool Get(uint32_t stateMask, KOSList** out);
    KOSList* List();

private:
    KDKPtr<KOSList> m_list;
};
