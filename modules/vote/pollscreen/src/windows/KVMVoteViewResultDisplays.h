// The result displays of the results window: players of the multimedia system's player interface
// that draw a result record (see KVMVoteViewFunctions.h) with the graphics module. The record
// comes as XML text in the property named by the record's root ("MM_VOTE_QUESTION_RESULT" or
// "MM_VOTE_SESSION_RESULT"); it is outside input (a teacher may load any file as a record), so it
// is read with caps and anything malformed leaves an empty chart.
//
// Both keep "MM_BACKGROUND" (anything but "FALSE" fills the display white first), "MM_EDIT_MODE"
// ("TRUE": a left click changes the arrangement) and "MM_VOTE_RESULT_PROPERTIES", the arrangement
// as "KEY=VALUE" pairs separated by ';' (unknown keys and values are ignored). A change made by a
// click is cast as "KMS_PROPERTY_CHANGED" of "MM_VOTE_RESULT_PROPERTIES" on the display's source.
//
// The question display {0A432DC3-E567-49A2-82BE-1E945CF6DA07}: one bar per ANSWER, its height
// the answer's COUNT against the greatest count, the count and SCORE over it, the answer's label
// under it on green when the answer is correct. Arrangement "COLOR=0..3", the bars' colour.
//
// The session display {0F14E005-55B5-406C-AAB2-E72DDBDDE52E}: the class's name and SCORE, then one
// row per STUDENT with a bar as long as its SCORE, best first (equal scores keep the record's
// order, which puts the quicker student first). Arrangement "ORDER=SCORE" or "ORDER=NAME".
//
// Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSEvent.h"

KOS_DEFINE_ID(KVM_DISPLAY_QUESTION_RESULT, "{0A432DC3-E567-49A2-82BE-1E945CF6DA07}");
KOS_DEFINE_ID(KVM_DISPLAY_SESSION_RESULT, "{0F14E005-55B5-406C-AAB2-E72DDBDDE52E}");

// What the displays accept of a record: longer texts, more answers or more students are cut.
inline constexpr size_t KVM_RESULT_MAX_TEXT = 1u << 20;
inline constexpr size_t KVM_RESULT_MAX_ANSWERS = 10;
inline constexpr size_t KVM_RESULT_MAX_STUDENTS = 1000;

// The player side both result displays share: size, flags, properties, the event source.
class KVMResultDisplay : public KMSMultimediaPlayer {
public:
    static constexpr float kWidth = 640, kHeight = 480;

    // KOSInterface
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool IsEditMode() const { return Property(u"MM_EDIT_MODE") == u"TRUE"; }

    KMS_SIZE GetSize() override { return m_size; }
    bool SetSize(KMS_SIZE size) override;
    bool ModifyFlags(uint32_t set, uint32_t clear) override;
    uint32_t GetFlags() override { return m_flags; }
    uint32_t Open(KMSMultimediaClip*, const char16_t*) override { return KMS_OPEN_OK; }
    bool Close() override { return true; }
    bool Play() override { return true; }
    bool Pause() override { return false; }
    bool Stop() override { return true; }
    int32_t GetState() override { return 1; }
    bool CanSeek() override { return false; }
    uint32_t GetDuration() override { return 0; }
    bool SetPosition(uint32_t) override { return false; }
    uint32_t GetPosition() override { return 0; }
    bool FastForward() override { return false; }
    bool Rewind() override { return false; }
    bool Reserved1() override { return false; }
    bool Reserved2() override { return false; }
    bool Reserved3() override { return false; }
    void Draw(KGSGraphics* graphics) override;
    void OnMouseMove(uint8_t, float, float) override {}
    void OnMouseDown(uint8_t, float, float) override {}
    // A left click in edit mode changes the arrangement.
    void OnMouseUp(uint8_t key, float x, float y) override;
    void OnMouseClick(uint8_t, float, float) override {}
    void OnMouseDoubleClick(uint8_t, float, float) override {}
    void OnKeyDown(uint8_t) override {}
    void OnKeyUp(uint8_t) override {}
    void OnChar(char16_t) override {}
    void OnFocusChanged(bool) override {}
    bool SetProperty(const char16_t* name, const char16_t* value) override;
    bool GetProperty(const char16_t* name, KOSString** value) override;
    bool SendCommand(const char16_t*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override;

protected:
    explicit KVMResultDisplay(const char16_t* dataKey);
    ~KVMResultDisplay() override = default;

    std::u16string Property(const char16_t* name) const;
    // The scale of the natural size to the current one (the smaller of both directions).
    float Scale() const;

    // Reads the record text (empty or malformed: nothing shown).
    virtual void Load(const std::u16string& xml) = 0;
    // Reads the arrangement text; what it does not name keeps its default.
    virtual void ApplyArrangement(const std::u16string& text) = 0;
    virtual std::u16string Arrangement() const = 0;
    // The next arrangement of a click in edit mode.
    virtual void ChangeArrangement() = 0;
    virtual void DrawChart(KGSGraphics* graphics) = 0;

    KMS_SIZE m_size{kWidth, kHeight};

private:
    uint32_t m_refCount = 1;
    uint32_t m_flags = 0;
    std::u16string m_dataKey;
    std::map<std::u16string, std::u16string> m_properties;
    KDKPtr<KOSEventSource> m_source;
};

class KVMQuestionResultDisplay final : public KVMResultDisplay {
public:
    struct Answer {
        std::u16string label;
        uint32_t count = 0, score = 0;
        bool correct = false;
    };
    static constexpr uint32_t kColours[] = {0xFF3573D7, 0xFFE68C28, 0xFF8C50B4, 0xFF28A0A0};
    static constexpr uint32_t kCorrectColour = 0xFF28A03C;

    KVMQuestionResultDisplay() : KVMResultDisplay(u"MM_VOTE_QUESTION_RESULT") {}

    const std::vector<Answer>& GetAnswers() const { return m_answers; }
    uint32_t GetColour() const { return kColours[m_colour]; }
    // The chart's frame at the natural size; bars stand on its bottom, the tallest reaches its top.
    static constexpr float kChartLeft = 40, kChartTop = 110, kChartRight = 600, kChartBottom = 400;

protected:
    void Load(const std::u16string& xml) override;
    void ApplyArrangement(const std::u16string& text) override;
    std::u16string Arrangement() const override;
    void ChangeArrangement() override;
    void DrawChart(KGSGraphics* graphics) override;

private:
    ~KVMQuestionResultDisplay() override = default;

    std::u16string m_text, m_number;
    uint32_t m_score = 0;
    std::vector<Answer> m_answers;
    size_t m_colour = 0;
};

class KVMSessionResultDisplay final : public KVMResultDisplay {
public:
    struct Student {
        std::u16string name;
        uint32_t score = 0;
    };

    KVMSessionResultDisplay() : KVMResultDisplay(u"MM_VOTE_SESSION_RESULT") {}

    // The rows in the order they are drawn.
    std::vector<Student> GetRows() const;
    bool IsByName() const { return m_byName; }
    static constexpr float kRowsTop = 70, kRowsBottom = 465, kBarLeft = 260, kBarRight = 560;
    static constexpr float kRowHeight = 30, kMinRowHeight = 12;
    static constexpr uint32_t kBarColour = 0xFF3573D7;

protected:
    void Load(const std::u16string& xml) override;
    void ApplyArrangement(const std::u16string& text) override;
    std::u16string Arrangement() const override;
    void ChangeArrangement() override;
    void DrawChart(KGSGraphics* graphics) override;

private:
    ~KVMSessionResultDisplay() override = default;

    std::u16string m_className;
    uint32_t m_classScore = 0;
    bool m_hasClass = false;
    std::vector<Student> m_students;
    bool m_byName = false;
};

// Casts "KMS_PROPERTY_CHANGED" of `name` for `player` on `source` (nothing when a service is
// missing).
void KVMRaisePropertyChanged(KMSMultimediaPlayer* player, KOSEventSource* source, const char16_t* name);
