#include "uAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPointer>

#include <utility>

namespace tessaro {

namespace {

// Puts interface in place of whatever Qt made for its object so far: Qt asks
// its cache first, so every later query, the screen reader's included, gets
// this one. The cache deletes it with the object.
void Register(QAccessibleInterface* replacement)
{
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(replacement->object())) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    }
    QAccessible::registerAccessibleInterface(replacement);
}

class TOrderedAccessible : public QAccessibleWidget {
public:
    TOrderedAccessible(QWidget& window, QAccessible::Role role, const QList<QWidget*>& order)
        : QAccessibleWidget(&window, role)
    {
        for (QWidget* child : order) {
            Order_.push_back(child);
        }
    }

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = Children();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* widget = child != nullptr ? qobject_cast<const QWidget*>(child->object()) : nullptr;
        return widget != nullptr ? static_cast<int>(Children().indexOf(widget)) : -1;
    }

private:
    QList<QWidget*> Children() const
    {
        QList<QWidget*> children;
        for (const QPointer<QWidget>& child : Order_) {
            if (child != nullptr && child->parentWidget() == widget()) {
                children.push_back(child);
            }
        }
        // What Qt would list, in its order, after those.
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* other = QAccessibleWidget::child(i);
            auto* child = other != nullptr ? qobject_cast<QWidget*>(other->object()) : nullptr;
            if (child != nullptr && !children.contains(child)) {
                children.push_back(child);
            }
        }
        return children;
    }

    QList<QPointer<QWidget>> Order_;
};

class TLinkAccessible : public QAccessibleWidget {
public:
    TLinkAccessible(QWidget& control, QString address, std::function<void()> activate)
        : QAccessibleWidget(&control, QAccessible::Link)
        , Address_(std::move(address))
        , Activate_(std::move(activate))
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return Address_;
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            Activate_();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QString Address_;
    std::function<void()> Activate_;
};

QAccessible::UpdateHandler NextUpdateHandler = nullptr;
bool MaskedTextsKept = false;

bool IsMasking(const QObject* object)
{
    const auto* edit = qobject_cast<const QLineEdit*>(object);
    return edit != nullptr && edit->echoMode() != QLineEdit::Normal;
}

// The events whose data is the text itself; caret and selection moves carry
// offsets only, which a screen reader needs to follow the typing.
bool CarriesText(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::ValueChanged:
        return true;
    default:
        return false;
    }
}

void PassUnmaskedUpdate(QAccessibleEvent* event)
{
    if (CarriesText(event->type()) && IsMasking(event->object())) {
        return;
    }
    if (NextUpdateHandler != nullptr) {
        NextUpdateHandler(event);
        return;
    }
    // Qt hands an event to the platform's bridge only while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(PassUnmaskedUpdate);
}

} // namespace

void KeepMaskedTextsOffTheBus()
{
    if (!MaskedTextsKept) {
        MaskedTextsKept = true;
        NextUpdateHandler = QAccessible::installUpdateHandler(PassUnmaskedUpdate);
    }
}

void GiveRole(QWidget& widget, QAccessible::Role role)
{
    Register(new QAccessibleWidget(&widget, role)); // owned by the cache
}

void NamePicture(QWidget& picture, const QString& name)
{
    picture.setAccessibleName(name);
    GiveRole(picture, QAccessible::Graphic);
}

void ReadInOrder(QWidget& window, const QList<QWidget*>& order)
{
    const QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(&window);
    const QAccessible::Role role = existing != nullptr ? existing->role() : QAccessible::Window;
    Register(new TOrderedAccessible(window, role, order)); // owned by the cache
}

void MakeLink(QWidget& control, const QString& address, std::function<void()> activate)
{
    Register(new TLinkAccessible(control, address, std::move(activate))); // owned by the cache
}

} // namespace tessaro
