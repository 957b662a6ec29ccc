/*
 * Checks TShapeEx by comparing the pixels it draws, counting its paint events and sending it mouse
 * input. Render draws through the public Paint, while Repaint goes through the paint event, which
 * also stores a schema's colours in the shape, so the choice between them matters. Figure, caption
 * and colour tests draw into images without showing a window. Tests on the ShapeExOnScreen fixture
 * share a shown window with two shapes, and they must let the event loop run through DeliverPaints
 * before paints are counted or stored colours are read.
 */
#include "ShapeEx.h"
#include "ErrorBoxWatch.h"
#include "ufAbout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {
namespace {

// A TColor keeps red in its low byte and blue in its high byte, the reverse of QRgb.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
// Differs from the pen and brush colours used here, so a pixel that still has it was not drawn on.
const QRgb kBackground = qRgb(255, 0, 255);

// Draws the shape onto a magenta ground with the public Paint, which leaves
// the shape as it is.
QImage Render(const TShapeEx& shape)
{
    // The image takes the shape's size, so a test must resize the shape first. The format has no
    // transparency, so pixels read back as opaque and compare equal to qRgb values.
    QImage image(shape.size(), QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    shape.Paint(painter);
    return image;
}

// The same through the shape's paint event, as a repaint on screen runs it,
// with what that leaves in the shape.
QImage Repaint(TShapeEx& shape)
{
    QImage image(shape.size(), QImage::Format_RGB32);
    image.fill(kBackground);
    // DrawChildren without DrawWindowBackground keeps Qt from filling the image with the palette's
    // background, which would hide the magenta ground.
    shape.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The smallest rectangle holding every pixel that is not the ground.
QRect InkBounds(const QImage& image)
{
    // Starts as a null rectangle, which the union ignores; an image without ink therefore gives a
    // null rectangle of height 0.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != kBackground) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// One row as letters: P pen (red), B brush (white), . ground.
std::string RowCodes(const QImage& image, int y)
{
    std::string codes;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        // A blended pixel matches none of the three colours and shows as '?', so smoothing at an
        // edge fails the comparison too.
        codes += pixel == qRgb(255, 0, 0) ? 'P' : pixel == qRgb(255, 255, 255) ? 'B' : pixel == kBackground ? '.' : '?';
    }
    return codes;
}

QRgb Rgb(TColor color)
{
    // The default palette is enough here, as the tests pass direct colours and no system ones.
    return ColorToQColor(color, QPalette()).rgb();
}

// ---- Figure bounds ----

struct TPenBoundsCase {
    int PenWidth;
    const char* MiddleRow; // of a 12 x 9 rectangle
    QRect Ink;
};

class ShapeExPenBounds : public ::testing::TestWithParam<TPenBoundsCase> {};

// Pen widths 0 and 1 share the bounds; wider pens are centred on bounds that
// move in by half the width, so the figure still fills the control exactly.
TEST_P(ShapeExPenBounds, OutlineAndFillCoverTheControlExactly)
{
    const TPenBoundsCase& row = GetParam();
    TShapeEx shape;
    shape.resize(12, 9);
    shape.SetPenColor(kRed);
    shape.SetPenWidth(row.PenWidth);
    // For pen 2 the bounds run from 1 to 11 across: the left line covers columns 0 and 1, the
    // right one 10 and 11, leaving 8 for the brush. Pen 3 covers 0 to 2 and 9 to 11 and leaves 6.
    const QImage image = Render(shape);
    EXPECT_EQ(InkBounds(image), row.Ink);
    EXPECT_EQ(RowCodes(image, 4), row.MiddleRow);
}

INSTANTIATE_TEST_SUITE_P(Widths, ShapeExPenBounds,
                         ::testing::Values(TPenBoundsCase{0, "PBBBBBBBBBBP", QRect(0, 0, 12, 9)},
                                           TPenBoundsCase{1, "PBBBBBBBBBBP", QRect(0, 0, 12, 9)},
                                           TPenBoundsCase{2, "PPBBBBBBBBPP", QRect(0, 0, 12, 9)},
                                           TPenBoundsCase{3, "PPPBBBBBBPPP", QRect(0, 0, 12, 9)}),
                         [](const ::testing::TestParamInfo<TPenBoundsCase>& param) {
                             // Test names may hold only letters, digits and underscores, so the
                             // width is simply appended: "Pen2".
                             return "Pen" + std::to_string(param.param.PenWidth);
                         });

TEST(ShapeExFigure, BoundsOfEachKind)
{
    struct TRow {
        TShapeType Shape;
        int Width, Height, PenWidth;
        TShapeExBounds Expected;
    };
    // Width and height shrink by the pen width less one: 65 x 40 with pen 2 gives 64 x 39 at (1,
    // 1). In the last row 100 x 41 becomes 99 x 40 at (1, 1), and the 40-pixel square lands at 1 +
    // (99 - 40) / 2 = 30, with 29.5 cut to 29.
    const TRow rows[] = {
        {stRectangle, 65, 65, 0, {0, 0, 65, 65}},
        {stRectangle, 65, 65, 1, {0, 0, 65, 65}},
        {stRoundRect, 65, 40, 2, {1, 1, 64, 39}},
        {stEllipse, 100, 40, 1, {0, 0, 100, 40}},
        {stCircle, 100, 40, 1, {30, 0, 40, 40}},
        {stSquare, 40, 100, 1, {0, 30, 40, 40}},
        // (101 - 40) / 2 truncates to 30.
        {stRoundSquare, 101, 40, 1, {30, 0, 40, 40}},
        {stCircle, 100, 41, 2, {30, 1, 40, 40}},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(ShapeExFigureBounds(row.Shape, row.Width, row.Height, row.PenWidth), row.Expected)
            << "kind " << row.Shape << ", " << row.Width << " x " << row.Height << ", pen " << row.PenWidth;
    }
}

TEST(ShapeExFigure, CircleIsCentredSquareWithExclusiveRightAndBottom)
{
    TShapeEx shape;
    shape.resize(100, 40);
    shape.SetShape(stCircle);
    shape.SetPenColor(kRed);
    const QImage image = Render(shape);
    // A QRect built from two points includes both, so columns 30 to 69 are the 40 pixels of the
    // square. Its far edge at 30 + 40 = 70 is already outside.
    EXPECT_EQ(InkBounds(image), QRect(QPoint(30, 0), QPoint(69, 39)));
    EXPECT_EQ(image.pixel(30, 20), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(69, 20), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(50, 20), qRgb(255, 255, 255));
}

TEST(ShapeExFigure, RoundCornerSizesTheCornerEllipse)
{
    TShapeEx shape;
    shape.resize(60, 40);
    shape.SetShape(stRoundRect);
    shape.SetPenColor(kRed);

    // Size 0 must give a plain rectangle, with the pen reaching into the four corner pixels.
    shape.SetRoundCorner(0);
    QImage image = Render(shape);
    for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39)}) {
        EXPECT_EQ(image.pixel(corner), qRgb(255, 0, 0)) << "square corner at " << corner.x() << "," << corner.y();
    }

    // A quarter of a 24 x 24 ellipse: the top edge and the left edge become
    // straight 12 pixels from the corner; the corner itself is left open.
    shape.SetRoundCorner(24);
    image = Render(shape);
    // The open corners do not shrink the ink, because the straight edges still touch all four
    // sides.
    EXPECT_EQ(InkBounds(image), QRect(0, 0, 60, 40));
    for (const QPoint open : {QPoint(0, 0), QPoint(2, 2), QPoint(57, 2), QPoint(2, 37), QPoint(57, 37)}) {
        EXPECT_EQ(image.pixel(open), kBackground) << "open corner at " << open.x() << "," << open.y();
    }
    const std::string top = RowCodes(image, 0);
    // Of the 60 columns, 12 belong to the curve at either end, which leaves 36 straight ones from
    // column 12 on.
    EXPECT_EQ(top.substr(12, 36), std::string(36, 'P'));
    EXPECT_EQ(top.substr(0, 5), ".....");
    EXPECT_EQ(RowCodes(image, 20).front(), 'P');
    EXPECT_EQ(image.pixel(12, 12), qRgb(255, 255, 255));
    // Larger corners cut deeper.
    shape.SetRoundCorner(40);
    // Size 40 puts the centre of the corner's curve at (20, 20) with radius 20. The pixel (5, 5)
    // lies about 21.2 from it and so outside, whereas with size 24 it lies about 9.9 from (12,
    // 12), inside the radius of 12.
    EXPECT_EQ(Render(shape).pixel(5, 5), kBackground);
}

// Curves drawn on Qt's half-open pixel grid come out a pixel short on the
// right and bottom; the figures must be mirror images of themselves.
TEST(ShapeExFigure, CurvedFiguresAreMirrorSymmetric)
{
    struct TRow {
        TShapeType Shape;
        int Width, Height, PenWidth, RoundCorner;
    };
    // Odd and even sizes and pen widths are mixed, since a pixel lost in rounding may show in one
    // and not in the other.
    const TRow rows[] = {
        {stRoundRect, 30, 30, 1, 24}, {stRoundRect, 61, 40, 2, 24}, {stRoundSquare, 49, 31, 3, 10},
        {stEllipse, 13, 13, 1, 0},    {stEllipse, 40, 17, 2, 0},    {stCircle, 100, 40, 1, 0},
    };
    for (const TRow& row : rows) {
        TShapeEx shape;
        shape.resize(row.Width, row.Height);
        shape.SetShape(row.Shape);
        shape.SetPenColor(kRed);
        shape.SetPenWidth(row.PenWidth);
        shape.SetRoundCorner(row.RoundCorner);
        const QImage image = Render(shape);
        // Compares the whole image with its left-to-right mirror image, and below with its
        // top-to-bottom one; one uneven pixel is enough to fail.
        EXPECT_EQ(image, image.mirrored(true, false))
            << "kind " << row.Shape << ", " << row.Width << " x " << row.Height;
        EXPECT_EQ(image, image.mirrored(false, true))
            << "kind " << row.Shape << ", " << row.Width << " x " << row.Height;
    }
}

// A patterned pen must ink the solid pen's pixels with gaps, never others:
// Qt's own stroke of the figure lies a pixel short at the right and bottom
// for thin pens and a pixel beyond the top left for wide ones.
TEST(ShapeExFigure, PatternedPensInkTheSolidPensPixels)
{
    struct TRow {
        TShapeType Shape;
        int Width, Height, PenWidth, RoundCorner;
        Qt::PenStyle Style;
    };
    const TRow rows[] = {
        {stEllipse, 30, 20, 1, 0, Qt::DashLine},       {stRectangle, 30, 20, 1, 0, Qt::DotLine},
        {stRectangle, 30, 20, 3, 0, Qt::DashLine},     {stEllipse, 30, 20, 5, 0, Qt::DashLine},
        {stRoundRect, 41, 30, 3, 12, Qt::DashDotLine}, {stCircle, 50, 30, 2, 0, Qt::DashDotDotLine},
    };
    for (const TRow& row : rows) {
        const std::string name = "kind " + std::to_string(row.Shape) + ", " + std::to_string(row.Width) + " x "
                                 + std::to_string(row.Height) + ", pen " + std::to_string(row.PenWidth) + " style "
                                 + std::to_string(row.Style);
        TShapeEx shape;
        shape.resize(row.Width, row.Height);
        shape.SetShape(row.Shape);
        shape.SetRoundCorner(row.RoundCorner);
        shape.SetPen({kRed, row.PenWidth, Qt::SolidLine});
        // The solid drawing of the same shape is the reference, so nothing but the pen style may
        // differ between the two images.
        const QImage solid = Render(shape);
        shape.SetPen({kRed, row.PenWidth, row.Style});
        const QImage patterned = Render(shape);

        // A stroke shifted by one pixel would move these bounds even if it had the right length.
        EXPECT_EQ(InkBounds(patterned), InkBounds(solid)) << name;
        int gaps = 0;
        int strays = 0;
        for (int y = 0; y < solid.height(); ++y) {
            for (int x = 0; x < solid.width(); ++x) {
                if (patterned.pixel(x, y) == solid.pixel(x, y)) {
                    continue;
                }
                // Only a pen pixel may differ, and only by showing the ground.
                if (solid.pixel(x, y) == Rgb(kRed) && patterned.pixel(x, y) == kBackground) {
                    ++gaps;
                } else {
                    // Counts ink where the solid pen left ground or brush, and also a gap in which
                    // the brush shows instead of the ground.
                    ++strays;
                }
            }
        }
        EXPECT_EQ(strays, 0) << name;
        // Guards against a pen that ignores its style: it would match the solid image without
        // strays and pass the check above.
        EXPECT_GT(gaps, 0) << name << ": no pattern shows";
    }
}

// ---- Caption ----

TEST(ShapeExCaption, OriginRoundsHalvesToEven)
{
    struct TRow {
        TShapeExBounds Bounds;
        int TextWidth, TextHeight;
        TShapeExTextOrigin Expected;
    };
    // The origin is the bounds' centre less half the text size, rounded, and then lifted one pixel
    // in Y. The order counts: for height 28, 14 - 6.5 = 7.5 goes to 8 and then 7, while lifting
    // first would round 6.5 to 6.
    const TRow rows[] = {
        // 96.5 - 25 = 71.5 goes up to 72; 12.5 - 6.5 = 6, one up: 5.
        {{0, 0, 193, 25}, 50, 13, {72, 5}},
        // 32.5 - 10 = 22.5 goes down to 22.
        {{0, 0, 65, 65}, 20, 13, {22, 25}},
        {{0, 0, 100, 28}, 51, 13, {24, 7}}, // 24.5 -> 24, 7.5 -> 8
        {{0, 0, 100, 26}, 49, 13, {26, 5}}, // 25.5 -> 26, 6.5 -> 6
        {{1, 1, 64, 64}, 20, 14, {23, 25}}, // pen 2 moves the bounds in
        // Captions wider than the shape start left of it, ties still to even.
        {{0, 0, 10, 25}, 15, 13, {-2, 5}}, // -2.5 -> -2
        {{0, 0, 10, 25}, 17, 13, {-4, 5}}, // -3.5 -> -4
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(ShapeExCaptionOrigin(row.Bounds, row.TextWidth, row.TextHeight), row.Expected)
            << row.Bounds.W << " x " << row.Bounds.H << " at " << row.Bounds.X << ", text " << row.TextWidth << " x "
            << row.TextHeight;
    }
}

// A caption of spaces shows only its background box, so the box shows where
// the text cell lies and whether the brush paints behind it.
TEST(ShapeExCaption, TextCellLiesAtTheOriginAndTakesTheBrush)
{
    struct TRow {
        Qt::BrushStyle BrushStyle;
        bool BoxPainted;
    };
    for (const TRow row : {TRow{Qt::SolidPattern, true}, TRow{Qt::NoBrush, false}}) {
        TShapeEx shape;
        shape.resize(60, 25);
        shape.SetShape(stEllipse);
        // Without an outline, column 0 can take colour from the brush alone. The width stays 1,
        // which is also what the expected bounds are computed with.
        shape.SetPen({kRed, 1, Qt::NoPen});
        shape.SetBrush({kBlue, row.BrushStyle});
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        shape.SetFont(font);
        shape.SetCaption(QStringLiteral("                    "));
        const QImage image = Render(shape);

        // Measured against the image, so that the metrics use the same resolution as the painter.
        const QFontMetrics metrics(font, &image);
        const TShapeExTextOrigin origin = ShapeExCaptionOrigin(
            ShapeExFigureBounds(stEllipse, 60, 25, 1), metrics.horizontalAdvance(shape.Caption()), metrics.height());
        // A negative origin means that the text cell reaches across column 0, where the pixels
        // below are read.
        ASSERT_LT(origin.X, 0) << "the caption is wider than the shape";
        // Column 0 lies outside the ellipse except in its middle rows.
        const QRgb box = row.BoxPainted ? Rgb(kBlue) : kBackground;
        // The first and last row of the cell must show the box, and the rows just above and below
        // must not, which pins down its place and height. The neighbours are checked only where
        // the image has such rows.
        EXPECT_EQ(image.pixel(0, origin.Y), box);
        EXPECT_EQ(image.pixel(0, origin.Y + metrics.height() - 1), box);
        if (origin.Y > 0) {
            EXPECT_EQ(image.pixel(0, origin.Y - 1), kBackground);
        }
        if (origin.Y + metrics.height() < image.height()) {
            EXPECT_EQ(image.pixel(0, origin.Y + metrics.height()), kBackground);
        }
    }
}

// Sets the application's font for a test and restores it afterwards.
class TApplicationFont {
public:
    explicit TApplicationFont(const QFont& font)
        : Saved_(QApplication::font())
    {
        // The old font was already saved in the initialiser list; reading it after this call would
        // save the new one.
        QApplication::setFont(font);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests do not inherit the
    // font.
    ~TApplicationFont() { QApplication::setFont(Saved_); }
    TApplicationFont(const TApplicationFont&) = delete;
    TApplicationFont& operator=(const TApplicationFont&) = delete;

private:
    QFont Saved_;
};

// The font a captioned shape keeps must be complete. Kept as it came from a
// parent without a font of its own, it set no attribute, so a painter filled
// all of them from the widget's current font: after the desktop's font
// changed the caption grew while Font() still reported the old font.
TEST(ShapeExCaption, KeptFontNoLongerFollowsTheParent)
{
    // The two fonts differ in family and in size, so a takeover of either one shows.
    QFont before(QStringLiteral("DejaVu Sans"));
    before.setPixelSize(11);
    QFont after(QStringLiteral("DejaVu Serif"));
    after.setPixelSize(28);
    struct TRow {
        const char* Name;
        QString Caption;
        bool SetFamilyOnly; // SetFont with a font that sets nothing but its family
        // Whether the shape should still take its font from the parent after the desktop's font
        // changed.
        bool Follows;
    };
    const TRow rows[] = {
        {"no caption", QString(), false, true},
        {"taken over at the first captioned paint", QStringLiteral("On"), false, false},
        {"given with only a family", QStringLiteral("On"), true, false},
    };
    for (const TRow& row : rows) {
        // Declared before the parent, so the widgets are gone by the time the old font is
        // restored.
        const TApplicationFont desktop(before);
        QWidget parent; // no font of its own
        auto* shape = new TShapeEx(&parent);
        shape->resize(90, 40);
        shape->SetCaption(row.Caption);
        if (row.SetFamilyOnly) {
            shape->SetFont(QFont(QStringLiteral("DejaVu Sans")));
        }
        // Still 11 in the family-only row, so the size missing from the given font was filled in
        // from the parent.
        EXPECT_EQ(shape->Font().pixelSize(), 11) << row.Name;
        // This first paint is where a captioned shape takes over the parent's font, so it has to
        // come before the desktop's font changes.
        const QImage first = Repaint(*shape);

        QApplication::setFont(after);
        QCoreApplication::processEvents(); // the change reaches widgets through posted events
        EXPECT_EQ(shape->ParentFont(), row.Follows) << row.Name;
        EXPECT_EQ(shape->Font().pixelSize(), row.Follows ? 28 : 11) << row.Name;
        EXPECT_EQ(shape->Font().family(), row.Follows ? after.family() : before.family()) << row.Name;
        if (!row.Follows) {
            // The row that follows the parent has no caption and so no text to compare. The height
            // is compared first because a grown caption is easier to read from it than from two
            // unequal images.
            const QImage second = Repaint(*shape);
            EXPECT_EQ(InkBounds(second).height(), InkBounds(first).height()) << row.Name;
            EXPECT_TRUE(second == first) << row.Name << ": the caption changed";
        }
    }
}

// ---- Colour styles and schemas ----

class TOtherPersistent : public TPersistent {
public:
    // This name must turn up in the error message, which shows that the message names the object
    // refused.
    [[nodiscard]] std::string ClassName() const override { return "TOtherPersistent"; }
};

// Adds nothing of its own; it shows that Assign accepts derived styles, not just the exact class.
class TDerivedColorStyle : public TShapeExColorStyle {
public:
    using TShapeExColorStyle::TShapeExColorStyle;
};

TEST(ShapeExColorStyle, AssignCopiesFromStylesAndRefusesAnythingElse)
{
    TShapeExColorStyle style;
    EXPECT_EQ(style.BrushColor, clWhite);
    EXPECT_EQ(style.BorderColor, clBlack);
    EXPECT_EQ(style.FontColor, clBlack);

    style.Assign(TDerivedColorStyle(0x010203, 0x040506, 0x070809));
    EXPECT_EQ(style.BrushColor, 0x010203u);
    EXPECT_EQ(style.BorderColor, 0x040506u);
    EXPECT_EQ(style.FontColor, 0x070809u);

    // Caught by hand instead of with EXPECT_THROW because the message is checked as well.
    try {
        style.Assign(TOtherPersistent());
        FAIL() << "assigning a foreign object succeeded";
    } catch (const EShapeExAssignError& error) {
        EXPECT_STREQ(error.what(), "Cannot assign a TOtherPersistent to a TShapeExColorStyle.");
    }
    // The refused assignment must leave the colours of the earlier one in place, with no partial
    // change.
    EXPECT_EQ(style.BrushColor, 0x010203u);
    EXPECT_EQ(style.BorderColor, 0x040506u);
    EXPECT_EQ(style.FontColor, 0x070809u);
}

TEST(ShapeExColorSchema, StyleSettersCopyIntoTheSchemasOwnObjects)
{
    TShapeExColorSchema schema;
    // The address taken before the setter runs shows later whether the schema kept its object or
    // replaced it.
    TShapeExColorStyle* own = &schema.DownColorStyle();
    TShapeExColorStyle given(0x111111, 0x222222, 0x333333);
    schema.SetDownColorStyle(given);
    EXPECT_EQ(&schema.DownColorStyle(), own);
    EXPECT_EQ(own->BorderColor, 0x222222u);
    given.BorderColor = 0x444444;
    EXPECT_EQ(own->BorderColor, 0x222222u) << "the schema kept the caller's object";
    // The setter refuses foreign objects just as Assign does, and the disabled style keeps its
    // white brush.
    EXPECT_THROW(schema.SetDisabledColorStyle(TOtherPersistent()), EShapeExAssignError);
    EXPECT_EQ(schema.DisabledColorStyle().BrushColor, clWhite);
}

using TStyleOf = TShapeExColorStyle& (TShapeExColorSchema::*)();

struct TStyleCase {
    const char* Name;
    bool Enabled, Down, Pressed, MouseOver;
    bool Designing, PressedEnabled, MouseOverEnabled;
    // Points to the accessor rather than to a style, since the schema holding the style is not
    // made until the test runs.
    TStyleOf Expected;
};

class ShapeExGetColorStyle : public ::testing::TestWithParam<TStyleCase> {};

TEST_P(ShapeExGetColorStyle, ChoosesByRuleOrder)
{
    const TStyleCase& row = GetParam();
    TShapeExColorSchema schema;
    schema.SetDesigning(row.Designing);
    schema.SetPressedEnabled(row.PressedEnabled);
    schema.SetMouseOverEnabled(row.MouseOverEnabled);
    // Compares addresses, not colours, so two styles that happen to hold equal colours are still
    // told apart.
    EXPECT_EQ(schema.GetColorStyle(row.Enabled, row.Down, row.Pressed, row.MouseOver), &(schema.*row.Expected)());
}

constexpr bool on = true;
constexpr bool off = false;

// The rules run from strongest to weakest: disabled, then designing, then pressed if switched on,
// then mouse over if switched on, then plain. Below disabled, Down picks the down or up variant.
// With down, pressed and over all on but pressed switched off, the answer is the mouse-over down
// style.
INSTANTIATE_TEST_SUITE_P(
    States, ShapeExGetColorStyle,
    ::testing::Values(
        // enabled, down, pressed, over | designing, pressed on, over on
        TStyleCase{"DisabledOutranksAll", off, on, on, on, on, on, on, &TShapeExColorSchema::DisabledColorStyle},
        TStyleCase{"DisabledPlain", off, off, off, off, off, off, off, &TShapeExColorSchema::DisabledColorStyle},
        TStyleCase{"DesignDown", on, on, on, on, on, on, on, &TShapeExColorSchema::DownColorStyle},
        TStyleCase{"DesignUp", on, off, on, on, on, on, on, &TShapeExColorSchema::DefaultColorStyle},
        TStyleCase{"PressedOverMouseOverDown", on, on, on, on, off, on, on,
                   &TShapeExColorSchema::PressedDownColorStyle},
        TStyleCase{"PressedOffGivesMouseOverDown", on, on, on, on, off, off, on,
                   &TShapeExColorSchema::MouseOverDownColorStyle},
        TStyleCase{"BothOffGivesDown", on, on, on, on, off, off, off, &TShapeExColorSchema::DownColorStyle},
        TStyleCase{"OverOffGivesDown", on, on, off, on, off, on, off, &TShapeExColorSchema::DownColorStyle},
        TStyleCase{"PressedOverMouseOverUp", on, off, on, on, off, on, on, &TShapeExColorSchema::PressedUpColorStyle},
        TStyleCase{"PressedOffGivesMouseOverUp", on, off, on, on, off, off, on,
                   &TShapeExColorSchema::MouseOverUpColorStyle},
        TStyleCase{"BothOffGivesDefault", on, off, on, on, off, off, off, &TShapeExColorSchema::DefaultColorStyle},
        TStyleCase{"PressedOnlyUp", on, off, on, off, off, on, off, &TShapeExColorSchema::PressedUpColorStyle},
        TStyleCase{"PlainUp", on, off, off, off, off, on, on, &TShapeExColorSchema::DefaultColorStyle}),
    [](const ::testing::TestParamInfo<TStyleCase>& param) { return std::string(param.param.Name); });

// ---- Repaint requests ----

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
    // The filter sees events before the widget does. Qt drops it when the counter is destroyed, so
    // a counter on the stack may go before its widget.
    explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Count;
        }
        // The base filter returns false, so the paint still reaches the widget after being
        // counted.
        return QObject::eventFilter(watched, event);
    }
};

void DeliverPaints()
{
    // Handling one event can post another, as when an update request leads to a paint, so a single
    // round might stop too early.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A shown window holding shapes, with the start-up paints already delivered.
class ShapeExOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window.resize(300, 200);
        // Lets the window receive moves made without a button held.
        Window.setMouseTracking(true);
        First = new TShapeEx(&Window);
        First->setGeometry(10, 10, 60, 30);
        Second = new TShapeEx(&Window);
        Second->setGeometry(100, 10, 60, 30);
        Window.show();
        // If this fails, the test body does not run; on a window that is not yet exposed, paint
        // counts would mean nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        DeliverPaints();
    }

    // Runs change and tells whether shape painted afterwards; painting must
    // wait for the event loop, never happen inside the setter.
    bool Repaints(TShapeEx& shape, const std::function<void()>& change)
    {
        // Paints still waiting from earlier steps are delivered first, so they are not blamed on
        // this change.
        DeliverPaints();
        TPaintCounter counter(&shape);
        change();
        EXPECT_EQ(counter.Count, 0) << "painted inside the setter";
        DeliverPaints();
        return counter.Count > 0;
    }

    QWidget Window;
    // The window owns both shapes as their parent and deletes them with itself.
    TShapeEx* First = nullptr;
    TShapeEx* Second = nullptr;
};

TEST_F(ShapeExOnScreen, SettersRequestRepaintsAsDocumented)
{
    TShapeExColorSchema schema;
    struct TRow {
        const char* Change;
        std::function<void(TShapeEx&)> Apply;
        bool Repaints;
    };
    // The rows run in order on one shape, and later ones build on earlier ones: "Caption, same"
    // finds the text set just before. The row that switches Enabled comes last, since it leaves
    // the shape disabled. Setting an unchanged RoundCorner or schema repaints, while an unchanged
    // Caption, Down or Brush does not.
    const TRow rows[] = {
        {"RoundCorner, same value", [](TShapeEx& s) { s.SetRoundCorner(s.RoundCorner()); }, true},
        {"ColorSchema, same none", [](TShapeEx& s) { s.SetColorSchema(nullptr); }, true},
        {"Caption, new", [](TShapeEx& s) { s.SetCaption(QStringLiteral("x")); }, true},
        {"Caption, same", [](TShapeEx& s) { s.SetCaption(s.Caption()); }, false},
        {"Group", [](TShapeEx& s) { s.SetGroup(5); }, false},
        {"AllowDown", [](TShapeEx& s) { s.SetAllowDown(true); }, false},
        {"AllowUp", [](TShapeEx& s) { s.SetAllowUp(true); }, false},
        {"Down, same value", [](TShapeEx& s) { s.SetDown(s.Down()); }, false},
        {"Down, new value", [](TShapeEx& s) { s.SetDown(!s.Down()); }, true},
        {"Pen colour", [](TShapeEx& s) { s.SetPenColor(kRed); }, true},
        {"Brush colour", [](TShapeEx& s) { s.SetBrushColor(kBlue); }, true},
        {"Brush, same", [](TShapeEx& s) { s.SetBrush(s.Brush()); }, false},
        {"Enabled", [](TShapeEx& s) { s.setEnabled(!s.isEnabled()); }, true},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(Repaints(*First, [&] { row.Apply(*First); }), row.Repaints) << row.Change;
    }
}

// Applying a schema's colours while painting asks for no further paint, yet
// pen, brush and font changes made afterwards still repaint the shape, with or
// without the schema and enabled or not; otherwise it would keep showing a
// stale pen width or brush until something else repainted it.
TEST_F(ShapeExOnScreen, SchemaPaintAsksForNoFurtherPaintButLaterChangesRepaint)
{
    // The two styles have opposite colours, so the enabled and the disabled rows both see their
    // colours change at the first schema paint.
    TShapeExColorSchema schema;
    schema.SetDefaultColorStyle(TShapeExColorStyle(kBlue, kRed, kRed));
    schema.SetDisabledColorStyle(TShapeExColorStyle(kRed, kBlue, kBlue));
    struct TRow {
        const char* State;
        bool Enabled;
        bool DropSchema; // after the schema's paint, before the change
        std::function<void(TShapeEx&)> Change;
    };
    const TRow rows[] = {
        {"enabled, pen width", true, false, [](TShapeEx& s) { s.SetPenWidth(3); }},
        {"enabled, brush style", true, false,
         [](TShapeEx& s) {
             s.SetBrush({s.Brush().Color, Qt::NoBrush});
         }},
        {"enabled, font", true, false, [](TShapeEx& s) { s.SetFont(QFont(QStringLiteral("DejaVu Serif"), 20)); }},
        {"disabled, pen width", false, false, [](TShapeEx& s) { s.SetPenWidth(3); }},
        {"schema removed, brush colour", true, true, [](TShapeEx& s) { s.SetBrushColor(0x00FF00); }},
    };
    for (const TRow& row : rows) {
        // Puts pen and brush back to their defaults; after an earlier row had set width 3, setting
        // it once more would change nothing.
        First->SetPen({});
        First->SetBrush({});
        First->setEnabled(row.Enabled);
        DeliverPaints();
        TPaintCounter counter(First);
        First->SetColorSchema(&schema); // the next paint changes the colours
        DeliverPaints();
        // Exactly one paint: none would mean that the schema was not shown, and a second that
        // storing its colours had asked for a repaint.
        EXPECT_EQ(counter.Count, 1) << row.State << ": the schema's colours asked for another paint";
        if (row.DropSchema) {
            First->SetColorSchema(nullptr);
            DeliverPaints();
        }
        EXPECT_TRUE(Repaints(*First, [&] { row.Change(*First); })) << row.State;
        // Takes the schema off, so that the next row's SetColorSchema starts again from a shape
        // without one.
        First->SetColorSchema(nullptr);
        First->setEnabled(true);
        DeliverPaints();
    }
}

// A repaint leaves the style's colours in the shape; the public Paint shows
// them without changing anything.
TEST(ShapeExSchemaPaint, RepaintLeavesTheStyleColoursInTheShape)
{
    TShapeExColorSchema schema;
    schema.SetDownColorStyle(TShapeExColorStyle(kBlue, kRed, 0x00FF00));
    TShapeEx shape;
    shape.resize(20, 10);
    shape.SetColorSchema(&schema);
    shape.SetDown(true);
    // Drawn before any repaint, so the properties checked next show that Paint used the style
    // without storing it.
    const QImage drawn = Render(shape);
    EXPECT_EQ(shape.Brush().Color, clWhite);
    EXPECT_EQ(shape.Pen().Color, clBlack);
    EXPECT_EQ(shape.FontColor(), clWindowText);

    const QImage image = Repaint(shape);
    // Both ways of painting must give the same picture, although only the second changes the
    // shape.
    EXPECT_EQ(image, drawn);
    EXPECT_EQ(shape.Brush().Color, kBlue);
    EXPECT_EQ(shape.Pen().Color, kRed);
    EXPECT_EQ(shape.FontColor(), 0x00FF00u);
    // At 20 x 10, the corner pixel belongs to the outline and (10, 5) to the filling.
    EXPECT_EQ(image.pixel(0, 0), Rgb(kRed));
    EXPECT_EQ(image.pixel(10, 5), Rgb(kBlue));

    // A schema change shows only at the shape's next paint.
    schema.DownColorStyle().BrushColor = 0x123456;
    EXPECT_EQ(shape.Brush().Color, kBlue);
    static_cast<void>(Repaint(shape));
    EXPECT_EQ(shape.Brush().Color, 0x123456u);

    // Disabled, whatever the latch, the disabled style shows.
    schema.SetDisabledColorStyle(TShapeExColorStyle(0x0A0B0C, 0x0D0E0F, 0x010101));
    // The shape is still down here, so the disabled style has to win over the down style set at
    // the start.
    shape.setEnabled(false);
    EXPECT_EQ(Render(shape).pixel(10, 5), Rgb(0x0A0B0C));
}

TEST(ShapeExSchemaPaint, SchemaDestroyedFirstCountsAsNone)
{
    TShapeEx shape;
    shape.resize(20, 10);
    // Held by a pointer so that the schema can be destroyed while the shape lives on; the shape
    // does not own it.
    auto schema = std::make_unique<TShapeExColorSchema>();
    schema->SetDefaultColorStyle(TShapeExColorStyle(0x00FFFF, kRed, kRed));
    shape.SetColorSchema(schema.get());
    EXPECT_EQ(Render(shape).pixel(10, 5), Rgb(0x00FFFF));
    schema.reset();
    // The shape has to notice the destruction by itself, as nobody called SetColorSchema(nullptr).
    EXPECT_EQ(shape.ColorSchema(), nullptr);
    shape.SetBrushColor(kBlue);
    EXPECT_EQ(Render(shape).pixel(10, 5), Rgb(kBlue)) << "paints with its own brush";
}

// ---- Latching and clicks ----

struct TLatchCase {
    // A click on a raised shape puts it down if AllowDown is set, and a click on a lowered one
    // raises it if AllowUp is set. The other permission has no effect: down with AllowDown alone
    // stays down.
    bool DownBefore, AllowUp, AllowDown, DownAfter;
};

class ShapeExLatch : public ShapeExOnScreen, public ::testing::WithParamInterface<TLatchCase> {};

TEST_P(ShapeExLatch, LeftClickInsideLatchesAsAllowed)
{
    const TLatchCase& row = GetParam();
    // Set before either permission: those restrict clicks, not the setter.
    First->SetDown(row.DownBefore);
    First->SetAllowUp(row.AllowUp);
    First->SetAllowDown(row.AllowDown);
    // One entry per click, so a single comparison checks both the number of clicks and the state
    // each handler saw.
    std::vector<bool> downSeenByClick;
    QObject::connect(First, &TShapeEx::OnClick, [&] { downSeenByClick.push_back(First->Down()); });
    QTest::mouseClick(First, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(First->Down(), row.DownAfter);
    EXPECT_EQ(downSeenByClick, std::vector<bool>{row.DownAfter}) << "one click that sees the new Down";
    EXPECT_FALSE(First->Pressed());
}

INSTANTIATE_TEST_SUITE_P(Table, ShapeExLatch,
                         ::testing::Values(TLatchCase{false, false, false, false},
                                           TLatchCase{false, true, false, false}, TLatchCase{false, false, true, true},
                                           TLatchCase{false, true, true, true}, TLatchCase{true, true, false, false},
                                           TLatchCase{true, true, true, false}, TLatchCase{true, false, false, true},
                                           TLatchCase{true, false, true, true}),
                         [](const ::testing::TestParamInfo<TLatchCase>& param) {
                             // Builds names such as "Up_AllowDown", distinct for every combination
                             // of the inputs.
                             const TLatchCase& row = param.param;
                             return std::string(row.DownBefore ? "Down" : "Up") + (row.AllowUp ? "_AllowUp" : "")
                                    + (row.AllowDown ? "_AllowDown" : "");
                         });

TEST_F(ShapeExOnScreen, GroupReleasesOnlyDownSiblingsOfTheSameGroup)
{
    QWidget otherParent(&Window);
    // The second parent covers the lower half of the window, clear of First, which is clicked
    // later.
    otherParent.setGeometry(0, 100, 300, 100);
    auto* sameGroup = Second;
    auto* groupZero = new TShapeEx(&Window);
    auto* otherGroup = new TShapeEx(&Window);
    // Shares the group number but not the parent, so it must stay down.
    auto* cousin = new TShapeEx(&otherParent);
    otherParent.show();
    First->SetGroup(3);
    First->SetAllowDown(true);
    sameGroup->SetGroup(3);
    otherGroup->SetGroup(4);
    cousin->SetGroup(3);
    for (TShapeEx* shape : {sameGroup, groupZero, otherGroup, cousin}) {
        shape->SetDown(true);
    }
    DeliverPaints();

    // Attached after the pending paints were delivered; shapes that are not released must not even
    // be repainted.
    TPaintCounter cousinPaints(cousin);
    TPaintCounter groupZeroPaints(groupZero);
    QTest::mouseClick(First, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(First->Down());
    EXPECT_FALSE(sameGroup->Down());
    EXPECT_TRUE(groupZero->Down());
    EXPECT_TRUE(otherGroup->Down());
    EXPECT_TRUE(cousin->Down());
    DeliverPaints();
    EXPECT_EQ(cousinPaints.Count, 0);
    EXPECT_EQ(groupZeroPaints.Count, 0);

    // Setting Down to its current value releases nobody: put a second member
    // down behind the group's back, then set the first down again.
    sameGroup->SetGroup(0);
    sameGroup->SetDown(true);
    sameGroup->SetGroup(3);
    // First is already down, so this call changes nothing and the other member stays down,
    // although the group now has two.
    First->SetDown(true);
    EXPECT_TRUE(sameGroup->Down());
}

TEST_F(ShapeExOnScreen, PressReleasedOutsideNeitherLatchesNorClicks)
{
    First->SetAllowDown(true);
    int clicks = 0;
    QObject::connect(First, &TShapeEx::OnClick, [&] { ++clicks; });
    // The press alone makes the shape pressed; whether it latches and clicks is settled at the
    // release.
    QTest::mousePress(First, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(First->Pressed());
    // Just past the right edge: the right and bottom edges are outside.
    QTest::mouseRelease(First, Qt::LeftButton, {}, QPoint(First->width(), 5));
    EXPECT_FALSE(First->Down());
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(First->Pressed());
}

TEST_F(ShapeExOnScreen, ClickHandlerMayDestroyTheShape)
{
    // Becomes null when the shape is destroyed, whereas First is left dangling and must not be
    // used after the click.
    QPointer<TShapeEx> shape = First;
    // The shape dies inside its own mouse handling, so after emitting the signal that code may not
    // touch the object again.
    QObject::connect(First, &TShapeEx::OnClick, [&] { delete First; });
    QTest::mouseClick(First, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(shape.isNull());
}

// An error escaping a handler must not cross Qt's event loop, which would end
// the program: it shows in the error box, and the shape goes on working.
TEST_F(ShapeExOnScreen, HandlerErrorsShowInTheErrorBox)
{
    Window.setWindowTitle(QStringLiteral("Shapes"));
    struct TRow {
        const char* Name;
        std::function<void()> Throw;
        QString Text;
    };
    // A standard exception shows its own text; anything else, such as a thrown int, has no text
    // and gets the general sentence.
    const TRow rows[] = {
        {"standard error", [] { throw std::runtime_error("Link target unavailable."); },
         QStringLiteral("Link target unavailable.")},
        {"anything else", [] { throw 42; }, QStringLiteral("An unexpected error occurred.")},
    };
    for (const TRow& row : rows) {
        // Lets the same handler fail on the first click and succeed on the second, which proves
        // that the shape still works.
        bool failing = true;
        int clicks = 0;
        // Kept so that it can be disconnected at the end of the row: the handler holds references
        // to variables of this loop pass.
        const QMetaObject::Connection connection = QObject::connect(First, &TShapeEx::OnClick, [&] {
            ++clicks;
            if (failing) {
                row.Throw();
            }
        });
        // The click goes to the native window at (20, 20), which is (10, 10) within First, so it
        // passes through Qt's normal delivery.
        const std::optional<TErrorBox> box =
            ErrorBoxAfter([&] { QTest::mouseClick(Window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20)); });
        ASSERT_TRUE(box.has_value()) << row.Name;
        EXPECT_EQ(box->Text, row.Text) << row.Name;
        EXPECT_EQ(box->Title, QStringLiteral("Shapes")) << row.Name;
        // The exception cut the release handling short, yet the pressed state must have been
        // cleared.
        EXPECT_FALSE(First->Pressed()) << row.Name << ": left looking pressed";

        failing = false;
        QTest::mouseClick(Window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(clicks, 2) << row.Name;
        QObject::disconnect(connection);
    }
}

TEST_F(ShapeExOnScreen, DoubleClickIsOneClick)
{
    int clicks = 0;
    QObject::connect(First, &TShapeEx::OnClick, [&] { ++clicks; });
    const QPointF at(5, 5);
    const QPointF global = First->mapToGlobal(at);
    // Qt reports a double click as press, release, double click, release. The last release follows
    // no plain press of its own and must not count as a second click.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent secondRelease(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    for (QMouseEvent* event : {&press, &release, &doubleClick, &secondRelease}) {
        QApplication::sendEvent(First, event);
    }
    EXPECT_EQ(clicks, 1);
}

TEST_F(ShapeExOnScreen, PointerStatesFollowTheMouse)
{
    TShapeExColorSchema schema;
    schema.SetMouseOverEnabled(true);
    schema.SetPressedEnabled(true);
    schema.SetMouseOverUpColorStyle(TShapeExColorStyle(kBlue, kBlue, kBlue));
    schema.SetPressedUpColorStyle(TShapeExColorStyle(kRed, kRed, kRed));
    First->SetColorSchema(&schema);

    // Starts well away from the shape, so that the next move really enters it.
    QTest::mouseMove(&Window, QPoint(200, 150));
    QTest::mouseMove(&Window, First->geometry().center());
    EXPECT_TRUE(First->MouseOver());
    // The state changes with the event, but the style's colour reaches the brush only at the next
    // paint.
    DeliverPaints();
    EXPECT_EQ(First->Brush().Color, kBlue);

    // The left button is not needed for the pressed look, though the latch tests use it for
    // clicks.
    QTest::mousePress(First, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(First->Pressed()) << "any button presses";
    DeliverPaints();
    EXPECT_EQ(First->Brush().Color, kRed) << "pressed outranks mouse over";
    QTest::mouseRelease(First, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(First->Pressed());

    QTest::mouseMove(&Window, QPoint(200, 150));
    EXPECT_FALSE(First->MouseOver());
}

// Records the moves and presses that reach a window's own surface.
class TSurface : public QWidget {
public:
    int Moves = 0;
    int Presses = 0;

protected:
    void mouseMoveEvent(QMouseEvent* /*event*/) override { ++Moves; }
    void mousePressEvent(QMouseEvent* /*event*/) override { ++Presses; }
};

TEST(ShapeExMouse, DisabledShapesLetTheMouseThrough)
{
    TSurface window;
    window.resize(200, 100);
    window.setMouseTracking(true);
    auto* beneath = new TShapeEx(&window);
    beneath->setGeometry(10, 10, 80, 80);
    // Created after beneath and so lies above it; when enabled, it receives the mouse at both test
    // points.
    auto* cover = new TShapeEx(&window); // covers beneath and bare window
    cover->setGeometry(0, 0, 200, 100);
    cover->setEnabled(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    int clicks = 0;
    int beneathMoves = 0;
    QObject::connect(beneath, &TShapeEx::OnClick, [&] { ++clicks; });
    QObject::connect(beneath, &TShapeEx::OnMouseMove, [&] { ++beneathMoves; });
    // (150, 50) lies beside the lower shape, so only the window is left to receive it; (50, 50)
    // lies over that shape.
    QTest::mouseMove(&window, QPoint(150, 50));
    EXPECT_GT(window.Moves, 0) << "a move over the disabled shape reaches the window";
    QTest::mouseMove(&window, QPoint(50, 50));
    EXPECT_GT(beneathMoves, 0) << "a move without a button reaches the enabled shape beneath";
    // Clicks go through the window system, so that they find their receiver as a user's would.
    QWindow* surface = window.windowHandle();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(150, 50));
    // One press in total, so the earlier click at (50, 50) stopped at the shape and did not go on
    // to the window.
    EXPECT_EQ(window.Presses, 1);

    // Enabled again, it takes the mouse itself.
    cover->setEnabled(true);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 1);
    // The cover keeps the press to itself: neither the shape beneath nor the window counts
    // another.
    EXPECT_EQ(window.Presses, 1);
}

// A disabled shape without a schema keeps its colours: system colours come
// from the palette's Active group, not the greyed Disabled one.
// A shape disabled by itself lets the mouse through even where Qt tells it
// nothing: disabled while its parent was, or moved to another parent. The
// About window's pictures follow the same rule.
TEST(ShapeExMouse, OwnDisabledStateLetsTheMouseThrough)
{
    using TMake = std::function<QWidget*(QWidget * owner)>;
    // Covers are made through a function returning QWidget, so every scenario runs unchanged for
    // both classes.
    struct TKind {
        const char* Name;
        TMake Make;
    };
    const TKind kinds[] = {
        {"shape", [](QWidget* owner) { return new TShapeEx(owner); }},
        {"picture", [](QWidget* owner) { return new TPicture(owner); }},
    };
    struct TScenario {
        const char* Name;
        // Makes the cover inside inner (itself inside outer) and disables it.
        std::function<QWidget*(QWidget& outer, QWidget& inner, const TMake& make)> Disable;
    };
    const TScenario scenarios[] = {
        {"while enabled",
         [](QWidget&, QWidget& inner, const TMake& make) {
             QWidget* cover = make(&inner);
             cover->setEnabled(false);
             return cover;
         }},
        {"in a disabled parent",
         [](QWidget&, QWidget& inner, const TMake& make) {
             // The cover is created already disabled through its parent, so disabling it changes
             // no effective state. Its own setting shows only when the parent is enabled again and
             // the cover stays disabled.
             inner.setEnabled(false);
             QWidget* cover = make(&inner);
             cover->setEnabled(false);
             inner.setEnabled(true);
             return cover;
         }},
        {"under a disabled ancestor",
         [](QWidget& outer, QWidget& inner, const TMake& make) {
             // Here the disabling comes from two levels up and reaches the cover through inner.
             outer.setEnabled(false);
             QWidget* cover = make(&inner);
             cover->setEnabled(false);
             outer.setEnabled(true);
             return cover;
         }},
        {"elsewhere, then moved in",
         [](QWidget&, QWidget& inner, const TMake& make) {
             QWidget elsewhere;
             elsewhere.setEnabled(false);
             QWidget* cover = make(&elsewhere);
             cover->setEnabled(false);
             // Must happen before elsewhere goes out of scope, which would delete the cover along
             // with it. Changing the parent also hides a widget, hence the show that follows.
             cover->setParent(&inner);
             cover->show();
             return cover;
         }},
    };
    for (const TKind& kind : kinds) {
        for (const TScenario& scenario : scenarios) {
            const std::string name = std::string(kind.Name) + " disabled " + scenario.Name;
            // The nested widgets are destroyed in reverse order, inner first, so each detaches
            // from its parent before that parent goes.
            TSurface window;
            window.resize(200, 100);
            QWidget outer(&window);
            outer.setGeometry(window.rect());
            QWidget inner(&outer);
            inner.setGeometry(outer.rect());
            // Made before the cover in the same parent, so that the cover lies on top of it.
            auto* beneath = new TShapeEx(&inner);
            beneath->setGeometry(10, 10, 80, 80);
            QWidget* cover = scenario.Disable(outer, inner, kind.Make);
            cover->setGeometry(inner.rect());
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
            // Checks the starting point: with the cover enabled or the lower shape disabled, the
            // click count would say nothing about letting the mouse through.
            ASSERT_FALSE(cover->isEnabled()) << name;
            ASSERT_TRUE(beneath->isEnabled()) << name;

            int clicks = 0;
            QObject::connect(beneath, &TShapeEx::OnClick, [&] { ++clicks; });
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
            EXPECT_EQ(clicks, 1) << name;

            // Enabled again, it takes the mouse itself.
            cover->setEnabled(true);
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
            EXPECT_EQ(clicks, 1) << name;
        }
    }
}

TEST(ShapeExColor, DisabledShapeKeepsItsSystemColours)
{
    // Each role gets different colours in its Active and Disabled groups, so a pixel shows which
    // group was read.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(1, 2, 3));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(190, 190, 190));
    palette.setColor(QPalette::Active, QPalette::Button, QColor(4, 5, 6));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(200, 200, 200));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(7, 8, 9));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(210, 210, 210));
    QWidget window;
    window.setPalette(palette);
    auto* shape = new TShapeEx(&window);
    shape->resize(60, 30);
    shape->SetPenColor(clWindowText);
    shape->SetBrushColor(clBtnFace);
    shape->SetFontColor(clWindow);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias); // text pixels in the font colour itself
    shape->SetFont(font);
    shape->SetCaption(QStringLiteral("WWW"));
    for (const bool disableWindow : {false, true}) {
        // Undoes the previous pass first, so that just one of the two, shape or window, is
        // disabled by its own setting.
        shape->setEnabled(true);
        window.setEnabled(true);
        (disableWindow ? static_cast<QWidget*>(&window) : shape)->setEnabled(false);
        ASSERT_FALSE(shape->isEnabled());
        const QImage image = Render(*shape);
        const char* how = disableWindow ? "window disabled" : "shape disabled";
        // With the default pen, (0, 0) is outline and (1, 1) already filling.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(1, 2, 3)) << how;
        EXPECT_EQ(image.pixelColor(1, 1), QColor(4, 5, 6)) << how;
        bool textSeen = false;
        // Where the glyphs fall depends on the font, so any one pixel of the exact text colour
        // will do.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                textSeen = textSeen || image.pixelColor(x, y) == QColor(7, 8, 9);
            }
        }
        EXPECT_TRUE(textSeen) << how;
    }
}

TEST(ShapeExColor, SystemAndDirectColours)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
    palette.setColor(QPalette::Button, QColor(4, 5, 6));
    // Read from the low byte up, 0xD8 is red 216, 0xEC green 236 and 0xE0 blue 224.
    EXPECT_EQ(ColorToQColor(0xE0ECD8, palette), QColor(216, 236, 224));
    EXPECT_EQ(ColorToQColor(RGBToColor(0, 135, 90), palette), QColor(0, 135, 90));
    EXPECT_EQ(ColorToQColor(clWindowText, palette), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clBtnFace, palette), QColor(4, 5, 6));
}

} // namespace
} // namespace tessaro
