// The main window's status bar: a row of panels of set widths, each with
// one line of text, the way the window lays them out itself (the panel under
// the menu tree shows the progress text, the next one hints and messages,
// then the row count and the work date).
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class TMainStatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit TMainStatusBar(int PanelCount, QWidget *Parent = nullptr);

    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    int PanelWidth(int Index) const;
    void SetPanelWidth(int Index, int Width);
    QString PanelText(int Index) const;
    void SetPanelText(int Index, const QString &Text);
    // The panel's rectangle in the bar's coordinates.
    QRect PanelRect(int Index) const;

    // A double click, at the point where it happened.
    std::function<void(TMainStatusBar *Sender, const QPoint &Point)> OnDblClick;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    struct TPanel {
        int Width = 0;
        QString Text;
    };
    QVector<TPanel> FPanels;
};
