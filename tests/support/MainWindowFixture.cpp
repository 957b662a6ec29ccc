/*
 * Drives the main window through simulated mouse and keyboard input, with an emulated controller
 * in place of real devices. SetUp builds and shows the window, and the helpers then act on its
 * controls, which they find by object name. Helpers that plug in or click also process events
 * before they return, so handlers already queued have run when the test looks at the result.
 */
#include "MainWindowFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace tessaro::test {

TEmulatedHidDevice::TIdentity Identity(const std::string& serial, std::uint16_t vendorID, std::uint16_t productID)
{
    TEmulatedHidDevice::TIdentity identity;
    identity.VendorID = vendorID;
    identity.ProductID = productID;
    identity.SerialNumber = serial;
    return identity;
}

void MainWindowTest::SetUp()
{
    // The window calls this factory with the owner for the controller; the fixture keeps only a
    // plain pointer to it and does not delete it.
    Window = std::make_unique<TfrmMain>([this](QObject* owner) {
        Controller = new TEmulatedHidController(owner);
        return Controller;
    });
    // Set before show, so that a message raised while the window appears is recorded too.
    Window->SetMessageSink([this](TMessageKind kind, const QString& text) {
        Messages.push_back(TShownMessage{kind, text});
    });
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
}

void MainWindowTest::TearDown()
{
    // The message sink writes to Messages, which is declared after Window and so would be
    // destroyed before it. Resetting here ends the window while its sink still has a target.
    Window.reset();
}

QTreeWidget& MainWindowTest::List() const
{
    return Control<QTreeWidget>("vstDevice");
}

TEmulatedHidDevice& MainWindowTest::PlugIn(const std::string& serial, const TKorvanWifiConfiguration& configuration,
                                           std::uint16_t vendorID, std::uint16_t productID)
{
    TEmulatedHidDevice& device =
        Controller->PlugIn(Identity(serial, vendorID, productID), TEmulatedHidDevice::kDefaultCaps, configuration);
    // The list is rebuilt from the event loop, once per burst of notifications.
    QCoreApplication::processEvents();
    return device;
}

void MainWindowTest::Click(const char* buttonName)
{
    QTest::mouseClick(&Control<QPushButton>(buttonName), Qt::LeftButton);
    QCoreApplication::processEvents();
}

void MainWindowTest::FocusRow(int index)
{
    QTreeWidget& list = List();
    QTreeWidgetItem* row = list.topLevelItem(index);
    ASSERT_NE(row, nullptr);
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport and
    // not to the list. A hidden row has an empty rectangle and nothing to click.
    const QRect rect = list.visualItemRect(row);
    ASSERT_FALSE(rect.isEmpty()) << "row " << index << " is not visible";
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    QCoreApplication::processEvents();
}

void MainWindowTest::Type(const char* editName, const QString& text)
{
    QLineEdit& edit = Control<QLineEdit>(editName);
    edit.setFocus();
    edit.selectAll();
    // Deleting by key works as a user's edit does, and an empty text leaves the field blank.
    QTest::keyClick(&edit, Qt::Key_Delete);
    for (const QChar character : text) {
        if (character.unicode() >= 0x20 && character.unicode() < 0x7F) {
            QTest::keyClick(&edit, character.toLatin1());
        } else {
            // QTest maps only ASCII to keys; other characters come as a key event's text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QApplication::sendEvent(&edit, &press);
            QApplication::sendEvent(&edit, &release);
        }
    }
}

std::vector<bool> MainWindowTest::HiddenRows() const
{
    std::vector<bool> hidden;
    const QTreeWidget& list = List();
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        hidden.push_back(list.topLevelItem(i)->isHidden());
    }
    return hidden;
}

QStringList MainWindowTest::RowTexts(int index) const
{
    QStringList texts;
    const QTreeWidgetItem* row = List().topLevelItem(index);
    // A row that does not exist gives an empty list, so a comparison fails instead of the test
    // crashing.
    if (row == nullptr) {
        return texts;
    }
    for (int column = 0; column < row->columnCount(); ++column) {
        texts.push_back(row->text(column));
    }
    return texts;
}

QStringList MainWindowTest::MessageTexts() const
{
    QStringList texts;
    for (const TShownMessage& message : Messages) {
        texts.push_back(message.Text);
    }
    return texts;
}

} // namespace tessaro::test
