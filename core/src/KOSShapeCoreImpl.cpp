#include "KOSShapeCoreImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KOSShapeCoreImpl::~KOSShapeCoreImpl()
{
    assert(m_refCount.value == 0 || m_refCount.value == 1);
    KOSSafeRelease(m_transform);
}

uint32_t KOSShapeCoreImpl::CoreAddRef()
{
    assert(m_refCount.value > 0 && "AddRef on a destroyed shape");
    return m_refCount.Increment();
}

uint32_t KOSShapeCoreImpl::CoreRelease()
{
    assert(m_refCount.value > 0 && "Release on a destroyed shape");
    uint32_t n = m_refCount.Decrement();
    if (n == 0) delete this;
    return n;
}

bool KOSShapeCoreImpl::CoreQueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(m_outer, id, out, *m_outer->GetTypeId(), IID_KOSShape, IID_KOSObject, IID_KOSInterface);
}

bool KOSShapeCoreImpl::CoreContains(float x, float y)
{
    if (!m_boundsValid) CoreGetBounds(&m_bounds);
    // Written so that NaN fails as well.
    if (!(x >= m_bounds.left && x <= m_bounds.right && y >= m_bounds.top && y <= m_bounds.bottom)) return false;
    if (m_transform != nullptr) {
        KOS_POINTF p{x, y};
        m_transform->InverseTransformPoint(&p);
        x = p.x;
        y = p.y;
    }
    return ContainsLocal(x, y);
}

void KOSShapeCoreImpl::CoreGetBounds(KOSRECT* out)
{
    if (!m_boundsValid) {
        KOSRECT local{};
        GetLocalBounds(&local);
        if (m_transform != nullptr) {
            KOS_POINTF corners[4] = {
                {local.left, local.top}, {local.right, local.top}, {local.right, local.bottom}, {local.left, local.bottom}};
            m_transform->TransformPoints(corners, 4);
            local = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
            for (const KOS_POINTF& p : corners) {
                local.left = std::min(local.left, p.x);
                local.top = std::min(local.top, p.y);
                local.right = std::max(local.right, p.x);
                local.bottom = std::max(local.bottom, p.y);
            }
        }
        m_bounds = local;
        m_boundsValid = true;
    }
    *out = m_bounds;
}

void KOSShapeCoreImpl::CoreSetTransform(KOSTransform* t)
{
    // Clone before releasing the old copy: t may be that copy.
    KOSTransform* copy = nullptr;
    if (t != nullptr && !t->IsIdentity()) {
        KOSObject* clone = nullptr;
        if (t->Clone(&clone)) {
            clone->QueryInterface(&IID_KOSTransform, reinterpret_cast<void**>(&copy));
            clone->Release();
        }
    }
    KOSSafeRelease(m_transform);
    m_transform = copy;
    InvalidateBounds();
}

bool KOSShapeCoreImpl::CoreGetTransform(KOSTransform** out)
{
    *out = nullptr;
    if (m_transform == nullptr) return false;
    KOSObject* clone = nullptr;
    if (!m_transform->Clone(&clone)) return false;
    clone->QueryInterface(&IID_KOSTransform, reinterpret_cast<void**>(out));
    clone->Release();
    return *out != nullptr;
}

int32_t KOSShapeCoreImpl::CompareTransforms(KOSShape* other)
{
    KOSTransform* theirs = nullptr;
    other->GetTransform(&theirs);
    int32_t result;
    if (m_transform == nullptr) result = theirs == nullptr ? 0 : -1;
    else if (theirs == nullptr) result = 1;
    else result = m_transform->Compare(theirs);
    KOSSafeRelease(theirs);
    return result;
}

KOSRECT KOSNormalisedRect(float x1, float y1, float x2, float y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return {x1, y1, x2, y2};
}

int32_t KOSCompareShapeRects(const KOSRECT& mine, const KOSRECT& theirs)
{
    const float a[4] = {mine.left, mine.top, mine.right, mine.bottom};
    const float b[4] = {theirs.left, theirs.top, theirs.right, theirs.bottom};
    bool close = true;
    for (int i = 0; i < 4 && close; ++i) {
        close = std::fabs(static_cast<double>(a[i]) - b[i]) < KOSShapeCoreImpl::kCompareTolerance;
    }
    if (close) return 0;
    int c = std::memcmp(a, b, sizeof(a));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
