/*
 * Pins down the static look of the main window: where each control sits, its caption, the window's
 * fixed size and flags, the tab order, the security choices and the device list's columns. The
 * tests reach controls by object name through the shared fixture and compare them with literal
 * values, so a deliberate layout change has to be made here as well. Placement is driven by a
 * table that one test walks row by row, while the other tests state their expectations inline.
 * None of them plugs in a device, so the values are those of a window with nothing loaded.
 */
#include "MainWindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTreeWidget>

namespace tessaro::test {
namespace {

// Qt has no common caption property, so the widget is tried as label, button and group box in
// turn. Anything else, such as a panel or an edit, gives an empty string, which matches the "" in
// its table row.
QString Caption(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        return button->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        return group->title();
    }
    return {};
}

// Geometry is relative to the parent named in the same row, as QWidget::geometry() reports it, and
// not to the window.
struct TPlacement {
    const char* Name;
    const char* Parent;
    QRect Geometry; // labels are sized to their text: only the position counts
    const char* Caption;
};

// The numbers depend on each other: pnlCenter is 323 high, so pnlButtons starts at y 323, and its
// 41 bring the total to the window's 364. Likewise vstDevice ends at 288 + 465 = 753, level with
// btnClose at 680 + 73. Moving one control usually means changing several rows.
const TPlacement kPlacements[] = {
    {"pnlCenter", "frmMain", {0, 0, 762, 323}, ""},
    {"pnlButtons", "frmMain", {0, 323, 762, 41}, ""},
    {"vstDevice", "pnlCenter", {288, 12, 465, 301}, ""},
    {"GroupBox1", "pnlCenter", {8, 8, 273, 305}, "WiFi Configuration"},
    {"btnScan", "pnlButtons", {8, 8, 75, 25}, "Scan"},
    {"btnAbout", "pnlButtons", {600, 8, 73, 25}, "About"},
    {"btnClose", "pnlButtons", {680, 8, 73, 25}, "Close"},
    {"edtSSID", "GroupBox1", {136, 28, 121, 21}, ""},
    {"edtPass", "GroupBox1", {136, 60, 121, 21}, ""},
    {"chbShowCharacters", "GroupBox1", {136, 80, 121, 17}, "Show Characters"},
    {"cbbSecurity", "GroupBox1", {136, 108, 121, 21}, ""},
    {"chbDHCP", "GroupBox1", {136, 143, 121, 17}, ""},
    {"edtIP", "GroupBox1", {136, 172, 121, 21}, ""},
    {"edtMask", "GroupBox1", {136, 204, 121, 21}, ""},
    {"edtMAC", "GroupBox1", {136, 236, 121, 21}, ""},
    {"btnLoad", "GroupBox1", {104, 264, 73, 25}, "Load"},
    {"btnSave", "GroupBox1", {184, 264, 73, 25}, "Save"},
    {"lSSID", "GroupBox1", {16, 32, 0, 0}, "SSID:"},
    {"lPassword", "GroupBox1", {16, 64, 0, 0}, "Password:"},
    {"lSecurity", "GroupBox1", {16, 112, 0, 0}, "WiFi security:"},
    {"lDHCP", "GroupBox1", {16, 144, 0, 0}, "DHCP:"},
    {"lIP", "GroupBox1", {16, 184, 0, 0}, "IP:"},
    {"lMask", "GroupBox1", {16, 208, 0, 0}, "Net mask:"},
    {"lMAC", "GroupBox1", {16, 240, 0, 0}, "MAC:"},
};

TEST_F(MainWindowTest, ControlsSitWhereTheLayoutPutsThem)
{
    for (const TPlacement& placement : kPlacements) {
        SCOPED_TRACE(placement.Name);
        const auto& widget = Control<QWidget>(placement.Name);
        // Fatal, because the next line dereferences the parent.
        ASSERT_NE(widget.parentWidget(), nullptr);
        EXPECT_EQ(widget.parentWidget()->objectName(), QString::fromLatin1(placement.Parent));
        EXPECT_EQ(Caption(widget), QString::fromUtf8(placement.Caption));
        if (qobject_cast<const QLabel*>(&widget) != nullptr) {
            EXPECT_EQ(widget.pos(), placement.Geometry.topLeft());
            // Sized to the text: the whole caption fits.
            EXPECT_GE(widget.width(), widget.fontMetrics().horizontalAdvance(Caption(widget)));
        } else {
            EXPECT_EQ(widget.geometry(), placement.Geometry);
        }
    }
}

TEST_F(MainWindowTest, WindowIsFixedWithCaptionAndMinimiseOnly)
{
    EXPECT_EQ(Window->objectName(), QStringLiteral("frmMain"));
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Tessaro"));
    EXPECT_EQ(Window->size(), QSize(762, 364));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(Window->minimumSize(), QSize(762, 364));
    EXPECT_EQ(Window->maximumSize(), QSize(762, 364));
    // Measured on the frame, title bar included, against the screen area left free by panels. The
    // Manhattan length adds both axes, so 2 allows one pixel of rounding in each direction.
    const QPoint offCentre = Window->frameGeometry().center() - Window->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2);
    const Qt::WindowFlags flags = Window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
#if defined(_WIN32)
    // Windows' dialog font, in which Qt draws the edits' text.
    EXPECT_EQ(Window->font().family(), QApplication::font().family());
#else
    // family() returns the family that was requested, not the one the system substitutes, so this
    // holds even where the font is not installed.
    EXPECT_EQ(Window->font().family(), QStringLiteral("MS Sans Serif"));
#endif
    EXPECT_EQ(Window->font().pointSize(), 8);
    EXPECT_EQ(Window->font().styleHint(), QFont::SansSerif);
}

TEST_F(MainWindowTest, TabOrderRunsListPanelThenBar)
{
    const QStringList expected{"vstDevice",   "edtSSID", "edtPass", "edtIP",   "edtMask",           "edtMAC",
                               "cbbSecurity", "btnLoad", "btnSave", "chbDHCP", "chbShowCharacters", "btnScan",
                               "btnAbout",    "btnClose"};
    QStringList order;
    // The focus chain is a ring, so the walk may start at any member; starting at the list makes
    // the result line up with the expected order.
    QWidget* first = &List();
    QWidget* widget = first;
    do {
        // The chain also holds widgets that Tab skips, such as labels and panels, so only those
        // with the TabFocus bit are kept. Enabled state is not consulted, so btnLoad and btnSave
        // are listed even while disabled.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->window() == Window.get()) {
            order.push_back(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != first && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindowTest, SecurityListHoldsTheEightModes)
{
    const auto& security = Control<QComboBox>("cbbSecurity");
    const QStringList expected{"Open",       "WEP  (Open)", "WEP  (Shared)", "WPA  (TKIP)",
                               "WPA  (AES)", "WPA2 (AES)",  "WPA2 (TKIP)",   "WPA2 (MIXED)"};
    QStringList items;
    for (int i = 0; i < security.count(); ++i) {
        items.push_back(security.itemText(i));
    }
    // Compares order as well as text, since a mode's position is its combo box index. The double
    // spaces after WEP and WPA are part of the item texts.
    EXPECT_EQ(items, expected);
    EXPECT_EQ(security.currentIndex(), 0);
    EXPECT_FALSE(security.isEditable());
    EXPECT_TRUE(Control<QLineEdit>("edtMAC").isReadOnly());
    EXPECT_EQ(Control<QLineEdit>("edtPass").echoMode(), QLineEdit::Password);
}

TEST_F(MainWindowTest, DeviceListColumnsAndHeader)
{
    QTreeWidget& list = List();
    const QStringList headers{"Vendor Name", "Product Name", "VID / PID", "Serial Number"};
    const int widths[] = {100, 150, 80};
    // Fatal, because the loop below indexes headers by column and would run past its end if the
    // list had more columns.
    ASSERT_EQ(list.columnCount(), headers.size());
    for (int column = 0; column < list.columnCount(); ++column) {
        EXPECT_EQ(list.headerItem()->text(column), headers[column]);
    }
    // Stops at 3 because the fourth column has no fixed width; it is checked separately against
    // what remains.
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list.columnWidth(column), widths[column]) << "column " << column;
    }
    // The last column takes the rest of the list's width.
    EXPECT_EQ(list.columnWidth(3), list.viewport()->width() - 100 - 150 - 80);
    const QHeaderView& header = *list.header();
    EXPECT_EQ(header.height(), 17);
    EXPECT_TRUE(header.stretchLastSection());
    EXPECT_TRUE(header.sectionsMovable());
    // Needs its own check: a tree view keeps its first column in place by default even when
    // sections are movable.
    EXPECT_TRUE(header.isFirstSectionMovable());
    EXPECT_EQ(header.sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(list.rootIsDecorated());
}

} // namespace
} // namespace tessaro::test
