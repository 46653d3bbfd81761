#include "uCustomSettings.h"

#include "uCodec.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One name as QSettings sees it: lower case (names ignore case), with the
// characters QSettings would take for sub-key separators escaped.
QString StorageName(std::string_view Name)
{
    // The key's unnamed value. An empty key would name the key itself (and
    // land in its parent); "%" alone never results from a name.
    if (Name.empty())
        return QStringLiteral("%");
    QString s = cp1250::ToQString(Name).toLower();
    s.replace(QLatin1Char('%'), QLatin1String("%25"));
    s.replace(QLatin1Char('/'), QLatin1String("%2F"));
    s.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return s;
}

int32_t RoundToInt(double Value)
{
    // Half to even, as everywhere in the program.
    const double r = std::nearbyint(Value);
    if (r >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (r <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int StateNumber(Qt::WindowStates State)
{
    if (State & Qt::WindowMinimized)
        return 1;
    if (State & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

bool HasMinMaxButton(const QWidget *Form)
{
    return Form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

} // namespace

TCustomSettings::TCustomSettings(std::string_view Key, QObject *Parent)
    : QObject(Parent),
      FStore(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                         QStringLiteral("KetraBry")))
{
    FStore->setFallbacksEnabled(false);
    std::string_view rest = Key;
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of("\\/");
        const std::string_view part = rest.substr(0, cut);
        if (!part.empty())
            FGroup += StorageName(part) + QLatin1Char('/');
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
}

TCustomSettings::~TCustomSettings() = default;

QString TCustomSettings::StorageKey(std::string_view Name) const
{
    return FGroup + StorageName(Name);
}

bool TCustomSettings::Contains(std::string_view Name) const
{
    // Another instance of the program may have written since: values are
    // read from the file on every access, as from a registry.
    FStore->sync();
    return FStore->contains(StorageKey(Name));
}

std::string TCustomSettings::ReadString(std::string_view Name, std::string_view Default) const
{
    if (!Contains(Name))
        return std::string(Default);
    const QVariant v = FStore->value(StorageKey(Name));
    // An unquoted text with commas, edited by hand, comes back as a list.
    if (v.typeId() == QMetaType::QStringList)
        return cp1250::FromQString(v.toStringList().join(QLatin1Char(',')));
    if (!v.canConvert<QString>())
        return std::string(Default);
    return cp1250::FromQString(v.toString());
}

void TCustomSettings::WriteString(std::string_view Name, std::string_view Value)
{
    FStore->setValue(StorageKey(Name), cp1250::ToQString(Value));
    FStore->sync();
}

int32_t TCustomSettings::ReadInteger(std::string_view Name, int32_t Default) const
{
    if (!Contains(Name))
        return Default;
    bool ok = false;
    const qlonglong n = FStore->value(StorageKey(Name)).toString().trimmed().toLongLong(&ok);
    // Whatever fits 32 bits, signed or not, as a registry number would.
    if (!ok || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<uint32_t>::max())
        return Default;
    return static_cast<int32_t>(static_cast<uint32_t>(n));
}

void TCustomSettings::WriteInteger(std::string_view Name, int32_t Value)
{
    FStore->setValue(StorageKey(Name), Value);
    FStore->sync();
}

bool TCustomSettings::ReadBool(std::string_view Name, bool Default) const
{
    return ReadInteger(Name, Default ? 1 : 0) != 0;
}

void TCustomSettings::WriteBool(std::string_view Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

int32_t TCustomSettings::ReadSize(std::string_view Name, int32_t Default) const
{
    const int32_t stored = ReadInteger(Name, RoundToInt(Default * 10000.0 / ScreenPixelsPerInch));
    return RoundToInt(stored * static_cast<double>(ScreenPixelsPerInch) / 10000.0);
}

void TCustomSettings::WriteSize(std::string_view Name, int32_t Pixels)
{
    WriteInteger(Name, RoundToInt(Pixels * 10000.0 / ScreenPixelsPerInch));
}

QList<QRect> TCustomSettings::ScreenWorkAreas()
{
    QList<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    }
    return areas;
}

QRect TCustomSettings::FitToWorkArea(const QRect &Frame, const QList<QRect> &WorkAreas)
{
    if (WorkAreas.isEmpty())
        return Frame;
    QRect area = WorkAreas.first();
    qint64 best = 0;
    for (const QRect &a : WorkAreas) {
        const QRect common = a.intersected(Frame);
        const qint64 covered = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (covered > best) {
            best = covered;
            area = a;
        }
    }
    QRect r = Frame;
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    return r;
}

void TCustomSettings::KeepOnScreen(QWidget *Form)
{
    if (!Form || (Form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect frame = Form->frameGeometry();
    const QRect fitted = FitToWorkArea(frame, ScreenWorkAreas());
    if (fitted == frame)
        return;
    if (fitted.size() != frame.size())
        Form->resize(Form->size() - (frame.size() - fitted.size()));
    if (fitted.topLeft() != frame.topLeft())
        Form->move(fitted.topLeft());
}

void TCustomSettings::LoadPlacement(QWidget *Form, std::string_view Key)
{
    if (!Form)
        return;
    // Size limits are set in the same device-independent pixels as the
    // sizes below: Qt scales both for the screen, so they are used as set.
    const std::string k(Key);
    // A window that was never placed is left where Qt puts it (centred on
    // its owner); moving it to its current spot would pin it there.
    const bool placed = Contains(k + ".Left") || Contains(k + ".Top");
    // A damaged value must not overflow the window's rectangle (and leave
    // it beyond every screen): no window lies further out than its largest size.
    auto coordinate = [&](const std::string &Name, int Current) {
        return std::clamp(ReadInteger(Name, Current), -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    };
    const QPoint pos(coordinate(k + ".Left", Form->x()), coordinate(k + ".Top", Form->y()));
    QSize size(ReadSize(k + ".Width", Form->width()), ReadSize(k + ".Height", Form->height()));
    size = size.expandedTo(Form->minimumSize()).boundedTo(Form->maximumSize());

    if (placed) {
        Form->resize(size);
        Form->move(pos);
        KeepOnScreen(Form);
    } else {
        const QList<QRect> areas = ScreenWorkAreas();
        Form->resize(areas.isEmpty() ? size : size.boundedTo(areas.first().size()));
    }

    if (HasMinMaxButton(Form)) {
        const Qt::WindowStates current = Form->windowState();
        Qt::WindowStates state = current & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
        switch (ReadInteger(k + ".WindowState", StateNumber(current))) {
        case 1:
            state |= Qt::WindowMinimized;
            break;
        case 2:
            state |= Qt::WindowMaximized;
            break;
        default:
            break;
        }
        if (state != current)
            Form->setWindowState(state);
    }
}

void TCustomSettings::SavePlacement(QWidget *Form, std::string_view Key, bool SaveWidth, bool SaveHeight)
{
    if (!Form)
        return;
    const std::string k(Key);
    const int state = StateNumber(Form->windowState());
    if (state == 0) {
        WriteInteger(k + ".Left", Form->x());
        WriteInteger(k + ".Top", Form->y());
        if (SaveWidth)
            WriteSize(k + ".Width", Form->width());
        if (SaveHeight)
            WriteSize(k + ".Height", Form->height());
    }
    if (HasMinMaxButton(Form))
        WriteInteger(k + ".WindowState", state);
}
