// What a screen reader gets from the windows, read through Qt's own
// accessibility interfaces, the ones its AT-SPI bridge serves.
#include "MainWindowFixture.h"
#include "ShapeEx.h"
#include "uMakerInfo.h"
#include "ufAbout.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <vector>

namespace tessaro::test {
namespace {

QAccessibleInterface& Accessible(QObject& object)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&object);
    if (accessible == nullptr) {
        throw std::runtime_error("no accessible interface for " + object.objectName().toStdString());
    }
    return *accessible;
}

QString Name(QObject& object)
{
    return Accessible(object).text(QAccessible::Name);
}

// The objects that name object (its labelled-by relation), first one first.
std::vector<QObject*> LabelledBy(QObject& object)
{
    std::vector<QObject*> labels;
    for (const auto& [label, relation] : Accessible(object).relations(QAccessible::Label)) {
        labels.push_back(label->object());
    }
    return labels;
}

struct TField {
    const char* Field;
    const char* Label;
    QAccessible::Role Role;
    const char* Name; // none: named by its chosen item
};

const TField kFields[] = {
    {"edtSSID", "lSSID", QAccessible::EditableText, "SSID:"},
    {"edtPass", "lPassword", QAccessible::EditableText, "Password:"},
    {"cbbSecurity", "lSecurity", QAccessible::ComboBox, nullptr},
    {"chbDHCP", "lDHCP", QAccessible::CheckBox, "DHCP:"},
    {"edtIP", "lIP", QAccessible::EditableText, "IP:"},
    {"edtMask", "lMask", QAccessible::EditableText, "Net mask:"},
    {"edtMAC", "lMAC", QAccessible::EditableText, "MAC:"},
};

// Each field is announced by its own label, which is tied to it both ways,
// not by the group box around all of them.
TEST_F(MainWindowTest, EachFieldIsNamedAndLabelledByItsLabel)
{
    for (const TField& field : kFields) {
        SCOPED_TRACE(field.Field);
        auto& control = Control<QWidget>(field.Field);
        auto& label = Control<QLabel>(field.Label);
        EXPECT_EQ(label.buddy(), &control);
        EXPECT_EQ(Accessible(control).role(), field.Role);
        if (field.Name != nullptr) {
            EXPECT_EQ(Name(control), QString::fromLatin1(field.Name));
        }
        const std::vector<QObject*> labels = LabelledBy(control);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front(), &label);
        bool labels_field = false;
        for (const auto& [target, relation] : Accessible(label).relations(QAccessible::Labelled)) {
            labels_field = labels_field || target->object() == &control;
        }
        EXPECT_TRUE(labels_field);
    }
}

// A sweep over every input and button, so that one added later without a
// label or text is caught too.
TEST_F(MainWindowTest, EveryInputAndButtonHasANameOfItsOwn)
{
    const QString groupTitle = Control<QGroupBox>("GroupBox1").title();
    int checked = 0;
    for (QWidget* widget : Window->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr
                           || qobject_cast<QAbstractButton*>(widget) != nullptr
                           || qobject_cast<QAbstractItemView*>(widget) != nullptr;
        if (!input || widget->window() != Window.get() || qobject_cast<QAbstractItemView*>(widget->parentWidget())) {
            continue;
        }
        SCOPED_TRACE(widget->objectName().toStdString());
        const QString name = Name(*widget);
        EXPECT_FALSE(name.trimmed().isEmpty());
        EXPECT_NE(name, groupTitle);
        ++checked;
    }
    // 7 fields, Show Characters, Load, Save, the list, Scan, About, Close.
    EXPECT_GE(checked, 14);
    EXPECT_EQ(Name(List()), QStringLiteral("Devices"));
    EXPECT_EQ(Name(*Window), QStringLiteral("Tessaro"));
}

// A screen reader announces a list by its chosen item, with its label
// (labelled-by) before it; a name that kept the label's text would never say
// the mode, and a change would be heard as the same name again.
TEST_F(MainWindowTest, SecurityListIsNamedByTheChosenItemAndLabelledByItsLabel)
{
    auto& security = Control<QComboBox>("cbbSecurity");
    for (const int index : {0, 5, 7}) {
        security.setCurrentIndex(index);
        EXPECT_EQ(Name(security), security.itemText(index));
        EXPECT_EQ(Accessible(security).text(QAccessible::Value), security.itemText(index));
        const std::vector<QObject*> labels = LabelledBy(security);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front(), &Control<QLabel>("lSecurity"));
    }
    // The items are there to be read, and the list opens by its action.
    QAccessibleInterface& accessible = Accessible(security);
    ASSERT_EQ(accessible.childCount(), 1);
    EXPECT_EQ(accessible.child(0)->childCount(), security.count());
    QAccessibleActionInterface* actions = accessible.actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(security.view()->isVisible());
    security.hidePopup();
}

// The hint on an empty pass phrase is what a screen reader reads as the
// field's description, and goes with the hint.
TEST_F(MainWindowTest, PassPhraseHintIsTheFieldsDescription)
{
    auto& password = Control<QLineEdit>("edtPass");
    EXPECT_EQ(Accessible(password).text(QAccessible::Description), QStringLiteral("Password is not set!"));
    Type("edtPass", QStringLiteral("x"));
    EXPECT_TRUE(Accessible(password).text(QAccessible::Description).isEmpty());
}

class AboutLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Owner.setWindowTitle(QStringLiteral("Tessaro"));
        Window = CreateAboutWindow(&Owner, Owner.windowTitle(), QString());
        Window->SetUrlOpener([this](const QUrl& address) {
            Opened.push_back(address);
            return true;
        });
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
    }

    QWidget Owner;
    TfAbout* Window = nullptr;
    std::vector<QUrl> Opened;
};

TEST_F(AboutLinkTest, LinkIsReadAsALinkNamedByItsAddress)
{
    QAccessibleInterface& link = Accessible(*Window->shexLinkButton);
    EXPECT_EQ(link.role(), QAccessible::Link);
    EXPECT_EQ(link.text(QAccessible::Name), QString::fromUtf8(kMakerWebAddress));
    EXPECT_TRUE(link.state().focusable);
    QAccessibleActionInterface* actions = link.actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Opened, std::vector<QUrl>{QUrl(QString::fromUtf8(kMakerWebAddress))});

    EXPECT_EQ(Accessible(*Window->iLogo).role(), QAccessible::Graphic);
    EXPECT_EQ(Name(*Window->iLogo), QStringLiteral("Logo of ") + QString::fromUtf8(kMakerName));
    EXPECT_EQ(Name(*Window), QStringLiteral("About Tessaro"));
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Tessaro"));
}

// The link is the window's only focus stop and holds the focus from the
// start: its frame shows then, before any key, and Tab keeps it. Enter, the
// keypad's Enter and Space open it as a click does.
TEST_F(AboutLinkTest, LinkShowsItsFocusFrameFromTheStartAndItsKeysOpenIt)
{
    const QRect linkArea = Window->iLink->geometry();
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(Window->shexLinkButton));
    const QImage focused = Window->grab(linkArea).toImage();
    Window->shexLinkButton->clearFocus();
    EXPECT_NE(Window->grab(linkArea).toImage(), focused) << "no focus frame";
    QTest::keyClick(Window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(Window->shexLinkButton));
    EXPECT_EQ(Window->grab(linkArea).toImage(), focused);
    QTest::keyClick(Window, Qt::Key_Tab);
    EXPECT_EQ(Window->grab(linkArea).toImage(), focused);

    struct TKey {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    };
    const TKey keys[] = {
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    for (const TKey& key : keys) {
        QTest::keyClick(Window->shexLinkButton, key.Key, key.Modifiers);
    }
    EXPECT_EQ(Opened.size(), std::size(keys));
    // Keys that do not activate a link leave it alone.
    QTest::keyClick(Window->shexLinkButton, Qt::Key_A);
    QTest::keyClick(Window->shexLinkButton, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Opened.size(), std::size(keys));
    EXPECT_TRUE(Window->isVisible());
}

} // namespace
} // namespace tessaro::test
