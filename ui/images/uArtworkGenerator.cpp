// Draws the About window's three pictures: the maker's logo and the normal and
// highlighted link pictures showing the web address. The build runs it, so
// the link pictures always show the address the build was configured with.
//
//   tessaro_artwork_generator <output folder> <link text>
//
// Each picture comes at its own size (name.png) and at twice the pixels for
// displays of twice the density (name@2x.png), drawn anew rather than scaled.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

const QColor kLightGreen(216, 236, 224);
const QColor kDarkGreen(0, 135, 90);
const QColor kLineArt(226, 244, 234);

QFont LinkFont()
{
    QFont font(QStringList{QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

// An image of width x height logical pixels at scale device pixels each; a
// painter on it draws in logical pixels.
QImage Canvas(int width, int height, int scale, const QColor& ground)
{
    QImage image(width * scale, height * scale, QImage::Format_RGB888);
    image.setDevicePixelRatio(scale);
    image.fill(ground);
    return image;
}

// 55 x 68: a hand-held device with a radio wave above it, light lines on the dark green.
QImage DrawLogo(int scale)
{
    QImage image = Canvas(55, 68, scale, kDarkGreen);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kLineArt, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The waves.
    const QPointF source(27.5, 24.0);
    for (int ring = 1; ring <= 3; ++ring) {
        const double radius = 5.5 * ring;
        painter.drawArc(QRectF(source.x() - radius, source.y() - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
    }
    painter.setBrush(kLineArt);
    painter.drawEllipse(source, 1.6, 1.6);
    painter.setBrush(Qt::NoBrush);
    // The device: body, display and a row of keys.
    painter.drawRoundedRect(QRectF(14.5, 30.5, 26, 33), 4, 4);
    painter.setPen(QPen(kLineArt, 1.5));
    painter.drawRect(QRectF(19.5, 35.5, 16, 10));
    painter.setBrush(kLineArt);
    for (int key = 0; key < 3; ++key) {
        painter.drawEllipse(QPointF(21.5 + 6 * key, 53.5), 1.7, 1.7);
    }
    painter.drawRoundedRect(QRectF(21.0, 57.5, 13, 2.5), 1, 1);
    return image;
}

// 193 x 30: the address on the light green, or on a rounded button face.
QImage DrawLink(const QString& text, bool highlighted, int scale)
{
    QImage image = Canvas(193, 30, scale, kLightGreen);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (highlighted) {
        QLinearGradient face(0, 2, 0, 28);
        face.setColorAt(0.0, kDarkGreen.lighter(125));
        face.setColorAt(1.0, kDarkGreen.darker(110));
        painter.setPen(QPen(kDarkGreen.darker(130), 1));
        painter.setBrush(face);
        painter.drawRoundedRect(QRectF(1.5, 2.5, 190, 25), 12, 12);
    }
    painter.setFont(LinkFont());
    painter.setPen(highlighted ? QColor(Qt::white) : kDarkGreen);
    painter.drawText(QRect(0, 0, 193, 30), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}

bool Save(const QImage& image, const QString& file)
{
    if (image.save(file, "PNG")) {
        return true;
    }
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <link text>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString text = QString::fromUtf8(argv[2]);
    for (const int scale : {1, 2}) {
        const QString suffix = scale == 1 ? QStringLiteral(".png") : QStringLiteral("@%1x.png").arg(scale);
        if (!Save(DrawLogo(scale), folder + QStringLiteral("/logo") + suffix)
            || !Save(DrawLink(text, false, scale), folder + QStringLiteral("/link") + suffix)
            || !Save(DrawLink(text, true, scale), folder + QStringLiteral("/link-hover") + suffix)) {
            return 1;
        }
    }
    return 0;
}
