#include "KOSThreadSyncImpl.h"

#include <new>

KOSThreadSyncImpl* KOSThreadSyncImpl::Create() { return new (std::nothrow) KOSThreadSyncImpl(); }

KOSThreadExchangeImpl* KOSThreadExchangeImpl::Create() { return new (std::nothrow) KOSThreadExchangeImpl(); }
