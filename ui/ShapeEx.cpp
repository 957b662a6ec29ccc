#include "ShapeEx.h"

#include "uGuarded.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessaro {

QColor ColorToQColor(TColor color, const QPalette& palette)
{
    if ((color & 0xFF000000u) == 0x80000000u) {
        switch (color & 0xFFu) {
        case 5: // window
            return palette.color(QPalette::Active, QPalette::Base);
        case 8: // window text
            return palette.color(QPalette::Active, QPalette::WindowText);
        case 13: // highlight
            return palette.color(QPalette::Active, QPalette::Highlight);
        case 14: // highlight text
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case 15: // button face
            return palette.color(QPalette::Active, QPalette::Button);
        case 17: // grey text
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case 18: // button text
            return palette.color(QPalette::Active, QPalette::ButtonText);
        default:
            return QColor(Qt::black);
        }
    }
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu));
}

void TPersistent::Assign(const TPersistent& source)
{
    throw EShapeExAssignError("Cannot assign a " + source.ClassName() + " to a " + ClassName() + ".");
}

void TShapeExColorStyle::Assign(const TPersistent& source)
{
    if (const auto* style = dynamic_cast<const TShapeExColorStyle*>(&source)) {
        BrushColor = style->BrushColor;
        BorderColor = style->BorderColor;
        FontColor = style->FontColor;
        return;
    }
    TPersistent::Assign(source);
}

TShapeExColorSchema::TShapeExColorSchema(QObject* owner)
    : QObject(owner)
{
}

TShapeExColorStyle* TShapeExColorSchema::GetColorStyle(bool enabled, bool down, bool pressed, bool mouseOver)
{
    if (!enabled) {
        return &DisabledColorStyle_;
    }
    if (Designing_) {
        return down ? &DownColorStyle_ : &DefaultColorStyle_;
    }
    if (down) {
        if (pressed && PressedEnabled_) {
            return &PressedDownColorStyle_;
        }
        if (mouseOver && MouseOverEnabled_) {
            return &MouseOverDownColorStyle_;
        }
        return &DownColorStyle_;
    }
    if (pressed && PressedEnabled_) {
        return &PressedUpColorStyle_;
    }
    if (mouseOver && MouseOverEnabled_) {
        return &MouseOverUpColorStyle_;
    }
    return &DefaultColorStyle_;
}

namespace {

// twice / 2 rounded to the nearest integer, ties to even; exact in integers,
// so no floating-point rounding mode can change it.
[[nodiscard]] int HalfRoundedToEven(long long twice)
{
    long long quotient = twice / 2;
    const long long remainder = twice % 2;
    if (remainder == 0) {
        return static_cast<int>(quotient);
    }
    if (twice < 0) {
        --quotient; // now the floor of twice / 2
    }
    return static_cast<int>(quotient % 2 == 0 ? quotient : quotient + 1);
}

[[nodiscard]] bool IsSquareKind(TShapeType shape)
{
    return shape == stSquare || shape == stRoundSquare || shape == stCircle;
}

[[nodiscard]] QPoint FloorPoint(QPointF point)
{
    return {static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y()))};
}

// One row of a figure: the pixels Left to Right - 1.
struct TSpan {
    int Left = 0;
    int Right = 0;
};

// A rectangle whose corners are rounded by an ellipse of cornerWidth x
// cornerHeight (an ellipse when these equal the size). Pixels count as inside
// when their centres are, so every figure is its own mirror image.
struct TRoundedArea {
    QRect Area;
    double CornerWidth = 0;
    double CornerHeight = 0;

    [[nodiscard]] TSpan Row(int y) const
    {
        if (Area.isEmpty() || y < Area.top() || y > Area.bottom()) {
            return {};
        }
        const double radiusX = std::clamp(CornerWidth, 0.0, double(Area.width())) / 2;
        const double radiusY = std::clamp(CornerHeight, 0.0, double(Area.height())) / 2;
        const double centre = y + 0.5;
        double inset = 0;
        if (radiusX > 0 && radiusY > 0) {
            const double top = Area.top() + radiusY;
            const double bottom = Area.top() + Area.height() - radiusY;
            const double beyond = centre < top ? top - centre : centre > bottom ? centre - bottom : 0.0;
            if (beyond > 0) {
                const double ratio = std::min(beyond / radiusY, 1.0);
                inset = radiusX - radiusX * std::sqrt(1 - ratio * ratio);
            }
        }
        const double left = Area.left() + inset;
        const double right = Area.left() + Area.width() - inset;
        return {static_cast<int>(std::ceil(left - 0.5)), static_cast<int>(std::floor(right - 0.5)) + 1};
    }
};

void FillSpan(QPainter& canvas, int y, int left, int right, const QBrush& brush)
{
    if (left < right) {
        canvas.fillRect(QRect(left, y, right - left, 1), brush);
    }
}

// Whether value differs from what field held; field holds value afterwards.
template <typename T>
[[nodiscard]] bool Take(T& field, const T& value)
{
    if (value == field) {
        return false;
    }
    field = value;
    return true;
}

// style, a pen or a brush, in color.
template <typename TStyle>
[[nodiscard]] TStyle WithColor(TStyle style, TColor color)
{
    style.Color = color;
    return style;
}

} // namespace

TShapeExBounds ShapeExFigureBounds(TShapeType shape, int width, int height, int penWidth)
{
    TShapeExBounds bounds;
    bounds.X = penWidth / 2;
    bounds.Y = bounds.X;
    bounds.W = width - penWidth + 1;
    bounds.H = height - penWidth + 1;
    // A zero-width pen still draws one pixel wide.
    if (penWidth == 0) {
        --bounds.W;
        --bounds.H;
    }
    if (IsSquareKind(shape)) {
        const int side = std::min(bounds.W, bounds.H);
        bounds.X += (bounds.W - side) / 2;
        bounds.Y += (bounds.H - side) / 2;
        bounds.W = side;
        bounds.H = side;
    }
    return bounds;
}

TShapeExTextOrigin ShapeExCaptionOrigin(const TShapeExBounds& bounds, int textWidth, int textHeight)
{
    const long long twiceX = 2LL * bounds.X + bounds.W - textWidth;
    const long long twiceY = 2LL * bounds.Y + bounds.H - textHeight;
    return {HalfRoundedToEven(twiceX), HalfRoundedToEven(twiceY) - 1};
}

TMousePassThrough::TMousePassThrough(QWidget* widget)
    : QObject(widget)
    , Widget_(widget)
{
    Widget_->installEventFilter(this);
    WatchParent();
    Update();
}

bool TMousePassThrough::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Widget_ && event->type() == QEvent::ParentChange) {
        WatchParent();
        Update();
    } else if (event->type() == QEvent::EnabledChange) {
        // Our own, or the parent's: its children's own states count again.
        Update();
    }
    return QObject::eventFilter(watched, event);
}

void TMousePassThrough::WatchParent()
{
    if (Parent_ == Widget_->parentWidget()) {
        return;
    }
    if (!Parent_.isNull()) {
        Parent_->removeEventFilter(this);
    }
    Parent_ = Widget_->parentWidget();
    if (!Parent_.isNull()) {
        Parent_->installEventFilter(this);
    }
}

void TMousePassThrough::Update()
{
    // The widget's own state, whatever its ancestors' are.
    Widget_->setAttribute(Qt::WA_TransparentForMouseEvents, Widget_->testAttribute(Qt::WA_ForceDisabled));
}

TShapeEx::TShapeEx(QWidget* owner)
    : QWidget(owner)
{
    // Moves without a pressed button reach the shape too.
    setMouseTracking(true);
    resize(65, 65);
    new TMousePassThrough(this); // owned by the shape
}

void TShapeEx::SetShape(TShapeType shape)
{
    if (Take(Shape_, shape)) {
        update();
    }
}

void TShapeEx::StyleChanged()
{
    if (!ApplyingPaintState_) {
        update();
    }
}

void TShapeEx::SetPen(const TShapeExPen& pen)
{
    TShapeExPen checked = pen;
    checked.Width = std::max(checked.Width, 0);
    if (Take(Pen_, checked)) {
        StyleChanged();
    }
}

void TShapeEx::SetPenColor(TColor color)
{
    SetPen(WithColor(Pen_, color));
}

void TShapeEx::SetPenWidth(int width)
{
    TShapeExPen pen = Pen_;
    pen.Width = width;
    SetPen(pen);
}

void TShapeEx::SetBrush(const TShapeExBrush& brush)
{
    if (Take(Brush_, brush)) {
        StyleChanged();
    }
}

void TShapeEx::SetBrushColor(TColor color)
{
    SetBrush(WithColor(Brush_, color));
}

void TShapeEx::SetFont(const QFont& font)
{
    // What font leaves unset comes from the font the shape shows now.
    KeepOwnFont(font.resolve(QWidget::font()));
}

// Marks every attribute of font as the shape's own, so that neither a change
// of the parent's font nor a painter's device font fills any of them in.
void TShapeEx::KeepOwnFont(const QFont& font)
{
    QFont own = font;
    own.setResolveMask(QFont::AllPropertiesResolved);
    ParentFont_ = false;
    // A changed font repaints through QWidget's own font change handling.
    QWidget::setFont(own);
}

void TShapeEx::SetFontColor(TColor color)
{
    if (Take(FontColor_, color)) {
        StyleChanged();
    }
}

void TShapeEx::SetCaption(const QString& caption)
{
    if (Take(Caption_, caption)) {
        update();
    }
}

void TShapeEx::SetRoundCorner(int roundCorner)
{
    RoundCorner_ = roundCorner;
    update();
}

void TShapeEx::SetColorSchema(TShapeExColorSchema* schema)
{
    ColorSchema_ = schema;
    update();
}

void TShapeEx::SetDown(bool down)
{
    if (down == Down_) {
        return;
    }
    if (down && Group_ != 0 && parentWidget() != nullptr) {
        const QObjectList siblings = parentWidget()->children();
        for (QObject* sibling : siblings) {
            auto* shape = qobject_cast<TShapeEx*>(sibling);
            if (shape != nullptr && shape->Group_ == Group_) {
                shape->SetDown(false);
            }
        }
    }
    Down_ = down;
    update();
}

const TShapeExColorStyle* TShapeEx::CurrentColorStyle() const
{
    if (ColorSchema_.isNull()) {
        return nullptr;
    }
    return ColorSchema_->GetColorStyle(isEnabled(), Down_, Pressed_, MouseOver_);
}

void TShapeEx::ApplyColorStyle(const TShapeExColorStyle* style)
{
    if (style == nullptr) {
        return;
    }
    if (Brush_.Color != style->BrushColor) {
        SetBrushColor(style->BrushColor);
    }
    if (FontColor_ != style->FontColor) {
        SetFontColor(style->FontColor);
    }
    if (Pen_.Color != style->BorderColor) {
        SetPenColor(style->BorderColor);
    }
}

void TShapeEx::ApplyPaintState()
{
    ApplyingPaintState_ = true;
    ApplyColorStyle(CurrentColorStyle());
    // From the first caption on, the shape keeps its own font.
    if (!Caption_.isEmpty() && ParentFont_) {
        KeepOwnFont(QWidget::font());
    }
    ApplyingPaintState_ = false;
}

// A pen of width P is centred on the outline through the bounds' pixels X to
// X + W - 1, so its ink spans X - P div 2 to X + W - 2 - P div 2 + P; the
// brush fills what lies inside the ink. Without a pen the brush alone fills X
// to X + W - 2, one pixel short at the right and bottom. A patterned pen inks
// the pixels of the solid one that its dashes cover.
void TShapeEx::DrawFigure(QPainter& canvas, const TShapeExBounds& bounds, const QColor& ink, const QColor& fill) const
{
    const bool round = Shape_ == stRoundRect || Shape_ == stRoundSquare;
    const bool elliptic = Shape_ == stEllipse || Shape_ == stCircle;
    const int corner = std::max(RoundCorner_, 0);
    auto area = [&](QRect rect, int cornerGrowth) {
        TRoundedArea figure{rect};
        if (elliptic) {
            figure.CornerWidth = rect.width();
            figure.CornerHeight = rect.height();
        } else if (round && corner > 0) {
            figure.CornerWidth = std::max(corner + cornerGrowth, 0);
            figure.CornerHeight = figure.CornerWidth;
        }
        return figure;
    };
    const QBrush brush(fill, Brush_.Style);

    if (Pen_.Style == Qt::NoPen) {
        const TRoundedArea inside = area(QRect(bounds.X, bounds.Y, bounds.W - 1, bounds.H - 1), -1);
        if (Brush_.Style == Qt::NoBrush) {
            return;
        }
        for (int y = bounds.Y; y < bounds.Y + bounds.H - 1; ++y) {
            const TSpan row = inside.Row(y);
            FillSpan(canvas, y, row.Left, row.Right, brush);
        }
        return;
    }

    const int pen = std::max(Pen_.Width, 1);
    const int start = pen / 2;
    const TRoundedArea outer =
        area(QRect(bounds.X - start, bounds.Y - start, bounds.W - 1 + pen, bounds.H - 1 + pen), pen - 1);
    const TRoundedArea inner =
        area(QRect(bounds.X - start + pen, bounds.Y - start + pen, bounds.W - 1 - pen, bounds.H - 1 - pen), -pen - 1);
    const bool solid = Pen_.Style == Qt::SolidLine;
    const QBrush inkBrush(ink);
    // The solid pen's pixels, row by row and left to right, as a region takes them.
    std::vector<QRect> ring;
    auto inkSpan = [&](int y, int left, int right) {
        if (left >= right) {
            return;
        }
        if (solid) {
            FillSpan(canvas, y, left, right, inkBrush);
        } else {
            ring.emplace_back(left, y, right - left, 1);
        }
    };
    for (int y = outer.Area.top(); y <= outer.Area.bottom(); ++y) {
        const TSpan outside = outer.Row(y);
        const TSpan inside = inner.Row(y);
        if (inside.Left >= inside.Right) {
            inkSpan(y, outside.Left, outside.Right);
            continue;
        }
        inkSpan(y, outside.Left, std::min(outside.Right, inside.Left));
        inkSpan(y, std::max(outside.Left, inside.Right), outside.Right);
        if (Brush_.Style != Qt::NoBrush) {
            FillSpan(canvas, y, inside.Left, inside.Right, brush);
        }
    }
    if (!solid && !ring.empty()) {
        QRegion region;
        region.setRects(ring.data(), static_cast<int>(ring.size()));
        StrokePattern(canvas, bounds, region, ink);
    }
}

// Qt strokes the pattern along the middle of the solid pen's ring with a pen
// wider than the ring, clipped to it: the dashes cross the ring's full width,
// and no pixel outside it is inked.
void TShapeEx::StrokePattern(QPainter& canvas, const TShapeExBounds& bounds, const QRegion& ring,
                             const QColor& ink) const
{
    const int pen = std::max(Pen_.Width, 1);
    const int start = pen / 2;
    const QRectF middle(bounds.X - start + pen / 2.0, bounds.Y - start + pen / 2.0, bounds.W - 1, bounds.H - 1);
    QPainterPath outline;
    switch (Shape_) {
    case stRectangle:
    case stSquare:
        outline.addRect(middle);
        break;
    case stRoundRect:
    case stRoundSquare: {
        const double radius = std::max(RoundCorner_ - 1, 0) / 2.0;
        outline.addRoundedRect(middle, radius, radius);
        break;
    }
    case stEllipse:
    case stCircle:
        outline.addEllipse(middle);
        break;
    }
    // Qt measures a pattern in pen widths; the wider stroke keeps the
    // lengths the pen's own width gives.
    const double strokeWidth = pen + 2;
    QList<qreal> pattern = QPen(Pen_.Style).dashPattern();
    for (qreal& length : pattern) {
        length *= pen / strokeWidth;
    }
    QPen stroke(ink, strokeWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    stroke.setDashPattern(pattern);
    canvas.save();
    canvas.setClipRegion(ring, Qt::IntersectClip);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(stroke);
    canvas.drawPath(outline);
    canvas.restore();
}

void TShapeEx::Paint(QPainter& canvas) const
{
    const TShapeExColorStyle* style = CurrentColorStyle();
    const QPalette& colors = palette();
    const QColor ink = ColorToQColor(style != nullptr ? style->BorderColor : Pen_.Color, colors);
    const QColor fill = ColorToQColor(style != nullptr ? style->BrushColor : Brush_.Color, colors);
    const QColor text = ColorToQColor(style != nullptr ? style->FontColor : FontColor_, colors);

    // Pixel-exact figures; the caption keeps the desktop's text smoothing.
    canvas.setRenderHint(QPainter::Antialiasing, false);
    const TShapeExBounds bounds = ShapeExFigureBounds(Shape_, width(), height(), Pen_.Width);
    if (bounds.W > 0 && bounds.H > 0) {
        DrawFigure(canvas, bounds, ink, fill);
    }

    if (Caption_.isEmpty()) {
        return;
    }
    // Exactly Font(): a painter would fill unset attributes from its device.
    QFont font = QWidget::font();
    font.setResolveMask(QFont::AllPropertiesResolved);
    canvas.setFont(font);
    const QFontMetrics metrics = canvas.fontMetrics();
    const int textHeight = metrics.height();
    const int textWidth = metrics.horizontalAdvance(Caption_);
    const TShapeExTextOrigin origin = ShapeExCaptionOrigin(bounds, textWidth, textHeight);
    if (Brush_.Style != Qt::NoBrush) {
        canvas.fillRect(QRect(origin.X, origin.Y, textWidth, textHeight), fill);
    }
    canvas.setPen(text);
    // One line, every character literal: no '&' mnemonics, no wrapping.
    canvas.drawText(QPoint(origin.X, origin.Y + metrics.ascent()), Caption_);
}

void TShapeEx::paintEvent(QPaintEvent* /*event*/)
{
    RunGuardedIn(this, [this] {
        ApplyPaintState();
        QPainter canvas(this);
        Paint(canvas);
    });
}

void TShapeEx::changeEvent(QEvent* event)
{
    // Taking the font over while painting changes no pixel; QWidget would
    // only ask for another paint.
    if (ApplyingPaintState_ && event->type() == QEvent::FontChange) {
        return;
    }
    // QWidget repaints on an enabled change itself.
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || isEnabled()) {
        return;
    }
    // No events reach it now; stale states would show after re-enabling.
    MouseOver_ = false;
    Pressed_ = false;
    ClickArmed_ = false;
}

void TShapeEx::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    MouseOver_ = true;
    update();
}

void TShapeEx::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    MouseOver_ = false;
    update();
}

void TShapeEx::MouseDown(QMouseEvent* event)
{
    event->accept();
    // A handler may destroy the shape.
    const QPointer<TShapeEx> alive(this);
    emit OnMouseDown(event->button(), event->modifiers(), FloorPoint(event->position()));
    if (alive.isNull()) {
        return;
    }
    Pressed_ = true;
    update();
}

void TShapeEx::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        ClickArmed_ = true;
    }
    RunGuardedIn(this, [&] { MouseDown(event); });
}

void TShapeEx::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click arms no click: a double click on a
    // link is one click, not two.
    RunGuardedIn(this, [&] { MouseDown(event); });
}

void TShapeEx::MouseUp(QMouseEvent* event)
{
    event->accept();
    const QPoint point = FloorPoint(event->position());
    // Left and top edges inside, right and bottom edges outside.
    const bool inside = rect().contains(point);
    // A handler may destroy the shape.
    const QPointer<TShapeEx> alive(this);
    if (event->button() == Qt::LeftButton) {
        if (inside) {
            if (Down_ && AllowUp_) {
                SetDown(false);
            } else if (!Down_ && AllowDown_) {
                SetDown(true);
            }
        }
        const bool click = ClickArmed_ && inside;
        ClickArmed_ = false;
        if (click) {
            emit OnClick();
            if (alive.isNull()) {
                return;
            }
        }
    }
    emit OnMouseUp(event->button(), event->modifiers(), point);
    if (alive.isNull()) {
        return;
    }
    Pressed_ = false;
    update();
}

void TShapeEx::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointer<TShapeEx> alive(this);
    RunGuardedIn(this, [&] { MouseUp(event); });
    // A failed handler must not leave the shape looking pressed.
    if (!alive.isNull() && Pressed_) {
        Pressed_ = false;
        ClickArmed_ = false;
        update();
    }
}

void TShapeEx::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    RunGuardedIn(this, [&] { emit OnMouseMove(event->modifiers(), FloorPoint(event->position())); });
}

} // namespace tessaro
