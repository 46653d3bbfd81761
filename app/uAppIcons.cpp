/*
 * Paints the application icon and the padlock with QPainter and borrows the tree's images from the
 * current Qt style. MainIcon calls MainIconPixmap once per size, so each size is drawn from the
 * shapes and not scaled from another bitmap. Nothing is cached.
 */
#include "uAppIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

QPixmap MainIconPixmap(bool Winter, int Size)
{
    QPixmap Picture(Size, Size);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are laid out on a 48 x 48 grid. At Size 16 the factor is one third, which
    // also thins the 1.5 pen to half a pixel.
    Painter.scale(Size / 48.0, Size / 48.0);

    // A block of flats: walls, windows, a roof.
    Painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    Painter.setBrush(QColor(0xE8, 0xC5, 0x8A));
    Painter.drawRect(QRectF(8, 20, 32, 24));
    Painter.setBrush(QColor(0x6A, 0xA8, 0xE0));
    // Windows start at x 12, 21 and 30 and at y 24 and 33, so the last one ends at 36, 39, inside
    // the wall.
    for (int Row = 0; Row < 2; ++Row)
        for (int Column = 0; Column < 3; ++Column)
            Painter.drawRect(QRectF(12 + Column * 9, 24 + Row * 9, 6, 6));
    QPainterPath Roof;
    Roof.moveTo(4, 21);
    Roof.lineTo(24, 5);
    Roof.lineTo(44, 21);
    Roof.closeSubpath();
    Painter.setBrush(QColor(0xB0, 0x3A, 0x2E));
    Painter.drawPath(Roof);
    if (Winter) {
        QPainterPath Snow;
        Snow.moveTo(7, 18);
        Snow.lineTo(24, 5);
        Snow.lineTo(41, 18);
        // The curve's lowest edge runs at y 15 in the middle, since the control point at 12 pulls
        // it only halfway up from 18.
        Snow.quadTo(24, 12, 7, 18);
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(Qt::white);
        Painter.drawPath(Snow);
    }
    return Picture;
}

QIcon MainIcon(bool Winter)
{
    QIcon Icon;
    for (int Size : {16, 24, 32, 48, 64, 128})
        Icon.addPixmap(MainIconPixmap(Winter, Size));
    return Icon;
}

QPixmap LockPicture()
{
    QPixmap Picture(16, 16);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5));
    Painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse. It
    // ends at y 6, where the two lines take over.
    Painter.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    Painter.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    Painter.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
    Painter.setPen(QPen(QColor(0x70, 0x50, 0x10), 1));
    Painter.setBrush(QColor(0xE0, 0xB0, 0x30));
    // Drawn last to cover the lower ends of the shackle, which reach y 8.
    Painter.drawRect(QRectF(2.5, 7.5, 11, 7));
    return Picture;
}

QList<QIcon> TreeImages()
{
    // The style belongs to the application object, so a QApplication has to exist by now.
    QStyle *Style = QApplication::style();
    return {Style->standardIcon(QStyle::SP_FileIcon), Style->standardIcon(QStyle::SP_DirIcon)};
}
