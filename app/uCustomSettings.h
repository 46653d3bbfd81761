// Named values the program remembers for the user outside any database.
//
// The store is one INI file at the user's configuration location (QSettings,
// organisation "KetraBry"), laid out like a registry: a settings object works
// in one key, a "\"-separated path below the product key ("Settings"), and
// reads and writes named string and 32-bit number values in it. Names ignore
// case (they are folded to lower case), a "/" or "\" inside a name is part of
// the name, not a sub-key, the empty name is the key's own unnamed value,
// and every write reaches the file at once. Failures are silent: a value that
// cannot be read gives its default, a write that cannot be stored is lost.
//
// Window sizes are kept independent of the screen's resolution: Qt works in
// device-independent pixels, so the screen counts as 96 pixels per inch and
// a size is stored as pixels x 10000 / 96.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QSettings;
class QWidget;

class TCustomSettings : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TCustomSettings")

public:
    // Qt lays windows out in device-independent pixels: 96 per inch, always.
    static constexpr int ScreenPixelsPerInch = 96;

    // Key: the path below the product key ("Settings", "Settings\\Grid"), or
    // empty for the product key itself.
    explicit TCustomSettings(std::string_view Key, QObject *Parent = nullptr);
    ~TCustomSettings() override;

    // Texts are Windows-1250.
    std::string ReadString(std::string_view Name, std::string_view Default) const;
    void WriteString(std::string_view Name, std::string_view Value);
    int32_t ReadInteger(std::string_view Name, int32_t Default) const;
    void WriteInteger(std::string_view Name, int32_t Value);
    // Booleans are the numbers 0 and 1; any other number reads as true.
    bool ReadBool(std::string_view Name, bool Default) const;
    void WriteBool(std::string_view Name, bool Value);

    // Pixels, stored as pixels x 10000 / ScreenPixelsPerInch.
    int32_t ReadSize(std::string_view Name, int32_t Default) const;
    void WriteSize(std::string_view Name, int32_t Pixels);

    // A window's position, size and state under Key + ".Left", ".Top",
    // ".Width", ".Height" and ".WindowState". Loading keeps the window on a
    // visible screen; saving writes the position and size only while the
    // window is in its normal state, so a maximized window keeps the size it
    // returns to.
    void LoadPlacement(QWidget *Form, std::string_view Key);
    void SavePlacement(QWidget *Form, std::string_view Key, bool SaveWidth, bool SaveHeight);

    // Where a window with the outer rectangle Frame may lie: the work area
    // (screen without panels) of the screen it covers most, or of the first
    // screen when it covers none. WorkAreas lists the primary screen first.
    static QRect FitToWorkArea(const QRect &Frame, const QList<QRect> &WorkAreas);
    // The work areas of the screens present now, the primary one first.
    static QList<QRect> ScreenWorkAreas();
    // Moves and shrinks a window in its normal state into the work area of
    // its screen. Its frame counts once the window system has told it.
    static void KeepOnScreen(QWidget *Form);

    // Scale by which sizes designed at 96 pixels per inch are multiplied.
    static double PixelsPerInchScale() { return ScreenPixelsPerInch / 96.0; }

private:
    QString StorageKey(std::string_view Name) const;
    bool Contains(std::string_view Name) const;

    std::unique_ptr<QSettings> FStore;
    QString FGroup; // the key path in storage form, ending with "/" unless empty
};
