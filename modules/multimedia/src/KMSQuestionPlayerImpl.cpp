#include "KMSQuestionPlayerImpl.h"

#include <algorithm>

#include "KMSModuleGlobals.h"
#include "KMSMultimediaPlayerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSString.h"
#include "kos/KOSXML.h"

namespace {

constexpr uint32_t kBackground = 0xFFFFFFFF;
constexpr uint32_t kFrame = 0xFFA0A0A0;
constexpr uint32_t kInk = 0xFF000000;
constexpr uint32_t kDisc = 0xFF005195;
constexpr uint32_t kLetter = 0xFFFFFFFF;
// True/false questions show two rows, the others at most five.
constexpr size_t kMostAnswers = 5;

std::u16string ElementText(KOSXMLElement* element)
{
    KDKPtr<KOSString> text;
    if (element == nullptr || !KDKXMLGetText(element, &text) || !text.IsValid()) return {};
    return text->GetBuffer();
}

} // namespace

uint32_t KMSQuestionPlayerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSQuestionPlayerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSMultimediaPlayer && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSMultimediaPlayer*>(this);
    return true;
}

bool KMSQuestionPlayerImpl::SetSize(KMS_SIZE size)
{
    if (size.width < 1 || size.height < 1) return false;
    m_size = size;
    return true;
}

bool KMSQuestionPlayerImpl::ModifyFlags(uint32_t set, uint32_t clear)
{
    m_flags = (m_flags | set) & ~clear;
    return true;
}

uint32_t KMSQuestionPlayerImpl::Open(KMSMultimediaClip* clip, const char16_t*)
{
    if (clip == nullptr || clip->GetKind() != static_cast<int32_t>(KMS_MEDIA_QUESTION)) return KMS_OPEN_FAILED;
    clip->AddRef();
    m_clip.Attach(clip);
    m_size = kNaturalSize;
    return KMS_OPEN_OK;
}

bool KMSQuestionPlayerImpl::Close()
{
    m_clip.Release();
    return true;
}

bool KMSQuestionPlayerImpl::SetProperty(const char16_t* name, const char16_t* value)
{
    if (name == nullptr) return false;
    const std::u16string property = name;
    if (property == u"KMS_PREVIEW_IMAGE") return true;
    if (property != u"MM_VOTE_QUESTION" || value == nullptr) return false;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!KDKXMLFromString(value, &document) || !document->GetDocumentElement(&root) || !root.IsValid() ||
        KDKXMLTagName(root.Get()) != u"QUESTION")
        return false;
    std::u16string type;
    KDKXMLGetAttribute(root.Get(), u"TYPE", type);
    KDKPtr<KOSXMLElement> text;
    KDKXMLGetChildElement(root.Get(), u"TEXT", &text);
    std::vector<std::u16string> answers;
    for (const KDKPtr<KOSXMLElement>& child : KDKXMLChildElementList(root.Get()))
        if (KDKXMLTagName(child.Get()) == u"ANSWER" && answers.size() < (type == u"TF" ? 2 : kMostAnswers))
            answers.push_back(ElementText(child.Get()));
    m_block = value;
    m_type = type;
    m_text = ElementText(text.Get());
    m_answers = std::move(answers);
    return true;
}

bool KMSQuestionPlayerImpl::GetProperty(const char16_t* name, KOSString** value)
{
    if (value == nullptr) return false;
    *value = nullptr;
    if (name == nullptr || !KDKObjectFactory.IsValid()) return false;
    const std::u16string property = name;
    if (property == u"MM_PROPERTIES") return KDKObjectFactory->CreateString(kProperties, value);
    if (property == u"MM_VOTE_QUESTION" && !m_block.empty())
        return KDKObjectFactory->CreateString(m_block.c_str(), value);
    return false;
}

bool KMSQuestionPlayerImpl::GetEventSource(KOSEventSource** out)
{
    if (out != nullptr) *out = nullptr;
    return m_owner != nullptr && m_owner->GetEventSource(out);
}

std::u16string KMSQuestionPlayerImpl::Letters() const
{
    std::u16string letters;
    for (size_t i = 0; i < m_answers.size(); ++i)
        letters += m_type == u"TF" ? (i == 0 ? u'T' : u'F') : static_cast<char16_t>(u'A' + i);
    return letters;
}

void KMSQuestionPlayerImpl::Draw(KGSGraphics* graphics)
{
    if (graphics == nullptr) return;
    const float width = m_size.width, height = m_size.height;
    graphics->FillRectangle(0, 0, width, height, kBackground);
    graphics->DrawRectangle(0.5f, 0.5f, width - 0.5f, height - 0.5f, kFrame, 1, KGS_DASH_SOLID, 0, false);
    if (m_block.empty()) return;
    const KDKString font = KDKGetDefaultFontName();
    const float margin = std::max(4.0f, width / 40);
    // The question over the upper two fifths, the answers' rows below it.
    const float questionBottom = height * 0.4f;
    const float textSize = std::clamp(height / 18, 8.0f, 28.0f);
    graphics->DrawText(m_text.c_str(), margin, margin, width - margin, questionBottom - margin / 2, font.GetBuffer(),
                       textSize, KGS_FONT_BOLD, KGS_TEXT_ELLIPSIS, KGS_ALIGN_TOP | KGS_ALIGN_LEFT, kInk);
    if (m_answers.empty()) return;
    const std::u16string letters = Letters();
    const float rowHeight = (height - questionBottom - margin) / static_cast<float>(std::max<size_t>(m_answers.size(), 2));
    const float disc = std::max(4.0f, std::min(rowHeight - 6, 40.0f));
    graphics->SetSmoothing(true);
    for (size_t i = 0; i < m_answers.size(); ++i) {
        const float top = questionBottom + rowHeight * static_cast<float>(i);
        const float discTop = top + (rowHeight - disc) / 2;
        graphics->FillEllipse(margin, discTop, margin + disc, discTop + disc, kDisc);
        const char16_t letter[2] = {letters[i], 0};
        graphics->DrawText(letter, margin, discTop, margin + disc, discTop + disc, font.GetBuffer(), disc * 0.45f,
                           KGS_FONT_BOLD, KGS_TEXT_NO_WRAP, KGS_ALIGN_VCENTER | KGS_ALIGN_HCENTER, kLetter);
        const float textLeft = margin + disc + margin;
        graphics->DrawText(m_answers[i].c_str(), textLeft, top, width - margin, top + rowHeight, font.GetBuffer(),
                           std::min(textSize, disc * 0.5f), 0, KGS_TEXT_ELLIPSIS, KGS_ALIGN_VCENTER | KGS_ALIGN_LEFT,
                           kInk);
    }
}
