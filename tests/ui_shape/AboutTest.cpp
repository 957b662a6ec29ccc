#include "ErrorBoxWatch.h"
#include "ShapeEx.h"
#include "uMakerInfo.h"
#include "ufAbout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tessaro {
namespace {

// The About window shown (not modally) over an owner, with its URL opener recorded.
class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An owner away from the screen's centre.
        Owner.setGeometry(10, 10, 200, 100);
        Owner.show();
        Window = CreateAboutWindow(&Owner, QStringLiteral("Tessaro"), QString());
        Window->SetUrlOpener([this](const QUrl& address) {
            Opened.push_back(address);
            return true;
        });
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
    }

    QWidget Owner;
    TfAbout* Window = nullptr;
    std::vector<QUrl> Opened;
};

TEST(AboutCreate, TitleAndProjectName)
{
    struct TRow {
        QString Title, ProjectName, Shown;
    };
    const TRow rows[] = {
        {QStringLiteral("Tessaro"), QString(), QStringLiteral("Tessaro")},
        {QStringLiteral("Tessaro"), QStringLiteral("Tessaro Pro"), QStringLiteral("Tessaro Pro")},
    };
    for (const TRow& row : rows) {
        QWidget owner;
        QPointer<TfAbout> window = CreateAboutWindow(&owner, row.Title, row.ProjectName);
        EXPECT_EQ(window->parent(), &owner);
        EXPECT_EQ(window->windowTitle(), row.Title);
        EXPECT_EQ(window->lProjectName->text(), row.Shown);
        EXPECT_EQ(window->objectName(), QStringLiteral("fAbout"));
        // Labels size themselves to their text.
        EXPECT_EQ(window->lProjectName->size(), window->lProjectName->sizeHint());
        QFont restyled = window->lProjectName->font();
        restyled.setPointSize(15);
        window->lProjectName->setFont(restyled);
        EXPECT_EQ(window->lProjectName->size(), window->lProjectName->sizeHint()) << "after restyling";
    }
}

TEST(AboutCreate, OwnerDestroysTheWindow)
{
    auto owner = std::make_unique<QWidget>();
    QPointer<TfAbout> window = CreateAboutWindow(owner.get(), QStringLiteral("Tessaro"), QString());
    owner.reset();
    EXPECT_TRUE(window.isNull());
}

// The probes' names: on Windows their files lie beside this program.
QString ProbeFile(const char* name)
{
#if defined(_WIN32)
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromUtf8(name);
#else
    return QString::fromLocal8Bit(name);
#endif
}

TEST(AboutCreate, VersionComesFromTheProgramFile)
{
    struct TRow {
        QString Program;
        QString Shown;
    };
    const TRow rows[] = {
        {RunningProgramFile(), QStringLiteral("2.10.300.4000")}, // this test program
        {ProbeFile(TESSARO_PROBE_PROJECT), QStringLiteral(TESSARO_PROJECT_VERSION)},
        {ProbeFile(TESSARO_PROBE_PLAIN), QStringLiteral("1.0.0.0")},
        {ProbeFile("nonexistent-tessaro"), QStringLiteral("1.0.0.0")},
    };
    for (const TRow& row : rows) {
        QWidget owner;
        TfAbout* window = CreateAboutWindow(&owner, QStringLiteral("T"), QString(), row.Program);
        EXPECT_EQ(window->lVersion->text(), row.Shown) << row.Program.toStdString();
    }
    // The three-argument form reads the running program.
    QWidget owner;
    EXPECT_EQ(CreateAboutWindow(&owner, QStringLiteral("T"), QString())->lVersion->text(),
              QStringLiteral("2.10.300.4000"));
}

TEST_F(AboutWindow, FixedSizeDialogWithTheMakersTexts)
{
    EXPECT_EQ(Window->size(), QSize(457, 273));
    EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
    EXPECT_FALSE(Window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(Window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(Window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Centred on the screen, not on its owner (a QDialog's default); the
    // frame is unknown before the first showing, hence the few pixels' slack.
    const QPoint offCentre = Window->frameGeometry().center() - Window->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 8);
    EXPECT_EQ(Window->Label2->text(), QStringLiteral("Verze:"));
    EXPECT_EQ(Window->Label4->text(), QStringLiteral("Autor:"));
    EXPECT_EQ(Window->Label5->text(), QStringLiteral("Mail:"));
    EXPECT_EQ(Window->Label6->text(), QStringLiteral("Tel:"));
    EXPECT_EQ(Window->Label9->text(), QString::fromUtf8(kMakerName));
    EXPECT_EQ(Window->Label10->text(), QString::fromUtf8(kMakerEmail));
    EXPECT_EQ(Window->Label11->text(), QString::fromUtf8(kMakerTelephone));
    EXPECT_EQ(Window->Label10->font().pixelSize(), 13);
    EXPECT_EQ(Window->Label10->font().families().value(0), QStringLiteral("Verdana"));
    EXPECT_EQ(Window->lProjectName->font().pixelSize(), 27);
    EXPECT_TRUE(Window->lProjectName->font().bold());
}

// Each control in its place, enabled only where it takes the mouse, and
// stacked in this order: each lies over those before it, so iLink shows above
// iLinkHover and the labels above everything.
TEST_F(AboutWindow, ControlsInTheirPlacesAndStackingOrder)
{
    struct TRow {
        const char* Name;
        QRect Geometry; // an empty size: a label, sized to its text
        bool Enabled;
    };
    const TRow rows[] = {
        {"shBackground", {0, 0, 457, 273}, false},
        {"shexBackLightGreen1", {8, 8, 353, 257}, false},
        {"shexBackDarkGreen1", {368, 8, 81, 257}, false},
        {"shexBackLightGreen2", {336, 8, 25, 257}, false},
        {"shexBackDarkGreen2", {368, 8, 25, 257}, false},
        {"shexBackLine", {24, 222, 321, 3}, false},
        {"iLogo", {376, 16, 65, 81}, false},
        {"shexLinkButton", {88, 232, 193, 25}, true},
        {"iLinkHover", {24, 224, 321, 41}, false},
        {"iLink", {24, 224, 321, 41}, false},
        {"lProjectName", {48, 36, 0, 0}, true},
        {"Label2", {48, 100, 0, 0}, true},
        {"Label4", {48, 124, 0, 0}, true},
        {"Label5", {48, 148, 0, 0}, true},
        {"lVersion", {104, 100, 0, 0}, true},
        {"Label9", {104, 124, 0, 0}, true},
        {"Label10", {104, 148, 0, 0}, true},
        {"Label6", {48, 172, 0, 0}, true},
        {"Label11", {104, 172, 0, 0}, true},
    };
    const QList<QWidget*> stacked = Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(stacked.size(), static_cast<qsizetype>(std::size(rows)));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const TRow& row = rows[index];
        const QWidget* control = stacked[static_cast<qsizetype>(index)];
        EXPECT_EQ(control->objectName(), QString::fromLatin1(row.Name)) << "stacking place " << index;
        if (row.Geometry.isEmpty()) {
            EXPECT_EQ(control->pos(), row.Geometry.topLeft()) << row.Name;
        } else {
            EXPECT_EQ(control->geometry(), row.Geometry) << row.Name;
        }
        EXPECT_EQ(control->isEnabled(), row.Enabled) << row.Name;
    }
    EXPECT_EQ(Window->shexLinkButton->cursor().shape(), Qt::PointingHandCursor);
}

// What the stacked shapes build: white ground, two panels with a white gap,
// rounded outer and square inner corners, the separator line.
TEST_F(AboutWindow, BackgroundPicture)
{
    const QImage image = Window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb light = qRgb(216, 236, 224);
    const QRgb dark = qRgb(0, 135, 90);
    struct TRow {
        QPoint At;
        QRgb Expected;
        const char* What;
    };
    const TRow rows[] = {
        {{3, 3}, white, "ground"},
        {{9, 9}, white, "rounded outer corner of the light panel"},
        {{30, 200}, light, "light panel"},
        {{360, 8}, light, "square inner corner of the light panel"},
        {{362, 100}, white, "gap"},
        {{367, 100}, white, "gap"},
        {{368, 8}, dark, "square inner corner of the dark panel"},
        {{447, 9}, white, "rounded outer corner of the dark panel"},
        {{420, 200}, dark, "dark panel"},
        {{24, 222}, dark, "line"},
        {{344, 224}, dark, "line"},
        {{30, 225}, light, "below the line"},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(image.pixel(row.At), row.Expected) << row.What << " at " << row.At.x() << "," << row.At.y();
    }
}

// The first showing must not put the window elsewhere than the later ones:
// the frame, unknown before it, is taken from the owner meanwhile.
TEST_F(AboutWindow, EveryShowingPutsItInTheSamePlace)
{
    const QRect first = Window->geometry();
    for (int showing = 2; showing <= 3; ++showing) {
        Window->hide();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
        EXPECT_EQ(Window->geometry(), first) << "showing " << showing;
    }
    const QPoint offCentre = Window->frameGeometry().center() - Window->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 1);
}

// Each picture shows its own drawing at each density, pixel for pixel: a
// 1x bitmap blown up on a display of twice the density would look blurred
// or blocky.
TEST_F(AboutWindow, PicturesAreSharpAtEitherDensity)
{
    for (const TPicture* picture : {Window->iLogo, Window->iLink}) {
        const QImage single = picture->Picture().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage dense = picture->DoubleDensityPicture().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(dense.size(), single.size() * 2) << picture->objectName().toStdString();
        for (const int ratio : {1, 2}) {
            QImage grabbed(Window->size() * ratio, QImage::Format_RGB32);
            grabbed.setDevicePixelRatio(ratio);
            Window->render(&grabbed);
            const QRect at = picture->PictureRect().translated(picture->pos());
            // Device pixels on both sides: the densities themselves are not compared.
            QImage shown = grabbed.copy(QRect(at.topLeft() * ratio, at.size() * ratio));
            shown.setDevicePixelRatio(1);
            QImage expected = ratio == 1 ? single : dense;
            expected.setDevicePixelRatio(1);
            EXPECT_TRUE(shown == expected) << picture->objectName().toStdString() << " at " << ratio << "x";
        }
    }
}

TEST_F(AboutWindow, PicturesAreCentredInTheirControls)
{
    EXPECT_EQ(Window->iLink->PictureRect().translated(Window->iLink->pos()), QRect(88, 229, 193, 30));
    EXPECT_EQ(Window->iLinkHover->PictureRect().translated(Window->iLinkHover->pos()), QRect(88, 229, 193, 30));
    EXPECT_EQ(Window->iLogo->PictureRect().translated(Window->iLogo->pos()), QRect(381, 22, 55, 68));
    // The pictures are shown as drawn, not greyed like a disabled QWidget.
    const QImage image = Window->grab().toImage();
    EXPECT_EQ(image.pixelColor(381, 22), Window->iLogo->Picture().toImage().pixelColor(0, 0));
}

TEST_F(AboutWindow, LinkHighlightFollowsTheMoves)
{
    const QPoint link(150, 245);
    const QPoint panel(200, 200); // below the labels
    const QPoint label = Window->Label2->geometry().center();
    EXPECT_TRUE(Window->iLink->isVisible());

    QTest::mouseMove(Window, link);
    EXPECT_TRUE(Window->iLinkHover->isVisible());
    EXPECT_FALSE(Window->iLink->isVisible());
    EXPECT_EQ(Window->childAt(link)->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseMove(Window, panel);
    EXPECT_TRUE(Window->iLink->isVisible());
    EXPECT_FALSE(Window->iLinkHover->isVisible());

    // Onto a label, or straight out of the window: the highlight stays.
    QTest::mouseMove(Window, link);
    QTest::mouseMove(Window, label);
    EXPECT_TRUE(Window->iLinkHover->isVisible());
    QTest::mouseMove(Window, link);
    QTest::mouseMove(Window, QPoint(-20, -20));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Window, &leave);
    EXPECT_TRUE(Window->iLinkHover->isVisible());
    EXPECT_FALSE(Window->iLink->isVisible());
}

TEST_F(AboutWindow, ClickOnTheCoveredLinkOpensTheWebAddress)
{
    // Through the window system, so that the click finds its receiver as a user's would.
    QWindow* surface = Window->windowHandle();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(150, 245));
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened.front(), QUrl(QString::fromUtf8(kMakerWebAddress)));
    EXPECT_TRUE(Window->isVisible()) << "the window stays open";

    // Outside the link's hit area, though still over the link pictures, nothing opens.
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(86, 245));
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(Opened.size(), 1u);
}

// A failing opener must not end the program through the event loop.
TEST_F(AboutWindow, OpenerErrorShowsInTheErrorBox)
{
    Window->SetUrlOpener([](const QUrl&) -> bool { throw std::runtime_error("No web browser is installed."); });
    const std::optional<TErrorBox> box =
        ErrorBoxAfter([&] { QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {}, QPoint(150, 245)); });
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, QStringLiteral("No web browser is installed."));
    EXPECT_EQ(box->Title, QStringLiteral("Tessaro"));
    EXPECT_TRUE(Window->isVisible());
}

// With no web browser to start, the user is told so, with the address to
// open by hand, instead of a click that silently does nothing.
TEST_F(AboutWindow, LinkWithoutABrowserNamesTheAddress)
{
    Window->SetUrlOpener([](const QUrl&) { return false; });
    const std::optional<TErrorBox> box = BoxAfter(
        QMessageBox::Warning, [&] { QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {}, QPoint(150, 245)); });
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->Text.contains(QString::fromUtf8(kMakerWebAddress))) << box->Text.toStdString();
    EXPECT_EQ(box->Title, QStringLiteral("Tessaro"));
    EXPECT_TRUE(Window->isVisible());
}

} // namespace
} // namespace tessaro
