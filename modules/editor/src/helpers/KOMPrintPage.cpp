#include "KOMPrintPage.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "KOMHelperSupport.h"
#include "kgs/KGSGraphics.h"
#include "kpl/format.h"

namespace {

constexpr char16_t kFont[] = u"%DEFAULT_FONT%";
constexpr float kFontSize = 12;
constexpr uint32_t kBlack = 0xFF000000;

KOSSIZE Measure(KGSPrinterGraphics* printer, const char16_t* text, uint32_t alignment)
{
    return printer->MeasureText(text, kFont, kFontSize, 0, 0, alignment);
}

void Draw(KGSPrinterGraphics* printer, const char16_t* text, const KOSRECT& r, uint32_t alignment)
{
    printer->DrawText(text, r.left, r.top, r.right, r.bottom, kFont, kFontSize, 0, 0, alignment, kBlack);
}

void Line(KGSPrinterGraphics* printer, float x1, float x2, float y)
{
    const KOS_POINTF points[] = {{x1, y}, {x2, y}};
    printer->DrawLines(points, 2, kBlack, 0, KGS_DASH_SOLID, KGS_CAP_FLAT, KGS_CAP_FLAT, KGS_JOIN_MITER);
}

} // namespace

void PrintPage(KGSPrinterGraphics* printer, KOMPageObject* page, uint32_t flags, const char16_t* title,
               const char16_t* footer, int32_t pageNumber)
{
    if (printer == nullptr || page == nullptr) return;
    printer->StartPage();
    const KOSSIZE sheet = printer->GetPageSize();
    const float mx = std::floor(sheet.width * 0.05f), my = std::floor(sheet.height * 0.05f);
    KOSRECT area{mx, my, sheet.width - mx, sheet.height - my};

    if ((flags & KOM_PRINT_TITLE) != 0) {
        const char16_t* text = title != nullptr ? title : u"";
        const float th = Measure(printer, text, KGS_ALIGN_TOP | KGS_ALIGN_LEFT).height;
        Draw(printer, text, {area.left, area.top, area.right, area.top + th}, KGS_ALIGN_TOP | KGS_ALIGN_LEFT);
        Line(printer, area.left, area.right, area.top + th);
        area.top += 2 * th;
    }
    if ((flags & (KOM_PRINT_FOOTER | KOM_PRINT_PAGE_NUMBER)) != 0) {
        float fh = 0;
        if ((flags & KOM_PRINT_FOOTER) != 0) {
            const char16_t* text = footer != nullptr ? footer : u"";
            const float h = Measure(printer, text, KGS_ALIGN_BOTTOM | KGS_ALIGN_LEFT).height;
            Draw(printer, text, {area.left, area.bottom - h, area.right, area.bottom}, KGS_ALIGN_BOTTOM | KGS_ALIGN_LEFT);
            fh = h;
        }
        if ((flags & KOM_PRINT_PAGE_NUMBER) != 0) {
            const std::u16string number = kpl::Format(u"%d", pageNumber);
            const float h = Measure(printer, number.c_str(), KGS_ALIGN_BOTTOM | KGS_ALIGN_RIGHT).height;
            Draw(printer, number.c_str(), {area.left, area.bottom - h, area.right, area.bottom},
                 KGS_ALIGN_TOP | KGS_ALIGN_RIGHT);
            fh = std::max(fh, h);
        }
        Line(printer, area.left, area.right, area.bottom - fh);
        area.bottom -= 2 * fh;
    }

    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    const float pw = bounds.right - bounds.left, ph = bounds.bottom - bounds.top;
    const float aw = area.right - area.left, ah = area.bottom - area.top;
    const float scale = std::min(aw / pw, ah / ph);
    KDKPtr<KOSTransform> transform;
    if (KDKGeometryFactory.IsValid() && KDKGeometryFactory->CreateIdentity(&transform)) {
        transform->Scale(scale, scale);
        transform->Translate((aw - pw * scale) / 2 + area.left, (ah - ph * scale) / 2 + area.top);
        printer->SetTransform(transform.Get());
        page->Draw(printer, 0);
        if ((flags & KOM_PRINT_FRAME) != 0)
            printer->DrawRectangle(bounds.left, bounds.top, bounds.right - 1, bounds.bottom - 1, kBlack, 0,
                                   KGS_DASH_SOLID, KGS_JOIN_MITER, false);
    }
    printer->SetClip(nullptr, KGS_CLIP_REPLACE);
    printer->SetTransform(nullptr);
    printer->EndPage();
}
