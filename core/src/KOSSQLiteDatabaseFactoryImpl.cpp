#include "KOSSQLiteDatabaseFactoryImpl.h"

#include <new>

#include "KOSSQLiteDatabaseImpl.h"

KOSSQLiteDatabaseFactoryImpl* KOSSQLiteDatabaseFactoryImpl::Create()
{
    return new (std::nothrow) KOSSQLiteDatabaseFactoryImpl();
}

bool KOSSQLiteDatabaseFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KOSSQLiteDatabaseFactoryImpl::CreateDatabase(KOSDatabase** out)
{
    if (out == nullptr) return false;
    *out = KOSSQLiteDatabaseImpl::Create();
    return *out != nullptr;
}
