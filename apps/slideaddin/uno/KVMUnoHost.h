// KVMUnoHost: the presentation host inside Impress, over its UNO object model. Tags are
// UserDefinedAttributes of draw pages and shapes in a namespace of ours (ODF keeps them); points
// become 1/100 mm; the running show is the presentation's slide show controller. Calls come from
// the add-in's own GUI thread; every UNO call takes Impress's lock itself.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "KVMPresentationHost.h"

// The tool bar's state the host keeps for the protocol handler: the set-answer button and the
// class list, which the handler shows through its status listeners.
class KVMUnoToolbarState {
public:
    virtual ~KVMUnoToolbarState() = default;
    virtual void AnswerButtonChanged(bool enabled) = 0;
    virtual void ClassListChanged(const std::vector<std::u16string>& items, int32_t listIndex) = 0;
};

class KVMUnoComboBox final : public KVMHostComboBox {
public:
    explicit KVMUnoComboBox(KVMUnoToolbarState* state) : m_state(state) {}
    bool Clear() override;
    bool AddItem(std::u16string_view text, int32_t index) override;
    int32_t GetListIndex() override { return m_listIndex; }
    bool SetListIndex(int32_t index) override;
    // The user typed or chose `text`: the list index of the first entry with it (0 for none).
    void Chosen(const std::u16string& text);
    const std::vector<std::u16string>& Items() const { return m_items; }

private:
    void Tell();
    KVMUnoToolbarState* m_state;
    std::vector<std::u16string> m_items;
    int32_t m_listIndex = 0;
};

class KVMUnoHost final : public KVMPresentationHost {
public:
    KVMUnoHost(css::uno::Reference<css::uno::XComponentContext> context, KVMUnoToolbarState* state);

    // The Impress window the host works on (the frame of the last active presentation).
    void SetFrame(const css::uno::Reference<css::frame::XFrame>& frame);
    // The presentation is being closed: the host lets go of it.
    void Forget(const css::uno::Reference<css::frame::XModel>& model);
    css::uno::Reference<css::frame::XFrame> Frame();
    css::uno::Reference<css::frame::XModel> Model();
    // Adds `listener` to the running show's controller (waiting a few seconds for the show to
    // have one); null removes the one added before.
    void WatchShow(const css::uno::Reference<css::presentation::XSlideShowListener>& listener);

    int32_t GetSlideCount() override;
    std::shared_ptr<KVMHostSlide> GetSlide(int32_t index) override;
    std::shared_ptr<KVMHostSlide> AddSlide(int32_t index, int32_t layout) override;
    int32_t GetSelectionType() override;
    std::vector<int32_t> GetSelectedSlideIndices() override;
    std::shared_ptr<KVMHostSlide> GetViewSlide() override;
    int32_t GetViewType() override { return KVM_VIEW_SLIDE; }
    bool SetViewType(int32_t) override { return true; }
    bool GoToSlide(int32_t index) override;
    bool SelectShape(const std::shared_ptr<KVMHostShape>& shape, bool add) override;
    std::shared_ptr<KVMHostSlide> GetShowSlide() override;
    bool ExitShow() override;
    bool ParentToShow(KWSWindow* window) override;
    bool ShowShowWindow(bool visible) override;
    bool IsMainWindowVisible() override;
    bool ShowMainWindow(bool visible) override;
    bool SetAnswerButtonEnabled(bool enabled) override;
    KVMHostComboBox* GetClassList() override { return &m_classList; }

    KVMUnoComboBox& ClassList() { return m_classList; }
    css::uno::Reference<css::uno::XComponentContext> Context() const { return m_context; }

private:
    css::uno::Reference<css::drawing::XDrawPage> Page(int32_t index);
    css::uno::Reference<css::presentation::XSlideShowController> ShowController();
    // The running show's window: the shown top window of the office that is no frame's.
    css::uno::Reference<css::awt::XWindow> FindShowWindow();

    css::uno::Reference<css::uno::XComponentContext> m_context;
    KVMUnoToolbarState* m_state;
    KVMUnoComboBox m_classList;
    std::mutex m_lock;
    css::uno::Reference<css::frame::XFrame> m_frame;
    css::uno::Reference<css::frame::XModel> m_model;
    std::vector<css::uno::Reference<css::drawing::XShape>> m_selection;
    css::uno::Reference<css::presentation::XSlideShowController> m_watchedShow;
    css::uno::Reference<css::presentation::XSlideShowListener> m_showListener;
    css::uno::Reference<css::awt::XWindow> m_showWindow;
    // Keeps the show tool bar above the show while both are there; stopped first when the host goes.
    std::jthread m_showBarKeeper;
};

// The tag names as attribute names of our namespace: letters and digits stay, a blank becomes
// '-', anything else "_xHHHH_"; and back.
std::u16string KVMTagToAttribute(std::u16string_view tag);
std::u16string KVMAttributeToTag(std::u16string_view attribute);
