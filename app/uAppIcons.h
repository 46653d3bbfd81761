// The program's own pictures, drawn rather than shipped: the application icon
// (a house; in winter with snow on its roof), the padlock of locked periods
// and the images of the menu tree.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// Winter: the icon of January and December.
QIcon MainIcon(bool Winter);
// The application icon as a picture of Size x Size.
QPixmap MainIconPixmap(bool Winter, int Size);
// 16 x 16.
QPixmap LockPicture();
// The tree's images: 0 a leaf (a table), 1 a folder.
QList<QIcon> TreeImages();
