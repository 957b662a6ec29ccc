#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <stdexcept>
#include <string>

class QPainter;
class QPalette;
class QRegion;

namespace tessaro {

// A 32-bit colour value: 0x00BBGGRR (red in the lowest
// byte) for a direct colour, or 0x80 in the top byte and an index below for a
// system colour, which follows the widget's palette.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnText = 0x80000012;

[[nodiscard]] constexpr TColor RGBToColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept
{
    return TColor{red} | (TColor{green} << 8) | (TColor{blue} << 16);
}

// System colours come from the Active group of palette, also for a disabled
// widget: a shape's disabled look is its schema's to give, not the palette's.
// An unknown system colour index gives black.
[[nodiscard]] QColor ColorToQColor(TColor color, const QPalette& palette);

// Raised when a colour style is assigned from something that is not one.
class EShapeExAssignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of the assignable objects: the default assignment refuses every source.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    [[nodiscard]] virtual std::string ClassName() const { return "TPersistent"; }
    // Throws EShapeExAssignError; derived classes accept the sources they know.
    virtual void Assign(const TPersistent& source);

protected:
    TPersistent() = default;
    TPersistent(const TPersistent&) = default;
    TPersistent& operator=(const TPersistent&) = default;
};

// Fill, outline and caption colour of one shape state.
class TShapeExColorStyle : public TPersistent {
public:
    TShapeExColorStyle() = default;
    TShapeExColorStyle(TColor brushColor, TColor borderColor, TColor fontColor)
        : BrushColor(brushColor)
        , BorderColor(borderColor)
        , FontColor(fontColor)
    {
    }

    [[nodiscard]] std::string ClassName() const override { return "TShapeExColorStyle"; }
    // Copies the three colours from a colour style (or a class derived from
    // one); any other source throws EShapeExAssignError and changes nothing.
    void Assign(const TPersistent& source) override;

    TColor BrushColor = clWhite;
    TColor BorderColor = clBlack;
    TColor FontColor = clBlack;
};

// One colour style per shape state, shared by any number of shapes. It keeps
// no list of them: a change shows on a shape at its next repaint.
class TShapeExColorSchema : public QObject {
    Q_OBJECT
public:
    explicit TShapeExColorSchema(QObject* owner = nullptr);

    // The schema's own style objects; they may be changed in place. The
    // setters copy the colours of style (Assign) and request no repaint.
    [[nodiscard]] TShapeExColorStyle& DefaultColorStyle() { return DefaultColorStyle_; }
    [[nodiscard]] TShapeExColorStyle& MouseOverDownColorStyle() { return MouseOverDownColorStyle_; }
    [[nodiscard]] TShapeExColorStyle& MouseOverUpColorStyle() { return MouseOverUpColorStyle_; }
    [[nodiscard]] TShapeExColorStyle& DownColorStyle() { return DownColorStyle_; }
    [[nodiscard]] TShapeExColorStyle& PressedDownColorStyle() { return PressedDownColorStyle_; }
    [[nodiscard]] TShapeExColorStyle& PressedUpColorStyle() { return PressedUpColorStyle_; }
    [[nodiscard]] TShapeExColorStyle& DisabledColorStyle() { return DisabledColorStyle_; }
    void SetDefaultColorStyle(const TPersistent& style) { DefaultColorStyle_.Assign(style); }
    void SetMouseOverDownColorStyle(const TPersistent& style) { MouseOverDownColorStyle_.Assign(style); }
    void SetMouseOverUpColorStyle(const TPersistent& style) { MouseOverUpColorStyle_.Assign(style); }
    void SetDownColorStyle(const TPersistent& style) { DownColorStyle_.Assign(style); }
    void SetPressedDownColorStyle(const TPersistent& style) { PressedDownColorStyle_.Assign(style); }
    void SetPressedUpColorStyle(const TPersistent& style) { PressedUpColorStyle_.Assign(style); }
    void SetDisabledColorStyle(const TPersistent& style) { DisabledColorStyle_.Assign(style); }

    [[nodiscard]] bool MouseOverEnabled() const { return MouseOverEnabled_; }
    void SetMouseOverEnabled(bool enabled) { MouseOverEnabled_ = enabled; }
    [[nodiscard]] bool PressedEnabled() const { return PressedEnabled_; }
    void SetPressedEnabled(bool enabled) { PressedEnabled_ = enabled; }

    // While a form designer edits the schema only the up and down styles apply.
    [[nodiscard]] bool Designing() const { return Designing_; }
    void SetDesigning(bool designing) { Designing_ = designing; }

    [[nodiscard]] int Tag() const { return Tag_; }
    void SetTag(int tag) { Tag_ = tag; }

    // The style for a state; disabled wins, then pressed, then mouse over.
    // Never null.
    [[nodiscard]] TShapeExColorStyle* GetColorStyle(bool enabled, bool down, bool pressed, bool mouseOver);

private:
    TShapeExColorStyle DefaultColorStyle_;
    bool MouseOverEnabled_ = false;
    TShapeExColorStyle MouseOverDownColorStyle_;
    TShapeExColorStyle MouseOverUpColorStyle_;
    TShapeExColorStyle DownColorStyle_;
    bool PressedEnabled_ = false;
    TShapeExColorStyle PressedDownColorStyle_;
    TShapeExColorStyle PressedUpColorStyle_;
    TShapeExColorStyle DisabledColorStyle_;
    bool Designing_ = false;
    int Tag_ = 0;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

struct TShapeExPen {
    TColor Color = clBlack;
    int Width = 1; // 0 draws one pixel wide, like 1
    Qt::PenStyle Style = Qt::SolidLine;
    friend bool operator==(const TShapeExPen&, const TShapeExPen&) = default;
};

struct TShapeExBrush {
    TColor Color = clWhite;
    Qt::BrushStyle Style = Qt::SolidPattern;
    friend bool operator==(const TShapeExBrush&, const TShapeExBrush&) = default;
};

// Bounds of the figure, right and bottom exclusive: (X, Y) to (X + W, Y + H).
struct TShapeExBounds {
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    friend bool operator==(const TShapeExBounds&, const TShapeExBounds&) = default;
};

struct TShapeExTextOrigin {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TShapeExTextOrigin&, const TShapeExTextOrigin&) = default;
};

// Keeps a widget transparent for the mouse exactly while it is disabled by
// itself, so that moves and clicks reach the enabled control beneath, or the
// window. A disabled QWidget would swallow them instead. Qt tells a widget
// nothing when its own state changes under a disabled parent, nor when it is
// moved to another parent, so the parent is watched as well. Owned by the
// widget.
class TMousePassThrough : public QObject {
public:
    explicit TMousePassThrough(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchParent();
    void Update();

    QWidget* Widget_;
    QPointer<QWidget> Parent_;
};

// The figure's bounds inside a width x height control for a pen width;
// the square kinds get the centred square.
[[nodiscard]] TShapeExBounds ShapeExFigureBounds(TShapeType shape, int width, int height, int penWidth);
// Top left of a caption of textWidth x textHeight centred on the bounds,
// rounded to the nearest integer with ties to even, one pixel up.
[[nodiscard]] TShapeExTextOrigin ShapeExCaptionOrigin(const TShapeExBounds& bounds, int textWidth, int textHeight);

// A figure with an optional centred caption that can also latch like a
// button, alone or in an exclusive group among its sibling shapes, and take
// its colours from a shared schema by state. Disabled shapes let the mouse
// through to what lies beneath.
class TShapeEx : public QWidget {
    Q_OBJECT
public:
    explicit TShapeEx(QWidget* owner = nullptr);

    [[nodiscard]] TShapeType Shape() const { return Shape_; }
    void SetShape(TShapeType shape);

    [[nodiscard]] const TShapeExPen& Pen() const { return Pen_; }
    void SetPen(const TShapeExPen& pen);
    void SetPenColor(TColor color);
    void SetPenWidth(int width);
    [[nodiscard]] const TShapeExBrush& Brush() const { return Brush_; }
    void SetBrush(const TShapeExBrush& brush);
    void SetBrushColor(TColor color);

    // The caption font, the widget's own font(); it follows the parent's font
    // until the shape gets a font of its own or first paints a caption. A
    // font given here is completed from the current one: what it leaves
    // unset no longer follows the parent either.
    [[nodiscard]] QFont Font() const { return QWidget::font(); }
    void SetFont(const QFont& font);
    [[nodiscard]] TColor FontColor() const { return FontColor_; }
    void SetFontColor(TColor color);
    [[nodiscard]] bool ParentFont() const { return ParentFont_; }

    [[nodiscard]] const QString& Caption() const { return Caption_; }
    void SetCaption(const QString& caption);

    [[nodiscard]] int RoundCorner() const { return RoundCorner_; }
    void SetRoundCorner(int roundCorner);

    [[nodiscard]] TShapeExColorSchema* ColorSchema() const { return ColorSchema_; }
    // Not owned. A schema destroyed before the shape counts as none from then
    // on, rather than leaving a dangling reference.
    void SetColorSchema(TShapeExColorSchema* schema);

    [[nodiscard]] bool Down() const { return Down_; }
    // Latching down releases the other down shapes of the same group under the
    // same parent; setting the current value does nothing.
    void SetDown(bool down);
    [[nodiscard]] bool AllowUp() const { return AllowUp_; }
    void SetAllowUp(bool allowUp) { AllowUp_ = allowUp; }
    [[nodiscard]] bool AllowDown() const { return AllowDown_; }
    void SetAllowDown(bool allowDown) { AllowDown_ = allowDown; }
    [[nodiscard]] int Group() const { return Group_; }
    void SetGroup(int group) { Group_ = group; }

    [[nodiscard]] bool MouseOver() const { return MouseOver_; }
    [[nodiscard]] bool Pressed() const { return Pressed_; }

    [[nodiscard]] int Tag() const { return Tag_; }
    void SetTag(int tag) { Tag_ = tag; }

    // Draws the shape as it would appear now, with its current state and the
    // colours its schema gives that state, onto any painter. It changes
    // nothing in the shape: the paint event alone applies the schema's colours
    // and takes the font over, as a repaint of the control does.
    void Paint(QPainter& canvas) const;

signals:
    // The left button went down on the shape and came up inside it.
    void OnClick();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
    void OnMouseMove(Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void MouseDown(QMouseEvent* event);
    void MouseUp(QMouseEvent* event);
    // What a paint leaves in the shape: the schema's colours, the font.
    void ApplyPaintState();
    void ApplyColorStyle(const TShapeExColorStyle* style);
    void KeepOwnFont(const QFont& font);
    [[nodiscard]] const TShapeExColorStyle* CurrentColorStyle() const;
    void DrawFigure(QPainter& canvas, const TShapeExBounds& bounds, const QColor& ink, const QColor& fill) const;
    void StrokePattern(QPainter& canvas, const TShapeExBounds& bounds, const QRegion& ring, const QColor& ink) const;
    void StyleChanged();

    TShapeType Shape_ = stRectangle;
    TShapeExPen Pen_;
    TShapeExBrush Brush_;
    TColor FontColor_ = clWindowText;
    bool ParentFont_ = true;
    QString Caption_;
    int RoundCorner_ = 0;
    QPointer<TShapeExColorSchema> ColorSchema_;
    bool Down_ = false;
    bool AllowUp_ = false;
    bool AllowDown_ = false;
    int Group_ = 0;
    bool MouseOver_ = false;
    bool Pressed_ = false;
    bool ClickArmed_ = false;
    int Tag_ = 0;
    // Set while a paint applies the schema's colours or takes the font over:
    // those changes must not ask for yet another paint. Changes at any other
    // time do.
    bool ApplyingPaintState_ = false;
};

} // namespace tessaro
