/*
 * Draws a row of sunken text panels, placed side by side from the left edge. The setters store a
 * width or text and ask for a repaint only when the value differs, and paintEvent gets each
 * panel's place from PanelRect. An index outside the row is ignored when setting and reads as
 * width 0 or empty text.
 */
#include "uMainStatusBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

constexpr int kPanelGap = 2;

} // namespace

TMainStatusBar::TMainStatusBar(int PanelCount, QWidget *Parent)
    : QWidget(Parent),
      FPanels(PanelCount)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int TMainStatusBar::PanelWidth(int Index) const
{
    return Index >= 0 && Index < PanelCount() ? FPanels[Index].Width : 0;
}

void TMainStatusBar::SetPanelWidth(int Index, int Width)
{
    if (Index < 0 || Index >= PanelCount() || FPanels[Index].Width == Width)
        return;
    // A negative width becomes 0, which hides the panel.
    FPanels[Index].Width = qMax(0, Width);
    update();
}

QString TMainStatusBar::PanelText(int Index) const
{
    return Index >= 0 && Index < PanelCount() ? FPanels[Index].Text : QString();
}

void TMainStatusBar::SetPanelText(int Index, const QString &Text)
{
    if (Index < 0 || Index >= PanelCount() || FPanels[Index].Text == Text)
        return;
    FPanels[Index].Text = Text;
    update();
}

QRect TMainStatusBar::PanelRect(int Index) const
{
    int Left = 0;
    // With widths 100, 50 and 80, panel 2 starts at 150.
    for (int i = 0; i < Index && i < PanelCount(); ++i)
        Left += FPanels[i].Width;
    return QRect(Left, kPanelGap, PanelWidth(Index), height() - kPanelGap);
}

QSize TMainStatusBar::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 8);
}

QSize TMainStatusBar::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void TMainStatusBar::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    for (int i = 0; i < PanelCount(); ++i) {
        // The gap comes off the right side: a width of 100 paints 98 pixels, and a width of 2 or
        // less paints nothing.
        const QRect Rect = PanelRect(i).adjusted(0, 0, -kPanelGap, 0);
        if (Rect.width() <= 0)
            continue;
        QStyleOptionFrame Frame;
        Frame.initFrom(this);
        Frame.rect = Rect;
        Frame.state |= QStyle::State_Sunken;
        Frame.lineWidth = 1;
        Frame.frameShape = QFrame::Panel;
        style()->drawPrimitive(QStyle::PE_Frame, &Frame, &Painter, this);
        // Leaves 3 pixels on either side of the text; what does not fit ends in an ellipsis.
        const QRect TextRect = Rect.adjusted(3, 0, -3, 0);
        Painter.setPen(palette().color(QPalette::WindowText));
        Painter.drawText(TextRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         fontMetrics().elidedText(FPanels[i].Text, Qt::ElideRight, TextRect.width()));
    }
}

void TMainStatusBar::mouseDoubleClickEvent(QMouseEvent *Event)
{
    // The position is in the bar's own coordinates, so a handler can test it against PanelRect.
    if (OnDblClick)
        OnDblClick(this, Event->position().toPoint());
    QWidget::mouseDoubleClickEvent(Event);
}
