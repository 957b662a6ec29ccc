#include "uAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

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

class TLabelledListAccessible : public QAccessibleWidget {
public:
    explicit TLabelledListAccessible(QComboBox& list)
        : QAccessibleWidget(&list, QAccessible::ComboBox)
    {
    }

    // The name is the label's (QAccessibleWidget takes the buddy's text); the
    // chosen item is the value.
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            return List().currentText();
        }
        return QAccessibleWidget::text(kind);
    }

    // The list of items, as Qt's own interface offers it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(List().view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() == List().view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            List().showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox& List() const { return *static_cast<QComboBox*>(widget()); }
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

} // namespace

void NameByLabel(QComboBox& list)
{
    Register(new TLabelledListAccessible(list)); // owned by Qt's accessibility cache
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

void MakeLink(QWidget& control, const QString& address, std::function<void()> activate)
{
    Register(new TLinkAccessible(control, address, std::move(activate))); // owned by the cache
}

} // namespace tessaro
