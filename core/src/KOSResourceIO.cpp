#include "KOSResourceIO.h"

#include <new>

#include "KOSResourceImpl.h"

KOSResourceIO* KOSResourceIO::Create(KOSZipFileIO* shared, KOSResourceImpl* owner)
{
    return new (std::nothrow) KOSResourceIO(shared, owner);
}

KOSResourceIO::KOSResourceIO(KOSZipFileIO* shared, KOSResourceImpl* owner)
    : m_shared(KOSRef<KOSZipFileIO>::Hold(shared)), m_owner(owner)
{
    m_owner->AddRef();
}

KOSResourceIO::~KOSResourceIO()
{
    m_shared->CloseEntry();
    m_owner->FreeSharedStream();
    m_shared.reset();
    m_owner->Release();
}

bool KOSResourceIO::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSZipFileIO, IID_KOSIO, IID_KOSInterface);
}
