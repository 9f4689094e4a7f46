#include "KVMVoteViewResultDisplays.h"

#include <algorithm>
#include <new>

#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewModule.h"
#include "KVMWindowHelpers.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSString.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kGrey = 0xFF808080, kLightGrey = 0xFFD0D0D0;
// Longest label, name or question text kept from a record, in UTF-16 units.
constexpr size_t kMaxLabel = 200;

// A whole number of at most 9 decimal digits; anything else is 0.
uint32_t Count(const std::u16string& text)
{
    if (text.empty() || text.size() > 9) return 0;
    uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    return value;
}

std::u16string Attribute(KOSXMLElement* element, const char16_t* name)
{
    std::u16string value;
    if (!KDKXMLGetAttribute(element, name, value)) return {};
    if (value.size() > kMaxLabel) value.resize(kMaxLabel);
    return value;
}

// The text and CDATA children of `element`, joined and cut to kMaxLabel.
std::u16string ElementText(KOSXMLElement* element)
{
    std::u16string text;
    KDKPtr<KOSXMLNode> child;
    element->GetFirstChild(&child);
    while (child.IsValid() && text.size() < kMaxLabel) {
        const uint32_t kind = child->GetNodeType();
        if (kind == KOS_XML_TEXT_NODE || kind == KOS_XML_CDATA_SECTION_NODE) {
            KDKPtr<KOSXMLCharacterData> data;
            KDKPtr<KOSString> part;
            if (child->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) && data.IsValid() &&
                data->GetData(&part) && part.IsValid())
                text += part->GetBuffer();
        }
        KDKPtr<KOSXMLNode> next;
        child->GetNextSibling(&next);
        child = next;
    }
    if (text.size() > kMaxLabel) text.resize(kMaxLabel);
    return text;
}

// The root element of the record text when it is named `root`; null for anything else.
KDKPtr<KOSXMLElement> Record(const std::u16string& xml, const char16_t* root)
{
    KDKPtr<KOSXMLElement> element;
    if (xml.empty() || xml.size() > KVM_RESULT_MAX_TEXT) return element;
    KDKPtr<KOSXMLDocument> document;
    if (!KDKXMLFromString(xml.c_str(), &document) || !document.IsValid() ||
        !document->GetDocumentElement(&element) || !element.IsValid() || KDKXMLTagName(element.Get()) != root)
        element.Release();
    return element;
}

// The value of `key` in "KEY=VALUE;KEY=VALUE"; empty when it is not there.
std::u16string ArrangementValue(const std::u16string& text, const std::u16string& key)
{
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(u';', at);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string pair = text.substr(at, end - at);
        const size_t equals = pair.find(u'=');
        if (equals != std::u16string::npos && pair.substr(0, equals) == key) return pair.substr(equals + 1);
        at = end + 1;
    }
    return {};
}

std::u16string Number(uint32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Keeps the event's strings alive until its delivery is over.
class EventStrings final : public KOSEventTriggerCallback {
public:
    EventStrings(KOSString* what, KOSString* name) : m_what(what), m_name(name) {}
    void OnTriggered() override { delete this; }

private:
    KDKPtr<KOSString> m_what, m_name;
};

} // namespace

void KVMRaisePropertyChanged(KMSMultimediaPlayer* player, KOSEventSource* source, const char16_t* name)
{
    if (source == nullptr || !KDKEventFactory.IsValid() || !KDKObjectFactory.IsValid()) return;
    KDKPtr<KOSString> what, property;
    if (!KDKObjectFactory->CreateString(u"KMS_PROPERTY_CHANGED", &what) ||
        !KDKObjectFactory->CreateString(name, &property))
        return;
    KMS_PROPERTY_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KVMVoteView().multimediaEventType, 2, 1);
    record.context = source;
    record.accessor = KOSEventAccessor;
    record.player = player;
    record.playerAccessor = KOSEventAccessor;
    record.what = what.Get();
    record.whatAccessor = KOSEventAccessor;
    record.name = property.Get();
    record.nameAccessor = KOSEventAccessor;
    auto* strings = new (std::nothrow) EventStrings(what.Get(), property.Get());
    if (strings == nullptr) return;
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateTriggerEvent(&record, strings, &event)) {
        delete strings;
        return;
    }
    if (event.IsValid()) source->Cast(event.Get());
}

// ---- The shared player --------------------------------------------------------------------------

KVMResultDisplay::KVMResultDisplay(const char16_t* dataKey) : KVMVoteDisplay({kWidth, kHeight}), m_dataKey(dataKey) {}

float KVMResultDisplay::Scale() const { return std::min(m_size.width / kWidth, m_size.height / kHeight); }

bool KVMResultDisplay::SetProperty(const char16_t* name, const char16_t* value)
{
    if (name == nullptr) return false;
    std::u16string text = value != nullptr ? value : u"";
    if (m_dataKey == name) {
        // The record lives in the chart; the property keeps no copy of a huge text.
        Load(text.size() <= KVM_RESULT_MAX_TEXT ? text : std::u16string());
        text.clear();
    } else if (std::u16string_view(name) == u"MM_VOTE_RESULT_PROPERTIES") {
        if (text.size() > kMaxLabel) text.clear();
        ApplyArrangement(text);
        text = Arrangement();
    }
    m_properties[name] = std::move(text);
    return true;
}

void KVMResultDisplay::OnMouseUp(uint8_t key, float x, float y)
{
    if (key != KMS_KEY_LEFT_BUTTON || !IsEditMode() || x < 0 || y < 0 || x >= m_size.width || y >= m_size.height)
        return;
    ChangeArrangement();
    m_properties[u"MM_VOTE_RESULT_PROPERTIES"] = Arrangement();
    RaisePropertyChanged(u"MM_VOTE_RESULT_PROPERTIES");
}

void KVMResultDisplay::Draw(KGSGraphics* graphics)
{
    if (graphics == nullptr || m_size.width <= 0 || m_size.height <= 0) return;
    if (Property(u"MM_BACKGROUND") != u"FALSE") graphics->FillRectangle(0, 0, m_size.width, m_size.height, kWhite);
    graphics->SetSmoothing(true);
    DrawChart(graphics);
    // In edit mode a frame says that a click changes the chart.
    if (IsEditMode()) graphics->DrawRectangle(0, 0, m_size.width, m_size.height, kGrey, 2, 0, 0, true);
}

// ---- Question result ----------------------------------------------------------------------------

void KVMQuestionResultDisplay::Load(const std::u16string& xml)
{
    m_answers.clear();
    m_text.clear();
    m_number.clear();
    m_score = 0;
    KDKPtr<KOSXMLElement> root = Record(xml, u"MM_VOTE_QUESTION_RESULT");
    KDKPtr<KOSXMLElement> question;
    if (!root.IsValid() || !KDKXMLGetChildElement(root.Get(), u"QUESTION", &question) || !question.IsValid()) return;
    const std::u16string type = Attribute(question.Get(), u"TYPE");
    m_number = Attribute(question.Get(), u"NUMBER");
    m_score = std::min<uint32_t>(Count(Attribute(question.Get(), u"SCORE")), 100);
    KDKPtr<KOSXMLElement> text;
    if (KDKXMLGetChildElement(question.Get(), u"TEXT", &text) && text.IsValid()) m_text = ElementText(text.Get());
    for (const KDKPtr<KOSXMLElement>& element : KDKXMLChildElementList(question.Get())) {
        if (m_answers.size() == KVM_RESULT_MAX_ANSWERS) break;
        if (KDKXMLTagName(element.Get()) != u"ANSWER") continue;
        Answer answer;
        const size_t index = m_answers.size();
        // True/false answers are named by their texts; the others by their letters.
        if (type == u"TF") answer.label = ElementText(element.Get());
        if (answer.label.empty()) answer.label = std::u16string(1, static_cast<char16_t>(u'A' + index));
        answer.count = Count(Attribute(element.Get(), u"COUNT"));
        answer.score = std::min<uint32_t>(Count(Attribute(element.Get(), u"SCORE")), 100);
        answer.correct = Attribute(element.Get(), u"CORRECT") == u"YES";
        m_answers.push_back(std::move(answer));
    }
}

void KVMQuestionResultDisplay::ApplyArrangement(const std::u16string& text)
{
    const std::u16string colour = ArrangementValue(text, u"COLOR");
    if (colour.size() == 1 && colour[0] >= u'0' && colour[0] < u'0' + std::size(kColours))
        m_colour = static_cast<size_t>(colour[0] - u'0');
}

std::u16string KVMQuestionResultDisplay::Arrangement() const { return u"COLOR=" + Number(static_cast<uint32_t>(m_colour)); }

void KVMQuestionResultDisplay::ChangeArrangement() { m_colour = (m_colour + 1) % std::size(kColours); }

void KVMQuestionResultDisplay::DrawChart(KGSGraphics* graphics)
{
    const float sx = m_size.width / kWidth, sy = m_size.height / kHeight, s = Scale();
    const KDKString font = KDKGetDefaultFontName();
    if (!m_text.empty())
        graphics->DrawText(m_text.c_str(), 20 * sx, 10 * sy, 620 * sx, 60 * sy, font.GetBuffer(), 22 * s, 0, 0,
                           KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, kBlack);
    graphics->FillRectangle(kChartLeft * sx, kChartBottom * sy, kChartRight * sx, (kChartBottom + 2) * sy, kLightGrey);
    if (m_answers.empty()) return;
    uint32_t greatest = 0;
    for (const Answer& answer : m_answers) greatest = std::max(greatest, answer.count);
    const float slot = (kChartRight - kChartLeft) / static_cast<float>(m_answers.size());
    const float chart = kChartBottom - kChartTop;
    for (size_t i = 0; i < m_answers.size(); ++i) {
        const Answer& answer = m_answers[i];
        const float left = kChartLeft + slot * static_cast<float>(i), barLeft = left + slot * 0.2f;
        const float barRight = left + slot * 0.8f;
        const float top = greatest > 0 ? kChartBottom - chart * static_cast<float>(answer.count) /
                                                            static_cast<float>(greatest)
                                       : kChartBottom;
        if (top < kChartBottom)
            graphics->FillRectangle(barLeft * sx, top * sy, barRight * sx, kChartBottom * sy, kColours[m_colour]);
        const std::u16string figures = Number(answer.count) + u" (" + Number(answer.score) + u"%)";
        graphics->DrawText(figures.c_str(), left * sx, (top - 36) * sy, (left + slot) * sx, (top - 4) * sy,
                           font.GetBuffer(), 18 * s, 0, 0, KGS_ALIGN_HCENTER | KGS_ALIGN_BOTTOM, kBlack);
        // The label under the bar; a correct answer's on green.
        const float labelTop = kChartBottom + 12, labelBottom = kChartBottom + 52;
        if (answer.correct)
            graphics->FillRectangle(barLeft * sx, labelTop * sy, barRight * sx, labelBottom * sy, kCorrectColour);
        graphics->DrawText(answer.label.c_str(), barLeft * sx, labelTop * sy, barRight * sx, labelBottom * sy,
                           font.GetBuffer(), 22 * s, 0, 0, KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER,
                           answer.correct ? kWhite : kBlack);
    }
}

// ---- Session result -----------------------------------------------------------------------------

void KVMSessionResultDisplay::Load(const std::u16string& xml)
{
    m_students.clear();
    m_className.clear();
    m_classScore = 0;
    m_hasClass = false;
    KDKPtr<KOSXMLElement> root = Record(xml, u"MM_VOTE_SESSION_RESULT");
    KDKPtr<KOSXMLElement> cls;
    if (!root.IsValid() || !KDKXMLGetChildElement(root.Get(), u"CLASS", &cls) || !cls.IsValid()) return;
    m_hasClass = true;
    m_className = Attribute(cls.Get(), u"NAME");
    m_classScore = std::min<uint32_t>(Count(Attribute(cls.Get(), u"SCORE")), 100);
    for (const KDKPtr<KOSXMLElement>& element : KDKXMLChildElementList(cls.Get())) {
        if (m_students.size() == KVM_RESULT_MAX_STUDENTS) break;
        if (KDKXMLTagName(element.Get()) != u"STUDENT") continue;
        m_students.push_back({Attribute(element.Get(), u"NAME"),
                              std::min<uint32_t>(Count(Attribute(element.Get(), u"SCORE")), 100)});
    }
}

std::vector<KVMSessionResultDisplay::Student> KVMSessionResultDisplay::GetRows() const
{
    std::vector<Student> rows = m_students;
    if (m_byName)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Student& a, const Student& b) { return KVMLowered(a.name) < KVMLowered(b.name); });
    else
        std::stable_sort(rows.begin(), rows.end(), [](const Student& a, const Student& b) { return a.score > b.score; });
    return rows;
}

void KVMSessionResultDisplay::ApplyArrangement(const std::u16string& text)
{
    const std::u16string order = ArrangementValue(text, u"ORDER");
    if (order == u"NAME") m_byName = true;
    else if (order == u"SCORE") m_byName = false;
}

std::u16string KVMSessionResultDisplay::Arrangement() const { return m_byName ? u"ORDER=NAME" : u"ORDER=SCORE"; }

void KVMSessionResultDisplay::ChangeArrangement() { m_byName = !m_byName; }

void KVMSessionResultDisplay::DrawTitle(KGSGraphics* graphics, const char16_t* font)
{
    // The class's name and score, centred together on one line: a name too long for the line is
    // cut with an ellipsis before the score, which always shows whole.
    const float sx = m_size.width / kWidth, sy = m_size.height / kHeight, size = 24 * Scale();
    const float left = kTitleLeft * sx, right = kTitleRight * sx, top = kTitleTop * sy, bottom = kTitleBottom * sy;
    const std::u16string score = Number(m_classScore) + u"%";
    const float gap = 12 * Scale();
    const auto width = [&](const std::u16string& text) {
        return graphics->MeasureText(text.c_str(), font, size, 0, KGS_TEXT_NO_WRAP, 0).width;
    };
    const float scoreWidth = width(score);
    const float nameWidth = m_className.empty() ? 0 : width(m_className) + gap;
    const float nameRoom = std::max(0.0f, right - left - scoreWidth);
    const float shown = std::min(nameWidth, nameRoom);
    const float start = left + (right - left - shown - scoreWidth) / 2;
    // The name's box reaches half into the gap, so that rounding never cuts a name that fits.
    if (shown > gap)
        graphics->DrawText(m_className.c_str(), start, top, start + shown - gap / 2, bottom, font, size, 0,
                           KGS_TEXT_NO_WRAP | KGS_TEXT_ELLIPSIS, KGS_ALIGN_LEFT | KGS_ALIGN_VCENTER, kBlack);
    graphics->DrawText(score.c_str(), start + shown, top, right, bottom, font, size, 0, KGS_TEXT_NO_WRAP,
                       KGS_ALIGN_LEFT | KGS_ALIGN_VCENTER, kBlack);
}

void KVMSessionResultDisplay::DrawChart(KGSGraphics* graphics)
{
    const float sx = m_size.width / kWidth, sy = m_size.height / kHeight, s = Scale();
    const KDKString font = KDKGetDefaultFontName();
    if (m_hasClass) DrawTitle(graphics, font.GetBuffer());
    const std::vector<Student> rows = GetRows();
    if (rows.empty()) return;
    // Rows shrink to fit; those that would get too thin are left out.
    const float space = kRowsBottom - kRowsTop;
    const size_t shown = std::min(rows.size(), static_cast<size_t>(space / kMinRowHeight));
    const float row = std::min(kRowHeight, space / static_cast<float>(shown));
    const float textSize = std::min(18.0f, row * 0.6f) * s;
    for (size_t i = 0; i < shown; ++i) {
        const Student& student = rows[i];
        const float top = kRowsTop + row * static_cast<float>(i), bottom = top + row;
        if (!m_byName)
            graphics->DrawText((Number(static_cast<uint32_t>(i + 1)) + u".").c_str(), 10 * sx, top * sy, 50 * sx,
                               bottom * sy, font.GetBuffer(), textSize, 0, 0, KGS_ALIGN_RIGHT | KGS_ALIGN_VCENTER,
                               kBlack);
        // The name as it is written, on one line: a long one ends in an ellipsis.
        graphics->DrawText(student.name.c_str(), 60 * sx, top * sy, (kBarLeft - 10) * sx, bottom * sy,
                           font.GetBuffer(), textSize, 0, KGS_TEXT_NO_WRAP | KGS_TEXT_ELLIPSIS,
                           KGS_ALIGN_LEFT | KGS_ALIGN_VCENTER, kBlack);
        const float length = (kBarRight - kBarLeft) * static_cast<float>(student.score) / 100.0f;
        const float inset = row * 0.15f;
        graphics->FillRectangle(kBarLeft * sx, (top + inset) * sy, kBarRight * sx, (bottom - inset) * sy, 0xFFEEEEEE);
        if (length > 0)
            graphics->FillRectangle(kBarLeft * sx, (top + inset) * sy, (kBarLeft + length) * sx, (bottom - inset) * sy,
                                    kBarColour);
        graphics->DrawText((Number(student.score) + u"%").c_str(), (kBarRight + 5) * sx, top * sy, 635 * sx,
                           bottom * sy, font.GetBuffer(), textSize, 0, 0, KGS_ALIGN_LEFT | KGS_ALIGN_VCENTER, kBlack);
    }
}
