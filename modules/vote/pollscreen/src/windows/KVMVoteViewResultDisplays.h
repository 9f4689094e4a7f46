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
// The session display {0F14E005-55B5-406C-AAB2-E72DDBDDE52E}: the class's name and SCORE on one
// line (a long name ends in an ellipsis, the score shows whole), then one row per STUDENT with a
// bar as long as its SCORE, best first (equal scores keep the record's order, which puts the
// quicker student first). Arrangement "ORDER=SCORE" or "ORDER=NAME".
//
// Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KVMVoteViewDisplays.h"

KOS_DEFINE_ID(KVM_DISPLAY_QUESTION_RESULT, "{0A432DC3-E567-49A2-82BE-1E945CF6DA07}");
KOS_DEFINE_ID(KVM_DISPLAY_SESSION_RESULT, "{0F14E005-55B5-406C-AAB2-E72DDBDDE52E}");

// What the displays accept of a record: longer texts, more answers or more students are cut.
inline constexpr size_t KVM_RESULT_MAX_TEXT = 1u << 20;
inline constexpr size_t KVM_RESULT_MAX_ANSWERS = 10;
inline constexpr size_t KVM_RESULT_MAX_STUDENTS = 1000;

// What both result displays share: the record under its data key, the arrangement, the edit mode.
class KVMResultDisplay : public KVMVoteDisplay {
public:
    static constexpr float kWidth = 640, kHeight = 480;

    bool IsEditMode() const { return Property(u"MM_EDIT_MODE") == u"TRUE"; }

    void Draw(KGSGraphics* graphics) override;
    // A left click in edit mode changes the arrangement.
    void OnMouseUp(uint8_t key, float x, float y) override;
    bool SetProperty(const char16_t* name, const char16_t* value) override;

protected:
    explicit KVMResultDisplay(const char16_t* dataKey);
    ~KVMResultDisplay() override = default;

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

private:
    std::u16string m_dataKey;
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
    // The title line (the class's name and score) at the natural size.
    static constexpr float kTitleLeft = 20, kTitleTop = 10, kTitleRight = 620, kTitleBottom = 60;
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

    void DrawTitle(KGSGraphics* graphics, const char16_t* font);

    std::u16string m_className;
    uint32_t m_classScore = 0;
    bool m_hasClass = false;
    std::vector<Student> m_students;
    bool m_byName = false;
};
