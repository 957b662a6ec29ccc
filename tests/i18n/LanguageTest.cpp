// Both windows in each language the program carries: every text is the
// catalogue's and fits its control at the fixed layout.
#include "uEmulatedHidController.h"
#include "uTranslations.h"
#include "ufAbout.h"
#include "ufMain.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tessaro {
namespace {

// Room a text needs beyond its own width inside a button, so that it does
// not touch the frame.
constexpr int kButtonPadding = 4;
// The gap left between a label's text and its field.
constexpr int kLabelGap = 4;
// What QLineEdit keeps free on either side of its text inside the style's contents.
constexpr int kLineEditMargin = 2;

struct TOverflow {
    QString Control;
    QString Text;
    int Width;
    int Room;

    friend std::ostream& operator<<(std::ostream& out, const TOverflow& overflow)
    {
        return out << overflow.Control.toStdString() << " \"" << overflow.Text.toStdString() << "\": " << overflow.Width
                   << " px in " << overflow.Room << " px";
    }
};

class TFitCheck {
public:
    void Check(const QString& control, const QString& text, const QFontMetrics& metrics, int room)
    {
        ++Checked;
        const int width = metrics.horizontalAdvance(text);
        if (width > room) {
            Overflows.push_back(TOverflow{control, text, width, room});
        }
    }

    void Button(const QPushButton& button)
    {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
        Check(button.objectName(), button.text(), button.fontMetrics(), contents.width() - 2 * kButtonPadding);
    }

    void CheckBox(const QCheckBox& box)
    {
        if (box.text().isEmpty()) {
            return;
        }
        QStyleOptionButton option;
        option.initFrom(&box);
        option.text = box.text();
        const QRect contents = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
        Check(box.objectName(), box.text(), box.fontMetrics(), contents.width());
    }

    // A label ends before what stands to its right (its field, or the next column).
    void Label(const QLabel& label, int rightLimit)
    {
        Check(label.objectName(), label.text(), label.fontMetrics(), rightLimit - kLabelGap - label.x());
    }

    void ListItems(const QComboBox& list)
    {
        QStyleOptionComboBox option;
        option.initFrom(&list);
        option.editable = false;
        option.frame = list.hasFrame();
        const QRect field =
            list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
        for (int i = 0; i < list.count(); ++i) {
            Check(list.objectName() + QStringLiteral(" item %1").arg(i), list.itemText(i), list.fontMetrics(),
                  field.width());
        }
    }

    void Headers(const QTreeWidget& list)
    {
        const QHeaderView& header = *list.header();
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        for (int column = 0; column < list.columnCount(); ++column) {
            Check(QStringLiteral("%1 column %2").arg(list.objectName()).arg(column), list.headerItem()->text(column),
                  header.fontMetrics(), header.sectionSize(column) - 2 * margin);
        }
    }

    // The widest text the edit shows: none of it may scroll out of sight.
    void Edit(const QLineEdit& edit, const QString& widest)
    {
        QStyleOptionFrame option;
        option.initFrom(&edit);
        option.lineWidth =
            edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
        const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
        const QMargins margins = edit.textMargins();
        Check(edit.objectName(), widest, edit.fontMetrics(),
              contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin);
    }

    void GroupTitle(const QGroupBox& group)
    {
        // The title stands inside the frame, a margin from either end.
        const int margin = group.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &group);
        Check(group.objectName(), group.title(), group.fontMetrics(), group.width() - 2 * margin);
    }

    std::vector<TOverflow> Overflows;
    int Checked = 0;
};

template <class TWidget>
TWidget& Child(const QWidget& window, const char* name)
{
    auto* widget = window.findChild<TWidget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        throw std::runtime_error(std::string("no control ") + name);
    }
    return *widget;
}

struct TLanguage {
    const char* Name;         // as the user's language list has it
    const char* Scan;         // the Scan button's text in it
    const char* VersionLabel; // the About window's "Verze:" in it
    friend void PrintTo(const TLanguage& language, std::ostream* out) { *out << language.Name; }
};

class LanguageTest : public ::testing::TestWithParam<TLanguage> {
protected:
    void SetUp() override
    {
        Translations = std::make_unique<TTranslations>(QStringList{QString::fromLatin1(GetParam().Name)});
        Translations->Install();
        Window = std::make_unique<TfrmMain>([](QObject* owner) { return new TEmulatedHidController(owner); });
        Window->SetMessageSink([](TMessageKind, const QString&) {});
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        About = CreateAboutWindow(Window.get(), Window->windowTitle(), QString());
        About->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(About));
    }

    void TearDown() override
    {
        Window.reset();
        Translations.reset();
    }

    std::unique_ptr<TTranslations> Translations;
    std::unique_ptr<TfrmMain> Window;
    TfAbout* About = nullptr; // owned by Window
};

TEST_P(LanguageTest, WindowsSpeakTheLanguage)
{
    EXPECT_EQ(Child<QPushButton>(*Window, "btnScan").text(), QString::fromUtf8(GetParam().Scan));
    EXPECT_EQ(About->Label2->text(), QString::fromUtf8(GetParam().VersionLabel));
    // The program's name is a name in every language.
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Tessaro"));
    EXPECT_EQ(About->windowTitle(), QStringLiteral("Tessaro"));
}

// Guards the fixed layout: a translation longer than its control would be cut
// off or run into the field beside it.
TEST_P(LanguageTest, EveryTextFitsItsControl)
{
    // Run under each style the width test names: one that is not there
    // would leave Qt's default in its place without a word.
    const QString style = qEnvironmentVariable("TESSARO_EXPECTED_STYLE");
    if (!style.isEmpty()) {
        ASSERT_EQ(Window->style()->name().toLower(), style.toLower());
    }
    TFitCheck fit;
    const QWidget& frmMain = *Window;
    for (const char* button : {"btnLoad", "btnSave", "btnScan", "btnAbout", "btnClose"}) {
        fit.Button(Child<QPushButton>(frmMain, button));
    }
    fit.CheckBox(Child<QCheckBox>(frmMain, "chbShowCharacters"));
    fit.CheckBox(Child<QCheckBox>(frmMain, "chbDHCP"));
    for (const QLabel* label : Child<QGroupBox>(frmMain, "GroupBox1").findChildren<QLabel*>()) {
        ASSERT_NE(label->buddy(), nullptr) << label->objectName().toStdString();
        fit.Label(*label, label->buddy()->x());
    }
    fit.ListItems(Child<QComboBox>(frmMain, "cbbSecurity"));
    // The address fields' widest texts; a MAC address of the widest hex digit.
    fit.Edit(Child<QLineEdit>(frmMain, "edtIP"), QStringLiteral("255.255.255.255"));
    fit.Edit(Child<QLineEdit>(frmMain, "edtMask"), QStringLiteral("255.255.255.255"));
    const QFontMetrics macMetrics = Child<QLineEdit>(frmMain, "edtMAC").fontMetrics();
    QChar widestDigit = QLatin1Char('0');
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        if (macMetrics.horizontalAdvance(digit) > macMetrics.horizontalAdvance(widestDigit)) {
            widestDigit = digit;
        }
    }
    fit.Edit(Child<QLineEdit>(frmMain, "edtMAC"), QStringList(6, QString(2, widestDigit)).join(QLatin1Char('-')));
    fit.Headers(Child<QTreeWidget>(frmMain, "vstDevice"));
    fit.GroupTitle(Child<QGroupBox>(frmMain, "GroupBox1"));
    // The About window's captions end before the values' column.
    for (const QLabel* label : {About->Label2, About->Label4, About->Label5, About->Label6}) {
        fit.Label(*label, About->lVersion->x());
    }
    EXPECT_GE(fit.Checked, 5 + 1 + 7 + 8 + 3 + 4 + 1 + 4);
    for (const TOverflow& overflow : fit.Overflows) {
        ADD_FAILURE() << overflow;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest,
                         ::testing::Values(TLanguage{"en-US", "Scan", "Verze:"},
                                           TLanguage{"cs-CZ", "Vyhledat", "Verze:"},
                                           TLanguage{"de-DE", "Suchen", "Version:"}),
                         [](const ::testing::TestParamInfo<TLanguage>& language) {
                             return std::string(language.param.Name).substr(0, 2);
                         });

} // namespace
} // namespace tessaro
