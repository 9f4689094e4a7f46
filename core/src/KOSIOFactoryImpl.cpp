#include "KOSIOFactoryImpl.h"

#include <bit>
#include <new>

#include "KOSFileIOImpl.h"
#include "KOSMemoryIOImpl.h"
#include "KOSReverseByteOrderIOImpl.h"
#include "KOSSerialIOImpl.h"
#include "KOSZipFileIOImpl.h"

namespace {

constexpr uint32_t kMachineOrder =
    std::endian::native == std::endian::little ? KOS_BYTE_ORDER_LITTLE_ENDIAN : KOS_BYTE_ORDER_BIG_ENDIAN;

template <class Out, class Impl>
bool Hand(Impl* made, Out** out)
{
    *out = made;
    return made != nullptr;
}

} // namespace

KOSIOFactoryImpl* KOSIOFactoryImpl::Create() { return new (std::nothrow) KOSIOFactoryImpl(); }

bool KOSIOFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSIOFactory, IID_KOSInterface);
}

bool KOSIOFactoryImpl::CreateFileIO(KOSIO** out) { return Hand(KOSFileIOImpl::Create(), out); }

bool KOSIOFactoryImpl::CreateSerialIO(KOSSerialIO** out) { return Hand(KOSSerialIOImpl::Create(), out); }

bool KOSIOFactoryImpl::CreateZipFileIO(KOSZipFileIO** out) { return Hand(KOSZipFileIOImpl::Create(), out); }

bool KOSIOFactoryImpl::CreateByteOrderIO(KOSIO* inner, uint32_t byteOrder, KOSIO** out)
{
    *out = nullptr;
    if (inner == nullptr) return false;
    if (byteOrder == kMachineOrder || byteOrder == KOS_BYTE_ORDER_MACHINE) {
        inner->AddRef();
        *out = inner;
        return true;
    }
    if (byteOrder != KOS_BYTE_ORDER_BIG_ENDIAN && byteOrder != KOS_BYTE_ORDER_LITTLE_ENDIAN) return false;
    return Hand(KOSReverseByteOrderIOImpl::Create(inner), out);
}

bool KOSIOFactoryImpl::CreateMemoryIO(KOSIO** out) { return Hand(KOSMemoryIOImpl::Create(), out); }
