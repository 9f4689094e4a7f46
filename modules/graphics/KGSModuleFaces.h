// A new module object as its KOSModule interface, for code that does not include the SDK's
// module base (whose placeholder declarations of the factory interfaces clash with the real ones).
#pragma once

class KOSModule;
class KOSRoot;

// One reference to the caller; null when it cannot be made.
KOSModule* KGSNewModule(KOSRoot* root);
