#include "KSAFeaturePanel.h"

#include "kdk/KDKCore.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"

bool KSAClonePanel::GetFeatureData(KOSObject** out)
{
    if (out == nullptr || !KDKObjectFactory.IsValid()) return false;
    const uint8_t one = 1;
    KOSData* data = nullptr;
    if (!KDKObjectFactory->CreateData(&one, 1, false, &data) || data == nullptr) return false;
    *out = data;
    return true;
}
