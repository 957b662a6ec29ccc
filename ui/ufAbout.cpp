#include "ufAbout.h"

#include "ShapeEx.h"
#include "uAccessible.h"
#include "uFileVersion.h"
#include "uGuarded.h"
#include "uMakerInfo.h"
#include "uOpenAddress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <utility>

// Resources of a static library are registered by hand, outside any namespace.
static void InitAboutResources()
{
    Q_INIT_RESOURCE(about);
}

namespace tessaro {

namespace {

constexpr TColor kLightGreen = 0xE0ECD8;
constexpr TColor kDarkGreen = 0x5A8700;
constexpr TColor kLinkOutline = 0xC7DDB6;
// The labels stand on the window's own light panels, never on the theme's
// background, so their text keeps the dark colour those were drawn for.
const QColor kLabelText(0, 0, 0);

// "Verdana" where it is installed, else the system's sans serif.
QFont LabelFont(int pixelHeight, bool bold)
{
    QFont font(QStringList{QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// A label that sizes itself to its text, also when it is restyled later.
class TAutoSizeLabel : public QLabel {
public:
    TAutoSizeLabel(const QString& caption, QWidget* owner)
        : QLabel(caption, owner)
    {
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event); // refreshes the size hint first
        if (event->type() == QEvent::FontChange) {
            adjustSize();
        }
    }
};

TShapeEx* CreatePanel(QWidget* owner, const char* name, QRect geometry, TShapeType shape, TColor pen, TColor brush,
                      int roundCorner)
{
    auto* panel = new TShapeEx(owner);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setGeometry(geometry);
    panel->SetShape(shape);
    panel->SetPenColor(pen);
    panel->SetBrushColor(brush);
    panel->SetRoundCorner(roundCorner);
    return panel;
}

// The picture of name.png and its twice-density drawing, name@2x.png.
TPicture* CreatePicture(QWidget* owner, const char* name, QRect geometry, const QString& resource)
{
    auto* picture = new TPicture(owner);
    picture->setObjectName(QString::fromLatin1(name));
    picture->setGeometry(geometry);
    QPixmap doubleDensity(QStringLiteral(":/about/%1@2x.png").arg(resource));
    doubleDensity.setDevicePixelRatio(2);
    picture->SetPicture(QPixmap(QStringLiteral(":/about/%1.png").arg(resource)), doubleDensity);
    picture->setEnabled(false);
    return picture;
}

QMargins FrameMargins(const QWidget& window)
{
    const QRect client = window.geometry();
    const QRect frame = window.frameGeometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

} // namespace

TPicture::TPicture(QWidget* owner)
    : QWidget(owner)
{
    new TMousePassThrough(this); // owned by the picture
}

void TPicture::SetPicture(const QPixmap& picture, const QPixmap& doubleDensity)
{
    Picture_ = picture;
    DoubleDensity_ = doubleDensity;
    update();
}

const QPixmap& TPicture::Picture() const
{
    return Picture_;
}

const QPixmap& TPicture::DoubleDensityPicture() const
{
    return DoubleDensity_;
}

QRect TPicture::PictureRect() const
{
    const QSize size = Picture_.deviceIndependentSize().toSize();
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

void TPicture::SetFocusFrameFor(QWidget* control)
{
    FocusFrameFor_ = control;
    update();
}

void TPicture::paintEvent(QPaintEvent* /*event*/)
{
    RunGuardedIn(this, [this] {
        if (Picture_.isNull()) {
            return;
        }
        QPainter painter(this);
        // Whenever the link has the focus: it is the window's only stop and
        // has it from the start, so a frame shown only after a focus move by
        // the keyboard would never show.
        if (FocusFrameFor_ != nullptr && FocusFrameFor_->hasFocus()) {
            QStyleOptionFocusRect frame;
            frame.initFrom(FocusFrameFor_);
            // Styles draw the frame only once the keyboard moved the focus.
            frame.state |= QStyle::State_KeyboardFocusChange;
            frame.rect = PictureRect().adjusted(-2, -2, 2, 2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
        }
        // The density of what is really painted on: a grab into an image may
        // have another than the widget's screen.
        const QPaintDevice* target = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
        const qreal density = target != nullptr ? target->devicePixelRatioF() : devicePixelRatioF();
        const bool dense = density > 1 && !DoubleDensity_.isNull();
        const QPixmap& shown = dense ? DoubleDensity_ : Picture_;
        // Between and beyond the two densities the picture is scaled; smoothly.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(PictureRect().topLeft(), Picture_.deviceIndependentSize().toSize()), shown);
    });
}

TfAbout::TfAbout(QWidget* owner, const QString& programFile)
    // A title bar with the close button only; the fixed size rules out resizing.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
    , UrlOpener_(OpenAddress)
{
    InitAboutResources();
    setObjectName(QStringLiteral("fAbout"));
    setWindowTitle(tr("About"));
    setFixedSize(457, 273);
    // Moves without a pressed button reach the window's own surface.
    setMouseTracking(true);

    // Created in stacking order: each control lies over those before it.
    shBackground = CreatePanel(this, "shBackground", {0, 0, 457, 273}, stRectangle, clWhite, clWhite, 0);
    shexBackLightGreen1 =
        CreatePanel(this, "shexBackLightGreen1", {8, 8, 353, 257}, stRoundRect, kLightGreen, kLightGreen, 24);
    shexBackDarkGreen1 =
        CreatePanel(this, "shexBackDarkGreen1", {368, 8, 81, 257}, stRoundRect, kDarkGreen, kDarkGreen, 24);
    shexBackLightGreen2 =
        CreatePanel(this, "shexBackLightGreen2", {336, 8, 25, 257}, stRectangle, kLightGreen, kLightGreen, 0);
    shexBackDarkGreen2 =
        CreatePanel(this, "shexBackDarkGreen2", {368, 8, 25, 257}, stRectangle, kDarkGreen, kDarkGreen, 0);
    shexBackLine = CreatePanel(this, "shexBackLine", {24, 222, 321, 3}, stRectangle, kDarkGreen, kDarkGreen, 0);
    for (TShapeEx* panel : {shBackground, shexBackLightGreen1, shexBackDarkGreen1, shexBackLightGreen2,
                            shexBackDarkGreen2, shexBackLine}) {
        panel->setEnabled(false);
    }

    iLogo = CreatePicture(this, "iLogo", {376, 16, 65, 81}, QStringLiteral("logo"));
    NamePicture(*iLogo, tr("Logo of %1").arg(QString::fromUtf8(kMakerName)));

    shexLinkButton = CreatePanel(this, "shexLinkButton", {88, 232, 193, 25}, stRectangle, kLinkOutline, kLightGreen, 0);
    shexLinkButton->setCursor(Qt::PointingHandCursor);
    // Reached with Tab and opened with Enter or Space as well as by a click;
    // a screen reader finds a link named by its address.
    shexLinkButton->setFocusPolicy(Qt::StrongFocus);
    shexLinkButton->installEventFilter(this);
    MakeLink(*shexLinkButton, QString::fromUtf8(kMakerWebAddress),
             [this] { RunGuardedIn(this, [this] { shexLinkButtonClick(); }); });
    connect(shexLinkButton, &TShapeEx::OnMouseMove, this,
            [this] { RunGuardedIn(this, [this] { shexLinkButtonMouseMove(); }); });
    connect(shexLinkButton, &TShapeEx::OnClick, this,
            [this] { RunGuardedIn(this, [this] { shexLinkButtonClick(); }); });

    iLinkHover = CreatePicture(this, "iLinkHover", {24, 224, 321, 41}, QStringLiteral("link-hover"));
    iLink = CreatePicture(this, "iLink", {24, 224, 321, 41}, QStringLiteral("link"));
    iLinkHover->SetFocusFrameFor(shexLinkButton);
    iLink->SetFocusFrameFor(shexLinkButton);

    lProjectName = CreateLabel("lProjectName", tr("About"), 48, 36);
    lProjectName->setFont(LabelFont(27, true));
    Label2 = CreateLabel("Label2", tr("Verze:"), 48, 100);
    Label4 = CreateLabel("Label4", tr("Autor:"), 48, 124);
    Label5 = CreateLabel("Label5", tr("Mail:"), 48, 148);
    lVersion = CreateLabel("lVersion", QStringLiteral("1.0.0.0"), 104, 100);
    Label9 = CreateLabel("Label9", QString::fromUtf8(kMakerName), 104, 124);
    Label10 = CreateLabel("Label10", QString::fromUtf8(kMakerEmail), 104, 148);
    Label6 = CreateLabel("Label6", tr("Tel:"), 48, 172);
    Label11 = CreateLabel("Label11", QString::fromUtf8(kMakerTelephone), 104, 172);

    // Each value is read with its caption, and the window top to bottom, left
    // column first; the stacking order, and with it every pixel, stays.
    const std::pair<QLabel*, QLabel*> captioned[] = {
        {Label2, lVersion}, {Label4, Label9}, {Label5, Label10}, {Label6, Label11}};
    QList<QWidget*> readingOrder{lProjectName};
    for (const auto& [caption, value] : captioned) {
        caption->setBuddy(value);
        readingOrder << caption << value;
    }
    readingOrder << shexLinkButton << iLogo;
    ReadInOrder(*this, readingOrder);

    FormCreate(programFile);
}

QLabel* TfAbout::CreateLabel(const char* name, const QString& caption, int left, int top)
{
    auto* label = new TAutoSizeLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    // Captions are shown as they are, never as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(LabelFont(13, false));
    // Only the text colour is the label's own; the rest follows the theme.
    QPalette colors;
    colors.setColor(QPalette::WindowText, kLabelText);
    label->setPalette(colors);
    label->move(left, top);
    label->adjustSize();
    // Labels take the moves and clicks over themselves, as enabled controls do;
    // a QLabel would hand pressed moves and clicks on to the window.
    label->setAttribute(Qt::WA_NoMousePropagation);
    return label;
}

void TfAbout::showEvent(QShowEvent* event)
{
    RunGuardedIn(this, [this] {
        // Texts may have changed since creation.
        for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            label->adjustSize();
        }
    });
    ShownBefore_ = true;
    QDialog::showEvent(event);
}

void TfAbout::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        RunGuardedIn(this, [this] { CentreOnScreen(); });
    }
    QDialog::setVisible(visible);
}

// Places the client area, whose position Qt keeps as given on every platform:
// a frame position given before the first showing is applied by some with the
// frame and by others without it, so the window would jump by a title bar
// between its first and second showing.
void TfAbout::CentreOnScreen()
{
    const QWidget* anchor = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    const QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // The frame is known only once the window has been shown; until then the
    // owner's is the best guess, as the desktop decorates both alike.
    const QMargins margins = ShownBefore_ || anchor == nullptr ? FrameMargins(*this) : FrameMargins(*anchor);
    QRect frame(QPoint(), size().grownBy(margins));
    frame.moveCenter(screen->availableGeometry().center());
    setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), size()));
}

void TfAbout::SetUrlOpener(TUrlOpener opener)
{
    UrlOpener_ = opener ? std::move(opener) : TUrlOpener(OpenAddress);
}

void TfAbout::FormCreate(const QString& programFile)
{
    // Without a readable version note the layout's "1.0.0.0" stays.
#if defined(_WIN32)
    const std::string path = programFile.toStdString(); // UTF-8, as the Windows reader takes it
#else
    const std::string path = QFile::encodeName(programFile).toStdString();
#endif
    if (const auto version = ReadFileVersion(path)) {
        lVersion->setText(QString::fromStdString(FileVersionToText(*version)));
    }
    lVersion->adjustSize();
}

bool TfAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == shexLinkButton) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const bool activates =
                key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
            if (activates && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                if (!key->isAutoRepeat()) {
                    RunGuardedIn(this, [this] { shexLinkButtonClick(); });
                }
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The pictures above the link draw its focus frame.
            iLink->update();
            iLinkHover->update();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfAbout::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
    RunGuardedIn(this, [this] { FormMouseMove(); });
}

void TfAbout::FormMouseMove()
{
    iLink->show();
    iLinkHover->hide();
}

void TfAbout::shexLinkButtonMouseMove()
{
    iLink->hide();
    iLinkHover->show();
}

void TfAbout::shexLinkButtonClick()
{
    const QUrl address(QString::fromUtf8(kMakerWebAddress));
    if (!UrlOpener_(address)) {
        ShowLinkFailure(address);
    }
}

void TfAbout::ShowLinkFailure(const QUrl& address)
{
    // Once the click or key press is handled: a mouse grab is no place for a modal box.
    QTimer::singleShot(0, this, [this, address] {
        QMessageBox::warning(this, windowTitle(),
                             tr("No web browser could be started for %1.\nOpen the address in a browser yourself.")
                                 .arg(address.toString()));
    });
}

QString RunningProgramFile()
{
#if defined(_WIN32)
    return QCoreApplication::applicationFilePath();
#else
    return QStringLiteral("/proc/self/exe");
#endif
}

TfAbout* CreateAboutWindow(QWidget* owner, const QString& title, const QString& projectName)
{
    return CreateAboutWindow(owner, title, projectName, RunningProgramFile());
}

TfAbout* CreateAboutWindow(QWidget* owner, const QString& title, const QString& projectName, const QString& programFile)
{
    auto* window = new TfAbout(owner, programFile); // owned by owner, the Qt parent
    window->setWindowTitle(title);
    // The caption is the program's name alone; a screen reader says which window this is.
    window->setAccessibleName(TfAbout::tr("About %1").arg(title));
    window->lProjectName->setText(projectName.isEmpty() ? title : projectName);
    window->lProjectName->adjustSize();
    return window;
}

} // namespace tessaro
