// The information panels of a class and of a session: a boxed group with the object's facts and
// a group of links that edit it through the gradebook's dialogs or post the main window's
// commands to the panel's parent.
#pragma once

#include <cstdint>

#include "KSAInformationPanel.h"
#include "kos/KOSCollections.h"
#include "kvm/KVMModel.h"

// Line styles of the panels.
inline constexpr float KSA_PANEL_TITLE_SIZE = 10, KSA_PANEL_FACT_SIZE = 8;
inline constexpr uint32_t KSA_PANEL_TITLE_COLOUR = 0xFF0000FF, KSA_PANEL_FACT_COLOUR = 0xFF000000,
                          KSA_PANEL_GREY_COLOUR = 0xFF808080, KSA_PANEL_LINK_COLOUR = 0xFF0000FF;

// What the vote panels share: the image table's pictures and posting a named command.
class KSAVotePanel : public KSAInformationPanel {
public:
    using KSAInformationPanel::KSAInformationPanel;

protected:
    static KDKPtr<KGSImage> Image(const char16_t* name);
    // Posts the window table's command `name` to the panel's parent.
    void Post(const char16_t* name);
    int32_t Link(int32_t group, int32_t after, const char16_t* textName, KGSImage* icon);

    KWSWindow* Parent() const { return m_owner; }
    void SetOwner(KWSWindow* parent) { m_owner = parent; }

private:
    KWSWindow* m_owner = nullptr;
};

class KSAClassPanel final : public KSAVotePanel {
public:
    explicit KSAClassPanel(KWSWindow* parent);

    // Shows `shown`; the sessions counted are `sessions` when given, else all of the class's.
    void SetClass(KVMClass* shown, KOSList* sessions);
    void OnItemClicked(int32_t id) override;

    int32_t GetEditLink() const { return m_editLink; }
    int32_t GetAddStudentLink() const { return m_addLink; }
    int32_t GetReportLink() const { return m_reportLink; }

private:
    KDKPtr<KVMClass> m_class;
    KDKPtr<KGSImage> m_students, m_sessions, m_edit, m_addStudent, m_report;
    int32_t m_editLink = -1, m_addLink = -1, m_reportLink = -1;
};

class KSASessionPanel final : public KSAVotePanel {
public:
    explicit KSASessionPanel(KWSWindow* parent);

    void SetSession(KVMSession* shown);
    void OnItemClicked(int32_t id) override;

    int32_t GetEditLink() const { return m_editLink; }
    int32_t GetReportLink() const { return m_reportLink; }

private:
    KDKPtr<KVMSession> m_session;
    KDKPtr<KGSImage> m_edit, m_report;
    int32_t m_editLink = -1, m_reportLink = -1;
};

class KSAQuestionPanel final : public KSAVotePanel {
public:
    static constexpr uint8_t kWrongOpacity = 92;
    static constexpr uint32_t kWrongColour = 0xFF5C5C5C;

    explicit KSAQuestionPanel(KWSWindow* parent);

    void SetQuestion(KVMQuestion* shown);
    void OnItemClicked(int32_t id) override;

    int32_t GetEditLink() const { return m_editLink; }
    int32_t GetPictureItem() const { return m_pictureItem; }
    // The answer pictures: A to E at 0 to 4, T and F at 5 and 6.
    KGSImage* GetAnswerImage(int index) const { return index >= 0 && index < 7 ? m_answers[index].Get() : nullptr; }

private:
    KDKPtr<KVMQuestion> m_question;
    KDKPtr<KGSImage> m_answers[7];
    KDKPtr<KGSImage> m_edit;
    int32_t m_editLink = -1, m_pictureItem = -1;
};
