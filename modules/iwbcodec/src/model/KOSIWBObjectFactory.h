// KOSIWBObjectFactory: makes every object of the IWB model. Each create operation hands out a
// new object with one reference in its first argument (null when it cannot be made) and
// answers whether it was made. Elements take their ids from the id counters of the IWB document
// made last on the calling thread (KOSIWBIdCounters.h).
#pragma once

#include <cstdint>
#include <vector>

#include "KOSIWBDocument.h"
#include "KOSIWBExtensions.h"
#include "KOSIWBObject.h"
#include "KOSSVGContainer.h"
#include "KOSSVGElement.h"
#include "KOSSVGMedia.h"
#include "KOSSVGStyle.h"
#include "KOSSVGText.h"
#include "kos/KOSString.h"

class KOSIWBObjectFactory : public KOSIWBObject {
public:
    bool QueryInterface(const GUID* id, void** out) override;

    // With `withSVGDocument` also an SVG document with a page set. Starts new id counters.
    bool CreateIWBDocument(KOSIWBDocument** out, bool withSVGDocument);
    bool CreateSVGDocument(KOSSVGDocument** out, bool withPageSet);
    bool CreatePageSet(KOSSVGPageSet** out);
    bool CreatePage(KOSSVGPage** out, const char16_t* id);
    bool CreateGroup(KOSSVGGroup** out);
    bool CreateSwitch(KOSSVGSwitch** out);
    bool CreateLink(KOSSVGLink** out, const char16_t* target, const char16_t* id);
    bool CreateRectangle(KOSSVGRectangle** out, float x, float y, float width, float height);
    bool CreateCircle(KOSSVGCircle** out, float cx, float cy, float r);
    bool CreateEllipse(KOSSVGEllipse** out, float cx, float cy, float rx, float ry);
    bool CreateLine(KOSSVGLine** out, float x1, float y1, float x2, float y2);
    bool CreatePolyline(KOSSVGPolyline** out, std::vector<KOS_POINTF> points);
    bool CreatePolygon(KOSSVGPolygon** out, std::vector<KOS_POINTF> points);
    bool CreateImage(KOSSVGImage** out, float x, float y, float width, float height, const char16_t* id,
                     const char16_t* path, bool writeRequiredExtensions);
    bool CreateVideo(KOSSVGMedia** out, float x, float y, float width, float height, const char16_t* id,
                     const char16_t* path, bool writeRequiredExtensions);
    bool CreateAudio(KOSSVGMedia** out, const char16_t* path);
    bool CreateText(KOSSVGText** out, float x, float y, float width, float height);
    bool CreateTSpan(KOSSVGTSpan** out);
    bool CreateIWBGroup(KOSIWBGroup** out);
    bool CreateElementExt(KOSIWBElementExt** out);
    bool CreateLinkExt(KOSIWBLinkExt** out, const char16_t* fileKind, const char16_t* ref);
    bool CreateTSpanExt(KOSIWBTSpanExt** out);
    bool CreateColorComponent(KOSSVGColorComponent** out, uint8_t red, uint8_t green, uint8_t blue);
};

// Decodes base64 (RFC 4648 alphabet) in groups of four characters; a trailing group of fewer is
// ignored, "=" ends a group early. A new data object (null when the core's object factory is not
// connected).
KDKPtr<KOSData> KOSIWBDecodeBase64(const char16_t* text);
