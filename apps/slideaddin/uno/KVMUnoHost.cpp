#include "KVMUnoHost.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XExtendedToolkit.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XChild.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/drawing/TextHorizontalAdjust.hpp>
#include <com/sun/star/drawing/TextVerticalAdjust.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XDrawView.hpp>
#include <com/sun/star/drawing/XShapeGrouper.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrames.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/graphic/XGraphicProvider.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShow.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <com/sun/star/xml/AttributeData.hpp>
#include <osl/file.hxx>
#include <rtl/process.h>

#include "kdk/KDKPtr.h"
#include "kos/KOSString.h"
#include "kpl/text.h"
#include "kws/KWSWindow.h"

namespace {

// A sequence of one element.
template <class T>
css::uno::Sequence<T> One(const T& value)
{
    css::uno::Sequence<T> out(1);
    out.getArray()[0] = value;
    return out;
}

using namespace css;
using uno::Any;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;
using rtl::OUString;

constexpr char16_t kNamespace[] = u"urn:kavra:slideaddin:tags";
constexpr char16_t kPrefix[] = u"kvmtag:";
// Impress's group shapes keep no attributes of their own: a group's tags live on its first item,
// under a prefix of their own.
constexpr char16_t kGroupNamespace[] = u"urn:kavra:slideaddin:group-tags";
constexpr char16_t kGroupPrefix[] = u"kvmgrp:";
constexpr char16_t kAttributes[] = u"UserDefinedAttributes";
// Impress's blank AutoLayout.
constexpr sal_Int16 kBlankLayout = 20;

OUString Ou(std::u16string_view text)
{
    return OUString(reinterpret_cast<const sal_Unicode*>(text.data()), static_cast<sal_Int32>(text.size()));
}
std::u16string Std(const OUString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()), static_cast<size_t>(text.getLength()));
}

sal_Int32 Hundredths(float points) { return static_cast<sal_Int32>(points * 2540.0f / 72.0f + (points >= 0 ? 0.5f : -0.5f)); }
float Points(sal_Int32 hundredths) { return static_cast<float>(hundredths) * 72.0f / 2540.0f; }

// The tags of a page or shape, kept in its UserDefinedAttributes.
class Tags {
public:
    explicit Tags(Reference<beans::XPropertySet> object, std::u16string_view prefix = kPrefix,
                  std::u16string_view space = kNamespace)
        : m_object(std::move(object)), m_prefix(prefix), m_namespace(space)
    {
    }

    Reference<container::XNameContainer> Container() const
    {
        Reference<container::XNameContainer> container;
        try {
            if (m_object.is()) m_object->getPropertyValue(Ou(kAttributes)) >>= container;
        } catch (const uno::Exception&) {
        }
        return container;
    }
    std::u16string Get(std::u16string_view name) const
    {
        try {
            const Reference<container::XNameContainer> c = Container();
            const OUString key = Ou(m_prefix) + Ou(KVMTagToAttribute(name));
            xml::AttributeData data;
            if (c.is() && c->hasByName(key) && (c->getByName(key) >>= data)) return Std(data.Value);
        } catch (const uno::Exception&) {
        }
        return {};
    }
    bool Has(std::u16string_view name) const
    {
        const Reference<container::XNameContainer> c = Container();
        return c.is() && c->hasByName(Ou(m_prefix) + Ou(KVMTagToAttribute(name)));
    }
    bool Set(std::u16string_view name, std::u16string_view value)
    {
        try {
            const Reference<container::XNameContainer> c = Container();
            if (!c.is()) return false;
            const OUString key = Ou(m_prefix) + Ou(KVMTagToAttribute(name));
            const xml::AttributeData data(Ou(m_namespace), Ou(u"CDATA"), Ou(value));
            if (c->hasByName(key)) c->replaceByName(key, Any(data));
            else c->insertByName(key, Any(data));
            m_object->setPropertyValue(Ou(kAttributes), Any(c));
            return true;
        } catch (const uno::Exception&) {
            return false;
        }
    }
    bool Delete(std::u16string_view name)
    {
        try {
            const Reference<container::XNameContainer> c = Container();
            const OUString key = Ou(m_prefix) + Ou(KVMTagToAttribute(name));
            if (!c.is() || !c->hasByName(key)) return false;
            c->removeByName(key);
            m_object->setPropertyValue(Ou(kAttributes), Any(c));
            return true;
        } catch (const uno::Exception&) {
            return false;
        }
    }
    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> names;
        const Reference<container::XNameContainer> c = Container();
        if (!c.is()) return names;
        const std::u16string& prefix = m_prefix;
        for (const OUString& name : c->getElementNames()) {
            const std::u16string key = Std(name);
            if (key.compare(0, prefix.size(), prefix) == 0) names.push_back(KVMAttributeToTag(key.substr(prefix.size())));
        }
        return names;
    }

private:
    Reference<beans::XPropertySet> m_object;
    std::u16string m_prefix;
    std::u16string m_namespace;
};

// Where a shape's tags live: on the shape, or for a group on its first item.
Tags TagsOf(const Reference<drawing::XShape>& shape)
{
    if (shape.is() && shape->getShapeType() == Ou(u"com.sun.star.drawing.GroupShape")) {
        const Reference<drawing::XShapes> items(shape, UNO_QUERY);
        Reference<beans::XPropertySet> first;
        if (items.is() && items->getCount() > 0) items->getByIndex(0) >>= first;
        return Tags(first, kGroupPrefix, kGroupNamespace);
    }
    return Tags(Reference<beans::XPropertySet>(shape, UNO_QUERY));
}

class UnoShape final : public KVMHostShape {
public:
    explicit UnoShape(Reference<drawing::XShape> shape) : m_shape(std::move(shape)), m_tags(TagsOf(m_shape)) {}
    std::u16string GetTag(std::u16string_view name) override { return m_tags.Get(name); }
    bool HasTag(std::u16string_view name) override { return m_tags.Has(name); }
    bool SetTag(std::u16string_view name, std::u16string_view value) override { return m_tags.Set(name, value); }
    bool DeleteTag(std::u16string_view name) override { return m_tags.Delete(name); }
    std::vector<std::u16string> GetTagNames() override { return m_tags.Names(); }

    bool IsGroup() override { return Type() == Ou(u"com.sun.star.drawing.GroupShape"); }
    std::vector<std::shared_ptr<KVMHostShape>> GetGroupItems() override
    {
        std::vector<std::shared_ptr<KVMHostShape>> items;
        const Reference<drawing::XShapes> shapes(m_shape, UNO_QUERY);
        if (!IsGroup() || !shapes.is()) return items;
        for (sal_Int32 i = 0; i < shapes->getCount(); ++i) {
            Reference<drawing::XShape> item;
            if (shapes->getByIndex(i) >>= item) items.push_back(std::make_shared<UnoShape>(item));
        }
        return items;
    }
    bool HasTextFrame() override
    {
        const OUString type = Type();
        return type != Ou(u"com.sun.star.drawing.GroupShape") && type != Ou(u"com.sun.star.drawing.GraphicObjectShape") &&
               Reference<text::XText>(m_shape, UNO_QUERY).is();
    }
    bool GetText(std::u16string* out) override
    {
        const Reference<text::XText> text(m_shape, UNO_QUERY);
        if (!HasTextFrame() || !text.is() || out == nullptr) return false;
        *out = Std(text->getString());
        return true;
    }
    bool SetText(std::u16string_view value) override
    {
        const Reference<text::XText> text(m_shape, UNO_QUERY);
        if (!HasTextFrame() || !text.is()) return false;
        text->setString(Ou(value));
        return true;
    }
    KVMHostRect GetBounds() override
    {
        const awt::Point at = m_shape->getPosition();
        const awt::Size size = m_shape->getSize();
        return {Points(at.X), Points(at.Y), Points(size.Width), Points(size.Height)};
    }
    bool Delete() override
    {
        try {
            const Reference<container::XChild> child(m_shape, UNO_QUERY);
            const Reference<drawing::XShapes> parent(child.is() ? child->getParent() : nullptr, UNO_QUERY);
            if (!parent.is()) return false;
            parent->remove(m_shape);
            return true;
        } catch (const uno::Exception&) {
            return false;
        }
    }
    const Reference<drawing::XShape>& Shape() const { return m_shape; }

private:
    OUString Type() const { return m_shape.is() ? m_shape->getShapeType() : OUString(); }
    Reference<drawing::XShape> m_shape;
    Tags m_tags;
};

void Place(const Reference<drawing::XShape>& shape, const KVMHostRect& bounds)
{
    shape->setPosition(awt::Point(Hundredths(bounds.left), Hundredths(bounds.top)));
    shape->setSize(awt::Size(Hundredths(bounds.width), Hundredths(bounds.height)));
}

class UnoSlide final : public KVMHostSlide {
public:
    UnoSlide(KVMUnoHost* host, Reference<drawing::XDrawPage> page)
        : m_host(host), m_page(std::move(page)), m_tags({m_page, UNO_QUERY})
    {
    }
    std::u16string GetTag(std::u16string_view name) override { return m_tags.Get(name); }
    bool HasTag(std::u16string_view name) override { return m_tags.Has(name); }
    bool SetTag(std::u16string_view name, std::u16string_view value) override { return m_tags.Set(name, value); }
    bool DeleteTag(std::u16string_view name) override { return m_tags.Delete(name); }
    std::vector<std::u16string> GetTagNames() override { return m_tags.Names(); }

    int32_t GetIndex() override
    {
        sal_Int16 number = 0;
        try {
            Reference<beans::XPropertySet>(m_page, UNO_QUERY_THROW)->getPropertyValue(Ou(u"Number")) >>= number;
        } catch (const uno::Exception&) {
        }
        return number;
    }
    int32_t GetSlideNumber() override { return GetIndex(); }
    std::vector<std::shared_ptr<KVMHostShape>> GetShapes() override
    {
        std::vector<std::shared_ptr<KVMHostShape>> shapes;
        for (sal_Int32 i = 0; m_page.is() && i < m_page->getCount(); ++i) {
            Reference<drawing::XShape> shape;
            if (m_page->getByIndex(i) >>= shape) shapes.push_back(std::make_shared<UnoShape>(shape));
        }
        return shapes;
    }
    std::shared_ptr<KVMHostShape> AddTextBox(const KVMHostRect& bounds, const KVMTextBoxFormat& format,
                                             std::u16string_view text) override
    {
        try {
            const Reference<drawing::XShape> shape(Factory()->createInstance(Ou(u"com.sun.star.drawing.TextShape")),
                                                   UNO_QUERY_THROW);
            m_page->add(shape);
            Place(shape, bounds);
            const Reference<beans::XPropertySet> properties(shape, UNO_QUERY_THROW);
            properties->setPropertyValue(Ou(u"TextAutoGrowHeight"), Any(false));
            properties->setPropertyValue(Ou(u"TextAutoGrowWidth"), Any(false));
            properties->setPropertyValue(Ou(u"TextHorizontalAdjust"),
                                         Any(format.horizontalAnchor == KVM_ANCHOR_CENTER
                                                 ? drawing::TextHorizontalAdjust_CENTER
                                                 : drawing::TextHorizontalAdjust_BLOCK));
            properties->setPropertyValue(Ou(u"TextVerticalAdjust"), Any(drawing::TextVerticalAdjust_CENTER));
            Reference<text::XText>(shape, UNO_QUERY_THROW)->setString(Ou(text));
            if (format.fontSize > 0) properties->setPropertyValue(Ou(u"CharHeight"), Any(format.fontSize));
            Place(shape, bounds);
            return std::make_shared<UnoShape>(shape);
        } catch (const uno::Exception&) {
            return nullptr;
        }
    }
    std::shared_ptr<KVMHostShape> AddPicture(std::u16string_view file, const KVMHostRect& bounds) override
    {
        try {
            OUString url;
            if (osl::FileBase::getFileURLFromSystemPath(Ou(file), url) != osl::FileBase::E_None) return nullptr;
            const Reference<graphic::XGraphicProvider> provider(
                m_host->Context()->getServiceManager()->createInstanceWithContext(
                    Ou(u"com.sun.star.graphic.GraphicProvider"), m_host->Context()),
                UNO_QUERY_THROW);
            const uno::Sequence<beans::PropertyValue> where = One(beans::PropertyValue(Ou(u"URL"), 0, Any(url), {}));
            // The graphic is read now and kept in the document: not a link.
            const Reference<graphic::XGraphic> graphic = provider->queryGraphic(where);
            if (!graphic.is()) return nullptr;
            const Reference<drawing::XShape> shape(
                Factory()->createInstance(Ou(u"com.sun.star.drawing.GraphicObjectShape")), UNO_QUERY_THROW);
            m_page->add(shape);
            Reference<beans::XPropertySet>(shape, UNO_QUERY_THROW)->setPropertyValue(Ou(u"Graphic"), Any(graphic));
            Place(shape, bounds);
            return std::make_shared<UnoShape>(shape);
        } catch (const uno::Exception&) {
            return nullptr;
        }
    }
    std::shared_ptr<KVMHostShape> Group(const std::vector<std::shared_ptr<KVMHostShape>>& members) override
    {
        try {
            const Reference<drawing::XShapes> collection(
                m_host->Context()->getServiceManager()->createInstanceWithContext(
                    Ou(u"com.sun.star.drawing.ShapeCollection"), m_host->Context()),
                UNO_QUERY_THROW);
            for (const auto& member : members) {
                auto* shape = dynamic_cast<UnoShape*>(member.get());
                if (shape == nullptr) return nullptr;
                collection->add(shape->Shape());
            }
            const Reference<drawing::XShapeGrouper> grouper(m_page, UNO_QUERY_THROW);
            const Reference<drawing::XShape> group(grouper->group(collection), UNO_QUERY);
            return group.is() ? std::make_shared<UnoShape>(group) : nullptr;
        } catch (const uno::Exception&) {
            return nullptr;
        }
    }
    bool SetAdvanceOnClick(bool advance) override
    {
        try {
            const Reference<presentation::XPresentationSupplier> supplier(m_host->Model(), UNO_QUERY_THROW);
            const Reference<presentation::XPresentation2> show(supplier->getPresentation(), UNO_QUERY_THROW);
            const Reference<presentation::XSlideShowController> controller = show->getController();
            const Reference<presentation::XSlideShow> engine = controller.is() ? controller->getSlideShow() : nullptr;
            return engine.is() && engine->setProperty(beans::PropertyValue(Ou(u"AdvanceOnClick"), 0, Any(advance), {}));
        } catch (const uno::Exception&) {
            return false;
        }
    }
    const Reference<drawing::XDrawPage>& Page() const { return m_page; }

private:
    Reference<lang::XMultiServiceFactory> Factory() { return {m_host->Model(), UNO_QUERY_THROW}; }

    KVMUnoHost* m_host;
    Reference<drawing::XDrawPage> m_page;
    Tags m_tags;
};

// The window class the window system gives the suite's top-level windows.
constexpr char kSuiteWindowClass[] = "KavraSuite Window Class";

// The text of the string property `atom` of `window`; empty when it has none.
std::string XText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom)
{
    std::string text;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (reply != nullptr) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return text;
}

// The suite's top-level X window titled `title`; 0 when there is none.
xcb_window_t FindSuiteWindow(xcb_connection_t* c, xcb_window_t root, const std::string& title)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree == nullptr) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found == 0; --i) {
        const std::string cls = XText(c, children[i], XCB_ATOM_WM_CLASS);
        if (cls.compare(0, cls.find('\0'), kSuiteWindowClass) == 0 && XText(c, children[i], XCB_ATOM_WM_NAME) == title)
            found = children[i];
    }
    std::free(tree);
    return found;
}

// The top-level X window that holds `window` (itself when it is one); 0 when it is gone.
xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    while (window != 0) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (tree == nullptr) return 0;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

// Whether the root's child `upper` lies above its child `lower` in the stacking order.
bool StacksAbove(xcb_connection_t* c, xcb_window_t root, xcb_window_t upper, xcb_window_t lower)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree == nullptr) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree); // bottom to top
    const xcb_window_t* end = children + xcb_query_tree_children_length(tree);
    const bool above = std::find(std::find(children, end, lower), end, upper) != end;
    std::free(tree);
    return above;
}

// Puts the root's child `window` right above the top-level X window `owner`: siblings without a
// window manager and for a window that none manages; else the request to be raised goes to the
// manager, which keeps the transient above its owner.
bool RaiseOver(xcb_connection_t* c, xcb_window_t window, xcb_window_t owner)
{
    const uint32_t above[] = {owner, XCB_STACK_MODE_ABOVE};
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above));
    if (error != nullptr) {
        std::free(error);
        const uint32_t raise[] = {XCB_STACK_MODE_ABOVE};
        error = xcb_request_check(c, xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_STACK_MODE, raise));
    }
    const bool raised = error == nullptr;
    std::free(error);
    return raised;
}

// Keeps the root's child `window` above the top-level X window that holds `show` until either is
// destroyed or `stop` is asked: a window manager raises the show's frame above every window it
// does not manage when the show takes the focus (a click on the show), and nothing tells the
// window system of it. Owns `c`.
void KeepOverShow(std::stop_token stop, xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_window_t show)
{
    const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, mask);
    xcb_flush(c);
    pollfd events{xcb_get_file_descriptor(c), POLLIN, 0};
    bool gone = false;
    while (!gone && !stop.stop_requested() && xcb_connection_has_error(c) == 0) {
        bool restacked = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_DESTROY_NOTIFY)
                gone = gone || reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
            else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_REPARENT_NOTIFY)
                restacked = true;
            std::free(event);
        }
        if (restacked && !gone) {
            const xcb_window_t owner = TopLevelOf(c, root, show);
            if (owner == 0) break; // the show is over
            if (StacksAbove(c, root, owner, window)) RaiseOver(c, window, owner);
        }
        if (!gone) poll(&events, 1, 100);
    }
    xcb_disconnect(c);
}

// Puts the suite's top-level X window titled `title` above the top-level X window that holds
// `show`, transient for it, where it keeps its place on the screen, and keeps it there on a thread
// of its own (set in `keeper`). It stays a window of its own: inside the show's window the
// office's painting of the show would cover it (the show is drawn through its children, and no
// exposure tells the suite to paint again). The window system makes its X window a moment after
// the window: it is looked for up to `seconds`.
bool StackSuiteWindowOverShow(const std::string& title, xcb_window_t show, double seconds, std::jthread& keeper)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool stacked = false;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        xcb_window_t window = 0;
        while ((window = FindSuiteWindow(c, root, title)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const xcb_window_t owner = window != 0 ? TopLevelOf(c, root, show) : 0;
        if (owner != 0) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &owner);
            stacked = RaiseOver(c, window, owner);
            keeper = std::jthread(KeepOverShow, c, root, window, show);
            return stacked;
        }
    }
    xcb_disconnect(c);
    return stacked;
}

Reference<drawing::XDrawPages> Pages(const Reference<frame::XModel>& model)
{
    const Reference<drawing::XDrawPagesSupplier> supplier(model, UNO_QUERY);
    return supplier.is() ? supplier->getDrawPages() : nullptr;
}

} // namespace

std::u16string KVMTagToAttribute(std::u16string_view tag)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (char16_t c : tag) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out += c;
        else if (c == u' ') out += u'-';
        else out += std::u16string{u'_', u'x', kHex[(c >> 12) & 15], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15], u'_'};
    }
    return out;
}

std::u16string KVMAttributeToTag(std::u16string_view attribute)
{
    std::u16string out;
    for (size_t i = 0; i < attribute.size(); ++i) {
        const char16_t c = attribute[i];
        if (c == u'-') {
            out += u' ';
        } else if (c == u'_' && i + 6 < attribute.size() && attribute[i + 1] == u'x' && attribute[i + 6] == u'_') {
            char16_t value = 0;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const char16_t d = attribute[k];
                value = static_cast<char16_t>(value * 16 + (d <= u'9' ? d - u'0' : d - u'A' + 10));
            }
            out += value;
            i += 6;
        } else {
            out += c;
        }
    }
    return out;
}

bool KVMUnoComboBox::Clear()
{
    m_items.clear();
    m_listIndex = 0;
    Tell();
    return true;
}

bool KVMUnoComboBox::AddItem(std::u16string_view text, int32_t index)
{
    if (index < 1 || index > static_cast<int32_t>(m_items.size()) + 1) return false;
    m_items.insert(m_items.begin() + (index - 1), std::u16string(text));
    Tell();
    return true;
}

bool KVMUnoComboBox::SetListIndex(int32_t index)
{
    if (index < 0 || index > static_cast<int32_t>(m_items.size())) return false;
    m_listIndex = index;
    Tell();
    return true;
}

void KVMUnoComboBox::Chosen(const std::u16string& text)
{
    m_listIndex = 0;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == text) {
            m_listIndex = static_cast<int32_t>(i + 1);
            break;
        }
}

void KVMUnoComboBox::Tell()
{
    if (m_state != nullptr) m_state->ClassListChanged(m_items, m_listIndex);
}

KVMUnoHost::KVMUnoHost(Reference<uno::XComponentContext> context, KVMUnoToolbarState* state)
    : m_context(std::move(context)), m_state(state), m_classList(state)
{
}

void KVMUnoHost::SetFrame(const Reference<frame::XFrame>& frame)
{
    Reference<frame::XModel> model;
    try {
        const Reference<frame::XController> controller = frame.is() ? frame->getController() : nullptr;
        if (controller.is()) model = controller->getModel();
    } catch (const uno::Exception&) {
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_frame = frame;
    if (model.is()) m_model = model;
}

void KVMUnoHost::Forget(const Reference<frame::XModel>& model)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_model == model) {
        m_model.clear();
        m_frame.clear();
    }
}

Reference<frame::XFrame> KVMUnoHost::Frame()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frame;
}

// The presentation of the last frame set: a show's own frame goes with the show, its
// presentation stays.
Reference<frame::XModel> KVMUnoHost::Model()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_model;
}

Reference<drawing::XDrawPage> KVMUnoHost::Page(int32_t index)
{
    try {
        const Reference<drawing::XDrawPages> pages = Pages(Model());
        Reference<drawing::XDrawPage> page;
        if (pages.is() && index >= 1 && index <= pages->getCount()) pages->getByIndex(index - 1) >>= page;
        return page;
    } catch (const uno::Exception&) {
        return nullptr;
    }
}

int32_t KVMUnoHost::GetSlideCount()
{
    try {
        const Reference<drawing::XDrawPages> pages = Pages(Model());
        return pages.is() ? pages->getCount() : 0;
    } catch (const uno::Exception&) {
        return 0;
    }
}

std::shared_ptr<KVMHostSlide> KVMUnoHost::GetSlide(int32_t index)
{
    const Reference<drawing::XDrawPage> page = Page(index);
    return page.is() ? std::make_shared<UnoSlide>(this, page) : nullptr;
}

std::shared_ptr<KVMHostSlide> KVMUnoHost::AddSlide(int32_t index, int32_t layout)
{
    try {
        const Reference<drawing::XDrawPages> pages = Pages(Model());
        if (!pages.is() || index < 1 || index > pages->getCount() + 1) return nullptr;
        // A new page goes after the page at the index given.
        const Reference<drawing::XDrawPage> page = pages->insertNewByIndex(std::max(index - 2, 0));
        if (!page.is()) return nullptr;
        if (layout == KVM_LAYOUT_BLANK)
            Reference<beans::XPropertySet>(page, UNO_QUERY_THROW)->setPropertyValue(Ou(u"Layout"), Any(kBlankLayout));
        return std::make_shared<UnoSlide>(this, page);
    } catch (const uno::Exception&) {
        return nullptr;
    }
}

int32_t KVMUnoHost::GetSelectionType()
{
    try {
        const Reference<frame::XFrame> frame = Frame();
        const Reference<view::XSelectionSupplier> selection(frame.is() ? frame->getController() : nullptr, UNO_QUERY);
        if (!selection.is()) return KVM_SELECTION_NONE;
        const Any selected = selection->getSelection();
        const Reference<drawing::XShapes> shapes(selected, UNO_QUERY);
        if (shapes.is()) return shapes->getCount() > 0 ? KVM_SELECTION_SHAPES : KVM_SELECTION_NONE;
        return selected.hasValue() ? KVM_SELECTION_SLIDES : KVM_SELECTION_NONE;
    } catch (const uno::Exception&) {
        return KVM_SELECTION_NONE;
    }
}

std::vector<int32_t> KVMUnoHost::GetSelectedSlideIndices()
{
    // The edit view always has a current slide: it is the selection's slide.
    const auto slide = GetViewSlide();
    return slide != nullptr ? std::vector<int32_t>{slide->GetIndex()} : std::vector<int32_t>{};
}

std::shared_ptr<KVMHostSlide> KVMUnoHost::GetViewSlide()
{
    try {
        const Reference<frame::XFrame> frame = Frame();
        const Reference<drawing::XDrawView> view(frame.is() ? frame->getController() : nullptr, UNO_QUERY);
        const Reference<drawing::XDrawPage> page = view.is() ? view->getCurrentPage() : nullptr;
        return page.is() ? std::make_shared<UnoSlide>(this, page) : nullptr;
    } catch (const uno::Exception&) {
        return nullptr;
    }
}

bool KVMUnoHost::GoToSlide(int32_t index)
{
    try {
        const Reference<frame::XFrame> frame = Frame();
        const Reference<drawing::XDrawView> view(frame.is() ? frame->getController() : nullptr, UNO_QUERY);
        const Reference<drawing::XDrawPage> page = Page(index);
        if (!view.is() || !page.is()) return false;
        view->setCurrentPage(page);
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

bool KVMUnoHost::SelectShape(const std::shared_ptr<KVMHostShape>& shape, bool add)
{
    try {
        auto* uno = dynamic_cast<UnoShape*>(shape.get());
        const Reference<frame::XFrame> frame = Frame();
        const Reference<view::XSelectionSupplier> selection(frame.is() ? frame->getController() : nullptr, UNO_QUERY);
        if (uno == nullptr || !selection.is()) return false;
        if (!add) m_selection.clear();
        m_selection.push_back(uno->Shape());
        const Reference<drawing::XShapes> collection(
            m_context->getServiceManager()->createInstanceWithContext(Ou(u"com.sun.star.drawing.ShapeCollection"),
                                                                      m_context),
            UNO_QUERY_THROW);
        for (const auto& selected : m_selection) collection->add(selected);
        return selection->select(Any(collection));
    } catch (const uno::Exception&) {
        return false;
    }
}

std::shared_ptr<KVMHostSlide> KVMUnoHost::GetShowSlide()
{
    try {
        const Reference<presentation::XPresentationSupplier> supplier(Model(), UNO_QUERY);
        const Reference<presentation::XPresentation2> show(supplier.is() ? supplier->getPresentation() : nullptr,
                                                           UNO_QUERY);
        if (!show.is() || !show->isRunning()) return nullptr;
        const Reference<presentation::XSlideShowController> controller = show->getController();
        const Reference<drawing::XDrawPage> page = controller.is() ? controller->getCurrentSlide() : nullptr;
        return page.is() ? std::make_shared<UnoSlide>(this, page) : nullptr;
    } catch (const uno::Exception&) {
        return nullptr;
    }
}

bool KVMUnoHost::ExitShow()
{
    try {
        const Reference<presentation::XPresentationSupplier> supplier(Model(), UNO_QUERY_THROW);
        const Reference<presentation::XPresentation2> show(supplier->getPresentation(), UNO_QUERY_THROW);
        if (!show->isRunning()) return false;
        show->end();
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

Reference<presentation::XSlideShowController> KVMUnoHost::ShowController()
{
    try {
        const Reference<presentation::XPresentationSupplier> supplier(Model(), UNO_QUERY);
        const Reference<presentation::XPresentation2> show(supplier.is() ? supplier->getPresentation() : nullptr,
                                                           UNO_QUERY);
        return show.is() && show->isRunning() ? show->getController() : nullptr;
    } catch (const uno::Exception&) {
        return nullptr;
    }
}

void KVMUnoHost::WatchShow(const Reference<presentation::XSlideShowListener>& listener)
{
    try {
        if (m_watchedShow.is() && m_showListener.is()) m_watchedShow->removeSlideShowListener(m_showListener);
    } catch (const uno::Exception&) {
    }
    m_watchedShow.clear();
    m_showListener.clear();
    m_showWindow.clear();
    if (!listener.is()) return;
    // The show tells its start before its controller is made and shows its first slide.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Reference<presentation::XSlideShowController> controller;
    auto showing = [&] {
        try {
            controller = ShowController();
            return controller.is() && controller->getCurrentSlide().is();
        } catch (const uno::Exception&) {
            return false;
        }
    };
    while (!showing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    try {
        if (controller.is()) controller->addSlideShowListener(listener);
        m_watchedShow = controller;
        m_showListener = listener;
    } catch (const uno::Exception&) {
    }
}

Reference<awt::XWindow> KVMUnoHost::FindShowWindow()
{
    try {
        // A full-screen show has a frame of its own on the presentation, made after the edit
        // view's; a show in a window runs in the edit view's.
        const Reference<frame::XModel> model = Model();
        const Reference<container::XIndexAccess> frames(frame::Desktop::create(m_context)->getFrames(), UNO_QUERY_THROW);
        for (sal_Int32 i = frames->getCount() - 1; model.is() && i >= 0; --i) {
            Reference<frame::XFrame> frame;
            if (!(frames->getByIndex(i) >>= frame) || !frame.is()) continue;
            const Reference<frame::XController> controller = frame->getController();
            const Reference<awt::XWindow2> window(frame->getContainerWindow(), UNO_QUERY);
            if (controller.is() && controller->getModel() == model && window.is() && window->isVisible())
                return Reference<awt::XWindow>(window, UNO_QUERY);
        }
    } catch (const uno::Exception&) {
    }
    return nullptr;
}

bool KVMUnoHost::ParentToShow(KWSWindow* window)
{
    KDKPtr<KOSString> title;
    if (window == nullptr || !window->GetText(&title) || !title.IsValid() || title->GetBuffer() == nullptr ||
        !ShowController().is())
        return false;
    // The show's window comes a moment after the show's start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Reference<awt::XWindow> show;
    while (!(show = FindShowWindow()).is() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    try {
        const Reference<awt::XSystemDependentWindowPeer> peer(show, UNO_QUERY);
        if (!peer.is()) return false;
        uno::Sequence<sal_Int8> process(16);
        rtl_getGlobalProcessId(reinterpret_cast<sal_uInt8*>(process.getArray()));
        awt::SystemDependentXWindow handle;
        if (!(peer->getWindowHandle(process, lang::SystemDependent::SYSTEM_XWINDOW) >>= handle) ||
            handle.WindowHandle == 0)
            return false;
        m_showWindow = show;
        return StackSuiteWindowOverShow(kpl::ToUtf8(title->GetBuffer()), static_cast<xcb_window_t>(handle.WindowHandle), 5,
                                        m_showBarKeeper);
    } catch (const uno::Exception&) {
        return false;
    }
}

bool KVMUnoHost::ShowShowWindow(bool visible)
{
    try {
        if (!m_showWindow.is()) return false;
        m_showWindow->setVisible(visible);
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

bool KVMUnoHost::IsMainWindowVisible()
{
    try {
        const Reference<frame::XFrame> frame = Frame();
        const Reference<awt::XWindow2> window(frame.is() ? frame->getContainerWindow() : nullptr, UNO_QUERY);
        return window.is() && window->isVisible();
    } catch (const uno::Exception&) {
        return false;
    }
}

bool KVMUnoHost::ShowMainWindow(bool visible)
{
    try {
        const Reference<frame::XFrame> frame = Frame();
        const Reference<awt::XWindow> window = frame.is() ? frame->getContainerWindow() : nullptr;
        if (!window.is()) return false;
        window->setVisible(visible);
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

bool KVMUnoHost::SetAnswerButtonEnabled(bool enabled)
{
    if (m_state != nullptr) m_state->AnswerButtonChanged(enabled);
    return true;
}
