#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QMouseEvent;

namespace tessaro {

class TShapeEx;

// A picture control: shows its bitmap centred, unscaled. Disabled (as in the
// About window) it still shows the bitmap as it is and lets the mouse through.
class TPicture : public QWidget {
    Q_OBJECT
public:
    explicit TPicture(QWidget* owner = nullptr);
    // doubleDensity, when given, is the same picture drawn at twice the
    // pixels, shown where a logical pixel has more than one device pixel.
    void SetPicture(const QPixmap& picture, const QPixmap& doubleDensity = QPixmap());
    [[nodiscard]] const QPixmap& Picture() const;
    [[nodiscard]] const QPixmap& DoubleDensityPicture() const;
    // Where the centred bitmap lies, in the control's own coordinates.
    [[nodiscard]] QRect PictureRect() const;
    // While control has the keyboard's focus, the picture shows the focus
    // frame for it: control lies beneath the picture, out of sight.
    void SetFocusFrameFor(QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap Picture_;
    QPixmap DoubleDensity_;
    QWidget* FocusFrameFor_ = nullptr;
};

// The running program's own file, whose version the window shows; Windows
// has no /proc, and its name comes from the application object there.
[[nodiscard]] QString RunningProgramFile();

// Opens a web address and says whether something took it; the default hands
// it to the desktop. Tests replace it.
using TUrlOpener = std::function<bool(const QUrl&)>;

// The program's About window (form fAbout): name, version, maker's contact
// texts, logo and a link to the maker's web site.
class TfAbout : public QDialog {
    Q_OBJECT
public:
    // programFile is the executable whose embedded version is shown; the
    // default is the running program itself.
    explicit TfAbout(QWidget* owner, const QString& programFile = RunningProgramFile());

    // An empty opener restores the desktop's.
    void SetUrlOpener(TUrlOpener opener);

    // Centred on the screen at each showing, in the same place each time.
    void setVisible(bool visible) override;

    // Public so that the creator may restyle it.
    QLabel* lProjectName = nullptr;

    // The remaining controls, in stacking order (each lies over the ones before).
    TShapeEx* shBackground = nullptr;
    TShapeEx* shexBackLightGreen1 = nullptr;
    TShapeEx* shexBackDarkGreen1 = nullptr;
    TShapeEx* shexBackLightGreen2 = nullptr;
    TShapeEx* shexBackDarkGreen2 = nullptr;
    TShapeEx* shexBackLine = nullptr;
    TPicture* iLogo = nullptr;
    TShapeEx* shexLinkButton = nullptr;
    TPicture* iLinkHover = nullptr;
    TPicture* iLink = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lVersion = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label11 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CentreOnScreen();
    void FormCreate(const QString& programFile);
    void FormMouseMove();
    void shexLinkButtonMouseMove();
    void shexLinkButtonClick();
    QLabel* CreateLabel(const char* name, const QString& caption, int left, int top);
    void ShowLinkFailure(const QUrl& address);

    TUrlOpener UrlOpener_;
    bool ShownBefore_ = false;
};

// Creates the About window owned by owner (destroyed with it): the caption
// becomes title, lProjectName shows projectName, or title when it is empty.
TfAbout* CreateAboutWindow(QWidget* owner, const QString& title, const QString& projectName);
TfAbout* CreateAboutWindow(QWidget* owner, const QString& title, const QString& projectName,
                           const QString& programFile);

} // namespace tessaro
