// TFrmLua: the empty dialog scripts build their own windows on.
//
// Created with New("TFrmLua"): a fixed-size window with a close box and a
// minimize box that frees itself once closed. Scripts set its size and
// caption, put controls on it and show it with ShowModal, which answers the
// modal result (closing it without one answers 2, Cancel).
#pragma once

#include <QDialog>
#include <QString>

class TFrmLua : public QDialog
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TFrmLua")
    Q_CLASSINFO("ClassName", "TForm")
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int ClientWidth READ Width WRITE SetWidth)
    Q_PROPERTY(int ClientHeight READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)

public:
    // Owner: the window it belongs to (shown above it, freed with it).
    explicit TFrmLua(QWidget *Owner = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &Text) { setWindowTitle(Text); }
    int Left() const { return x(); }
    void SetLeft(int Value) { move(Value, y()); }
    int Top() const { return y(); }
    void SetTop(int Value) { move(x(), Value); }
    int Width() const { return width(); }
    void SetWidth(int Value) { setFixedWidth(Value); }
    int Height() const { return height(); }
    void SetHeight(int Value) { setFixedHeight(Value); }
    bool Visible() const { return !isHidden(); }
    bool Enabled() const { return isEnabled(); }

    // Closing without a modal result answers Cancel.
    void reject() override;
};
