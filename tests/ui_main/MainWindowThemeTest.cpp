#include "MainWindowFixture.h"
#include "ufAbout.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace tessaro::test {
namespace {

// Relative luminance of a colour, as the web's contrast guidelines define it.
double Luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double Contrast(QRgb first, QRgb second)
{
    const double lighter = std::max(Luminance(first), Luminance(second));
    const double darker = std::min(Luminance(first), Luminance(second));
    return (lighter + 0.05) / (darker + 0.05);
}

// The contrast of text in area of image against its background: the colour
// most of the area shows is the ground, and the pixel that stands out most
// from it is the text's own colour (its antialiased edges are mixtures).
double TextContrast(const QImage& image, QRect area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    double strongest = 1;
    for (const auto& [colour, count] : counts) {
        strongest = std::max(strongest, Contrast(colour, ground));
    }
    return strongest;
}

// The window as drawn at ratio device pixels per logical pixel.
QImage Rendered(QWidget& window, int ratio)
{
    QImage image(window.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    window.render(&image);
    return image;
}

// Every label's text against what lies behind it, in device pixels.
void ExpectReadableLabels(QWidget& window, int ratio, const std::string& what)
{
    const QImage image = Rendered(window, ratio);
    int checked = 0;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) {
            continue;
        }
        const QRect area(label->mapTo(&window, QPoint()) * ratio, label->size() * ratio);
        // Normal-sized text needs 4.5 : 1 to be read comfortably.
        EXPECT_GE(TextContrast(image, area & image.rect()), 4.5)
            << what << ", label " << label->objectName().toStdString() << " at " << ratio << "x";
        ++checked;
    }
    EXPECT_GT(checked, 0) << what;
}

QPalette DarkPalette()
{
    QPalette palette(QColor(53, 53, 53), QColor(53, 53, 53));
    palette.setColor(QPalette::WindowText, QColor(238, 238, 238));
    palette.setColor(QPalette::Text, QColor(238, 238, 238));
    palette.setColor(QPalette::ButtonText, QColor(238, 238, 238));
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    return palette;
}

// Bright text on black, as high-contrast themes draw it.
QPalette HighContrastPalette()
{
    QPalette palette(QColor(0, 0, 0), QColor(0, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
    palette.setColor(QPalette::Text, QColor(255, 255, 255));
    palette.setColor(QPalette::ButtonText, QColor(255, 255, 0));
    palette.setColor(QPalette::Base, QColor(0, 0, 0));
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255));
    return palette;
}

struct TTheme {
    const char* Name;
    QPalette (*Palette)();
    friend void PrintTo(const TTheme& theme, std::ostream* out) { *out << theme.Name; }
};

// The windows built under a theme, as at start-up on such a desktop.
class ThemeTest : public MainWindowTest, public ::testing::WithParamInterface<TTheme> {
protected:
    void SetUp() override
    {
        Saved_ = QApplication::palette();
        QApplication::setPalette(GetParam().Palette());
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        QApplication::setPalette(Saved_);
    }

private:
    QPalette Saved_;
};

// The About window draws its own light panels whatever the theme; its labels
// must not take the theme's light text onto them.
TEST_P(ThemeTest, AboutWindowLabelsStayReadable)
{
    TfAbout* about = CreateAboutWindow(Window.get(), Window->windowTitle(), QString());
    about->show();
    for (const int ratio : {1, 2}) {
        ExpectReadableLabels(*about, ratio, "About window");
    }

    // A theme changed while the program runs must not undo it.
    QApplication::setPalette(GetParam().Palette() == DarkPalette() ? HighContrastPalette() : DarkPalette());
    ExpectReadableLabels(*about, 1, "About window after a theme change");
}

TEST_P(ThemeTest, MainWindowLabelsStayReadable)
{
    PlugIn("SN-A");
    FocusRow(0);
    for (const int ratio : {1, 2}) {
        ExpectReadableLabels(*Window, ratio, "main window");
    }
}

// The empty pass phrase keeps its light red warning, with text colours that
// show on it: a dark theme's light text would not.
TEST_P(ThemeTest, EmptyPassPhraseFieldStaysReadable)
{
    TKorvanWifiConfiguration configuration = SampleConfiguration();
    configuration.Password.clear();
    PlugIn("SN-A", configuration);
    FocusRow(0);
    const QLineEdit& edit = Control<QLineEdit>("edtPass");
    ASSERT_TRUE(edit.text().isEmpty());
    const QPalette& colours = edit.palette();
    EXPECT_EQ(colours.color(QPalette::Active, QPalette::Base), QColor(255, 223, 223));
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::PlaceholderText}) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_GE(Contrast(colours.color(group, role).rgb(), colours.color(group, QPalette::Base).rgb()), 4.5)
                << "role " << role << " group " << group;
        }
    }

    // Typed into, the field takes the theme's colours again.
    Type("edtPass", QStringLiteral("k"));
    EXPECT_EQ(edit.palette().color(QPalette::Base), GetParam().Palette().color(QPalette::Base));
    EXPECT_EQ(edit.palette().color(QPalette::Text), GetParam().Palette().color(QPalette::Text));
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeTest,
                         ::testing::Values(TTheme{"Dark", DarkPalette}, TTheme{"HighContrast", HighContrastPalette}),
                         [](const ::testing::TestParamInfo<TTheme>& theme) { return std::string(theme.param.Name); });

} // namespace
} // namespace tessaro::test
