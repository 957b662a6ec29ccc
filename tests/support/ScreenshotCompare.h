#pragma once

// What the screenshot programs share: the committed picture against what they
// render now, so that a change of the window (its version among them) cannot
// leave a stale picture in docs/screenshots behind.
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdio>

namespace tessaro::test {

// The exit code of a comparison that cannot be made here (ctest's skip).
inline constexpr int kNotComparable = 77;

// A picture as the screenshot programs save it: with the Qt version that drew
// it, since another one may draw text a pixel apart.
inline bool SaveScreenshot(QImage picture, const QString& file)
{
    picture.setText(QStringLiteral("Renderer"), QStringLiteral("Qt ") + QString::fromLatin1(qVersion()));
    return picture.save(file, "PNG");
}

// 0 when committedFile shows exactly rendered; otherwise 1, with where they
// differ on standard error and rendered written to renderedFile to look at.
// kNotComparable when another Qt drew the committed picture.
inline int CompareWithCommitted(const QImage& rendered, const QString& committedFile, const QString& renderedFile)
{
    const QImage committed(committedFile);
    if (committed.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", committedFile.toLocal8Bit().constData());
        return 1;
    }
    const QString renderer = QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
    if (committed.text(QStringLiteral("Renderer")) != renderer) {
        std::printf("skipped: %s was drawn by %s, this is %s\n", committedFile.toLocal8Bit().constData(),
                    committed.text(QStringLiteral("Renderer")).toLocal8Bit().constData(),
                    renderer.toLocal8Bit().constData());
        return kNotComparable;
    }
    const QImage now = rendered.convertToFormat(QImage::Format_ARGB32);
    const QImage then = committed.convertToFormat(QImage::Format_ARGB32);
    if (now == then) {
        return 0;
    }
    if (now.size() != then.size()) {
        std::fprintf(stderr, "%s is %dx%d, the window renders %dx%d\n", committedFile.toLocal8Bit().constData(),
                     then.width(), then.height(), now.width(), now.height());
    } else {
        QRect changed;
        int pixels = 0;
        for (int y = 0; y < now.height(); ++y) {
            for (int x = 0; x < now.width(); ++x) {
                if (now.pixel(x, y) != then.pixel(x, y)) {
                    ++pixels;
                    changed |= QRect(x, y, 1, 1);
                }
            }
        }
        std::fprintf(stderr, "%s is stale: %d pixels differ within %dx%d at %d,%d\n",
                     committedFile.toLocal8Bit().constData(), pixels, changed.width(), changed.height(), changed.x(),
                     changed.y());
    }
    if (SaveScreenshot(now, renderedFile)) {
        std::fprintf(stderr, "what the window renders now: %s\n", renderedFile.toLocal8Bit().constData());
    }
    return 1;
}

} // namespace tessaro::test
