#include "kdk/KDKCore.h"

// Constant-initialized (KDKPtr's default constructor is constexpr), so it is null before any
// static object of the deliverable is constructed; its destructor gives back what it still
// holds when the deliverable is unloaded.
KDKPtr<KOSObjectFactory> KDKObjectFactory;
