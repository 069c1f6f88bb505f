/*
 * Carries out the shared behaviour of one window: its position in the ".pos" file, its font in
 * common.ini and its font colour in the ".clr" file, the window-command and language menus,
 * translate mode and focus movement by keys. The core is a child of its window and installs itself
 * as an application-wide event filter. It sees key presses, mouse presses, focus loss, context
 * menus and show events of every widget and acts only on those of its own window. It calls back
 * into the window through LoadLanguageHook and SaveLanguageHook. It asks the user through
 * ChooseFont, ChooseColor, AskCaption and ShowSaveFailure, whose defaults the constructor sets.
 */
#include "TMLFormCore.h"

#include "MLWindowLanguage.h"
#include "MLfmt.h"
#include "TIniFile.h"
#include "uUtils.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDialog>
#include <QGraphicsView>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>

namespace {

QString posFileName() {
    return ChangeFileExt(GetModulePath(), QStringLiteral(".pos"));
}
QString clrFileName() {
    return ChangeFileExt(GetModulePath(), QStringLiteral(".clr"));
}

// Example: 255 becomes "000000FF": zero-padded to eight upper-case hexadecimal digits.
QString hex8(quint32 Value) {
    return QStringLiteral("%1").arg(Value, 8, 16, QLatin1Char('0')).toUpper();
}

// Reads an 8-digit hexadecimal value as the files hold it; false when it is not one.
bool readHex(const QString& Text, quint32& Value) {
    // A '$' is added when the text has none, so "000000FF" and "$000000FF" are read alike; the
    // digits after the '$' are parsed as hexadecimal.
    QString t = Text;
    if (!t.contains(u'$'))
        t.prepend(u'$');
    if (!IsHexText(t))
        return false;
    bool negative = t.startsWith(u'-');
    QString digits = t.mid(t.indexOf(u'$') + 1);
    bool ok = false;
    quint32 v = digits.toUInt(&ok, 16);
    if (!ok)
        return false;
    // A leading '-' gives the two's complement of the digits: digits 1 give 0xFFFFFFFF.
    Value = negative ? static_cast<quint32>(0u - v) : v;
    return true;
}

// The letters B, I, U and S for bold, italic, underline and strike-out, in that order; LoadFont
// reads them back in any order and case.
QString styleLetters(const QFont& f) {
    QString s;
    if (f.bold())
        s += u'B';
    if (f.italic())
        s += u'I';
    if (f.underline())
        s += u'U';
    if (f.strikeOut())
        s += u'S';
    return s;
}

// Widgets that use the arrow keys themselves; FocusNeighbourControl leaves those keys to them.
bool keepsArrowKeys(const QWidget* w) {
    return qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w);
}

bool takesTabFocus(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible();
}

// The frame the window system puts around a window (none before it has shown the window).
QMargins frameMarginsOf(const QWidget* W) {
    const QRect inner = W->geometry();
    const QRect outer = W->frameGeometry();
    // Each margin is how far the frame reaches beyond the client geometry on that side; all are 0
    // before the window is shown.
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// A window's size (without its frame) and its corner (the frame's) within Area: no larger than the
// area leaves inside the frame (nor its own size), and moved onto it as far as needed.
QRect fitInto(const QRect& Area, const QPoint& Corner, const QSize& Size, const QMargins& Frame) {
    const int frameWidth = Frame.left() + Frame.right();
    const int frameHeight = Frame.top() + Frame.bottom();
    // Example: an area of 1920 x 1040 at 0,0, a frame of 8 left and right, a size of 2000 x 900
    // and corner x 100 give w = min(2000, 1920 - 16) = 1904 and x = max(0, min(100, 1920 - 1904 -
    // 16)) = 0. The size is never below 1 pixel.
    const int w = std::min(Size.width(), std::max(1, Area.width() - frameWidth));
    const int h = std::min(Size.height(), std::max(1, Area.height() - frameHeight));
    const int x = std::max(Area.left(), std::min(Corner.x(), Area.right() + 1 - w - frameWidth));
    const int y = std::max(Area.top(), std::min(Corner.y(), Area.bottom() + 1 - h - frameHeight));
    return QRect(x, y, w, h);
}

} // namespace

QColor ColorValueToQColor(quint32 Value, const QColor& SystemText) {
    // Red is in the low byte, with green and blue above it; any bit in the top byte means the
    // system text colour. Example: 0x000000FF is pure red, and 0x80000000 gives SystemText.
    if ((Value & 0xFF000000u) != 0)
        return SystemText;
    return QColor(static_cast<int>(Value & 0xFF), static_cast<int>((Value >> 8) & 0xFF),
                  static_cast<int>((Value >> 16) & 0xFF));
}

quint32 QColorToColorValue(const QColor& Color) {
    return static_cast<quint32>(Color.red()) | (static_cast<quint32>(Color.green()) << 8) |
           (static_cast<quint32>(Color.blue()) << 16);
}

// The four hooks default to Qt dialogs parented to the window; each returns false when the user
// cancels, leaving its argument unchanged.
TMLFormCore::TMLFormCore(QWidget* Window) : QObject(Window), FWindow(Window) {
    ChooseFont = [this](QFont& Font) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, Font, FWindow);
        if (ok)
            Font = chosen;
        return ok;
    };
    ChooseColor = [this](QColor& Color) {
        const QColor chosen = QColorDialog::getColor(Color, FWindow);
        if (!chosen.isValid())
            return false;
        Color = chosen;
        return true;
    };
    AskCaption = [this](QString& Caption) {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(FWindow, QStringLiteral("SET FORM CAPTION"), QStringLiteral("NEW CAPTION"),
                                  QLineEdit::Normal, Caption, &ok);
        if (ok)
            Caption = answer;
        return ok;
    };
    ShowSaveFailure = [this](const QString& Text) {
        QMessageBox box(QMessageBox::Warning, FWindow ? FWindow->windowTitle() : QString(), Text,
                        QMessageBox::Ok, FWindow);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    // Filtering every application event lets the core see key and mouse presses on child controls
    // without a filter on each of them.
    if (qApp)
        qApp->installEventFilter(this);
}

TMLFormCore::~TMLFormCore() {
    Detach();
}

void TMLFormCore::Detach() {
    // The window's destructor calls this before its QObject part deletes the core, so no event or
    // hook reaches the half-destroyed window.
    if (qApp)
        qApp->removeEventFilter(this);
    LoadLanguageHook = nullptr;
    SaveLanguageHook = nullptr;
}

QString TMLFormCore::SectionName() const {
    return FWindow ? ComponentSectionName(FWindow->objectName()) : QString();
}

// ---- window commands ----------------------------------------------------------------------

void TMLFormCore::AddSystemMenu() {
    // Runs once: a filled action list marks it as done.
    if (!FWindow || !FSystemActions.isEmpty())
        return;
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    FSystemActions << separator;
    auto add = [this](const QString& Text, int Command) {
        auto* a = new QAction(Text, this);
        a->setData(Command);
        connect(a, &QAction::triggered, this, [this, Command] { SystemCommand(Command); });
        FSystemActions << a;
    };
    add(QStringLiteral("Font Property"), cmFontProperty);
    add(QStringLiteral("Font Color"), cmFontColor);
    // The language command is offered only when a "language" folder exists in the program folder.
    if (QFileInfo(GetProgramFolder() + QStringLiteral("language")).isDir())
        add(QStringLiteral("Interface Language"), cmLanguage);
    FWindow->addActions(FSystemActions);
    // A main window keeps its own context menu (tool bars); it shows the commands where it likes.
    if (FWindow->contextMenuPolicy() == Qt::DefaultContextMenu && !qobject_cast<QMainWindow*>(FWindow.data()))
        FWindow->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TMLFormCore::showSystemMenu(const QPoint& Global) {
    if (!FWindow || FSystemActions.isEmpty())
        return;
    // The popup menu is built on first use from the same actions and then kept.
    if (!FSystemMenu) {
        FSystemMenu = new QMenu(FWindow);
        FSystemMenu->setObjectName(QStringLiteral("pmnWindowCommands"));
        FSystemMenu->addActions(FSystemActions);
    }
    FSystemMenu->popup(Global);
}

bool TMLFormCore::contextMenu(QContextMenuEvent* Event) {
    // A dialog shows the commands as its own context menu (AddSystemMenu); a main window keeps
    // Qt's and is handled here, once the click has come up to it untaken.
    if (!FWindow || FWindow->contextMenuPolicy() != Qt::DefaultContextMenu)
        return false;
    // Where the click was: the views (trees, grids, lists, the map) have a right click of their
    // own or none, and bars and docks keep the main window's menu of them.
    for (QWidget* w = FWindow->childAt(Event->pos()); w && w != FWindow; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QGraphicsView*>(w) ||
            qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w) || qobject_cast<QMenuBar*>(w))
            return false;
    // Returning true makes eventFilter consume the context-menu event.
    showSystemMenu(Event->globalPos());
    Event->accept();
    return true;
}

// True when Command is one of the three window commands; any other value is left to the caller.
bool TMLFormCore::SystemCommand(int Command) {
    switch (Command) {
    case cmFontProperty:
        OnMyFontMenu();
        return true;
    case cmFontColor:
        OnMyFontColor();
        return true;
    case cmLanguage:
        OnMyLanguage();
        return true;
    default:
        return false;
    }
}

// ---- position -------------------------------------------------------------------------------

void TMLFormCore::SavePosition() {
    if (!FWindow)
        return;
    // A maximised window writes only STATE 2, so the file keeps its last normal geometry; a
    // minimised one writes 1 with its current geometry, and a normal one 0.
    TIniFile ini(posFileName());
    const QString section = SectionName();
    const bool maximized = FWindow->isMaximized();
    if (!maximized) {
        const QRect g = FWindow->geometry();
        // XPOS and YPOS are the frame's corner (pos()) and WIDTH and HEIGTH the client size
        // (geometry()): the same pair LoadPosition restores with move() and resize().
        const QPoint p = FWindow->pos();
        ini.WriteInteger(section, QStringLiteral("XPOS"), p.x());
        ini.WriteInteger(section, QStringLiteral("YPOS"), p.y());
        ini.WriteInteger(section, QStringLiteral("WIDTH"), g.width());
        ini.WriteInteger(section, QStringLiteral("HEIGTH"), g.height());
    }
    ini.WriteInteger(section, QStringLiteral("STATE"), maximized ? 2 : FWindow->isMinimized() ? 1 : 0);
    QString error;
    // A write failure goes to LogUnsavedSettings with the file name; it is not shown to the user.
    if (ini.UpdateFile(&error))
        SettingsSaved(ini.FileName());
    else
        LogUnsavedSettings(ini.FileName(),
                           QStringLiteral("Window position not saved to %1: %2").arg(ini.FileName(), error));
}

bool TMLFormCore::HasSavedPosition() const {
    if (!FWindow)
        return false;
    const TIniFile ini(posFileName());
    const QString section = SectionName();
    // Any one of the five keys counts as a saved position, and then LoadPosition skips
    // placeFirstTime.
    for (const char* key : {"XPOS", "YPOS", "WIDTH", "HEIGTH", "STATE"})
        if (ini.ValueExists(section, QLatin1String(key)))
            return true;
    return false;
}

void TMLFormCore::fitShownWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A maximised, full-screen or minimised window is left to the window system.
    if (!FWindow || !screen ||
        (FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QRect fitted =
        fitInto(screen->availableGeometry(), FWindow->pos(), FWindow->size(), frameMarginsOf(FWindow));
    if (fitted.size() != FWindow->size())
        FWindow->resize(fitted.size());
    if (fitted.topLeft() != FWindow->pos())
        FWindow->move(fitted.topLeft());
}

void TMLFormCore::placeFirstTime() {
    // Used only when the ".pos" file holds nothing for this window.
    switch (FFirstPlacement) {
    case TFirstPlacement::Designed:
        return;
    case TFirstPlacement::Maximized:
        // Keeps any other state flags but clears minimised.
        FWindow->setWindowState((FWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    case TFirstPlacement::ScreenShare: {
        const QScreen* screen = FWindow->screen() ? FWindow->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QSize designed = FWindow->testAttribute(Qt::WA_Resized) ? FWindow->size() : FWindow->sizeHint();
        // Example: an available area of 1920 x 1040 gives 1280 x 693. That is grown to the
        // designed size when the designed size is larger, cut to the area, and centred: x = (1920
        // - 1280) / 2 = 320.
        const QSize size =
            QSize(area.width() * 2 / 3, area.height() * 2 / 3).expandedTo(designed).boundedTo(area.size());
        FWindow->resize(size);
        FWindow->move(area.left() + (area.width() - size.width()) / 2,
                      area.top() + (area.height() - size.height()) / 2);
        return;
    }
    }
}

void TMLFormCore::LoadPosition() {
    if (!FWindow)
        return;
    // Taken before the values below, which fall back to the window's current size and place when a
    // key is missing.
    const bool saved = HasSavedPosition();
    TIniFile ini(posFileName());
    const QString section = SectionName();
    // A window with no stored size keeps its designed one (Qt sizes it from its layout when it is
    // shown); one with no stored place is placed by Qt (a dialog over its parent).
    const bool hasSize = ini.ValueExists(section, QStringLiteral("WIDTH")) ||
                         ini.ValueExists(section, QStringLiteral("HEIGTH")) ||
                         FWindow->testAttribute(Qt::WA_Resized);
    const bool hasPlace = ini.ValueExists(section, QStringLiteral("XPOS")) ||
                          ini.ValueExists(section, QStringLiteral("YPOS")) ||
                          FWindow->testAttribute(Qt::WA_Moved);
    // Without a size set in code, the designed size is the layout's hint, at least its minimum
    // hint and 1 x 1.
    const QSize current =
        FWindow->testAttribute(Qt::WA_Resized)
            ? FWindow->size()
            : FWindow->sizeHint().expandedTo(FWindow->minimumSizeHint()).expandedTo(QSize(1, 1));
    // A hand-edited or damaged file may hold any number: sizes are held to what a window can
    // have and places to as far again, so the sums below cannot overflow.
    const int width =
        std::clamp(ini.ReadInteger(section, QStringLiteral("WIDTH"), current.width()), 0, QWIDGETSIZE_MAX);
    const int height =
        std::clamp(ini.ReadInteger(section, QStringLiteral("HEIGTH"), current.height()), 0, QWIDGETSIZE_MAX);
    int left = std::clamp(ini.ReadInteger(section, QStringLiteral("XPOS"), FWindow->pos().x()),
                          -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    int top = std::clamp(ini.ReadInteger(section, QStringLiteral("YPOS"), FWindow->pos().y()),
                         -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A STATE other than 0, 1 or 2 leaves the window state unchanged.
    const int state = ini.ReadInteger(section, QStringLiteral("STATE"), 0);

    QSize size(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const int sw = screen->geometry().width();
        const int sh = screen->geometry().height();
        const QPoint stored(left, top);
        // Example: on a 1920-pixel screen, a stored left of 3000 with width 800 becomes 1920 - 400
        // = 1520, leaving half the window visible; a window wholly above the screen goes to top 0.
        if (left > sw - 10)
            left = sw - width / 2;
        if (top > sh - 10)
            top = sh - height / 2;
        if (left + width < 0)
            left = -width / 2;
        if (top + height < 0)
            top = 0;
        // A window saved on a larger screen keeps no more than the available area (a maximised
        // one as well, for when it is restored); one whose corner was on the screen is moved so
        // that all of it is, and is fitted again with its frame once it is shown. A window that
        // was beyond an edge comes back half visible, as above.
        const QRect fitted =
            fitInto(screen->availableGeometry(), QPoint(left, top), size, frameMarginsOf(FWindow));
        size = fitted.size();
        // True only when none of the four edge corrections moved the corner; only then is the
        // corner fitted too, and fitted again on the first show, when the frame is known.
        FFitWhenShown = stored == QPoint(left, top);
        if (FFitWhenShown) {
            left = fitted.left();
            top = fitted.top();
        }
    }
    // The normal geometry first: moving or resizing a window clears its maximised state.
    if (hasSize)
        FWindow->resize(size);
    if (hasPlace)
        FWindow->move(left, top);
    // State 1, minimised when saved, opens as a normal window.
    if (state == 0 || state == 1)
        FWindow->setWindowState(FWindow->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    else if (state == 2)
        FWindow->setWindowState((FWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    // The first placement is applied after the values above, which were only the window's own
    // defaults.
    if (!saved)
        placeFirstTime();
}

// ---- font ---------------------------------------------------------------------------------

bool TMLFormCore::SaveFont(QString* Error) {
    if (!FWindow)
        return true;
    // The font goes to the common ini file shared by every window; the colour goes to this
    // window's section of the ".clr" file.
    const QFont f = FWindow->font();
    TIniFile common(GetCommonIniFileName());
    common.WriteString(QStringLiteral("FONT"), QStringLiteral("NAME"), f.family());
    common.WriteInteger(QStringLiteral("FONT"), QStringLiteral("SIZE"), f.pointSize());
    common.WriteString(QStringLiteral("FONT"), QStringLiteral("STYLE"), styleLetters(f));
    common.WriteString(QStringLiteral("FONT"), QStringLiteral("CHARSET"),
                       hex8(static_cast<quint32>(FCharset)));
    QStringList failures;
    QString error;
    // Both files are attempted even when the first one fails; each failure is logged, and all of
    // them are returned joined by line breaks.
    if (!common.UpdateFile(&error))
        failures << QStringLiteral("Font not saved to %1: %2").arg(common.FileName(), error);
    TIniFile clr(clrFileName());
    clr.WriteString(SectionName(), QStringLiteral("FONTCOLOR"), hex8(FFontColor));
    if (!clr.UpdateFile(&error))
        failures << QStringLiteral("Font colour not saved to %1: %2").arg(clr.FileName(), error);
    for (const QString& failure : failures)
        WriteErrorLog(failure);
    if (Error)
        *Error = failures.join(u'\n');
    return failures.isEmpty();
}

void TMLFormCore::LoadFont() {
    if (!FWindow)
        return;
    const TIniFile common(GetCommonIniFileName());
    QFont f = FWindow->font();
    f.setFamily(common.ReadString(QStringLiteral("FONT"), QStringLiteral("NAME"), f.family()));
    const int size = common.ReadInteger(QStringLiteral("FONT"), QStringLiteral("SIZE"), f.pointSize());
    // A size of 0 or less keeps the window's point size.
    if (size > 0)
        f.setPointSize(size);
    const QString style =
        common.ReadString(QStringLiteral("FONT"), QStringLiteral("STYLE"), QString()).toUpper();
    // Each style is set from the letters alone, so a missing STYLE key clears bold, italic,
    // underline and strike-out.
    f.setBold(style.contains(u'B'));
    f.setItalic(style.contains(u'I'));
    f.setUnderline(style.contains(u'U'));
    f.setStrikeOut(style.contains(u'S'));
    // CHARSET is read only when present; an invalid value is logged and FCharset keeps its value.
    if (common.ValueExists(QStringLiteral("FONT"), QStringLiteral("CHARSET"))) {
        const QString text = common.ReadString(QStringLiteral("FONT"), QStringLiteral("CHARSET"), QString());
        quint32 charset = 0;
        if (readHex(text, charset))
            FCharset = static_cast<int>(charset);
        else
            WriteErrorLog(
                QStringLiteral("'%1' is not a valid CHARSET value in %2 [FONT]; the default is used")
                    .arg(text, common.FileName()));
    }
    FWindow->setFont(f);

    const TIniFile clr(clrFileName());
    // The current colour, as eight hex digits, is the default for a window without a FONTCOLOR
    // entry.
    const QString text = clr.ReadString(SectionName(), QStringLiteral("FONTCOLOR"), hex8(FFontColor));
    quint32 color = 0;
    if (readHex(text, color))
        FFontColor = color;
    else
        WriteErrorLog(QStringLiteral("'%1' is not a valid FONTCOLOR value in %2 [%3]; the default is used")
                          .arg(text, clr.FileName(), SectionName()));
    applyFontColor();
}

void TMLFormCore::applyFontColor() {
    if (!FWindow)
        return;
    QPalette pal = FWindow->palette();
    const QPalette system = QApplication::palette(FWindow);
    const QColor c = ColorValueToQColor(FFontColor, system.color(QPalette::WindowText));
    // The colour is that of enabled texts; disabled ones keep the style's colour, so a disabled
    // control (a text button) still looks disabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, role, (FFontColor & 0xFF000000u) ? system.color(group, role) : c);
        // Disabled roles are reset to the system's on every call, which also undoes a colour set
        // earlier.
        pal.setColor(QPalette::Disabled, role, system.color(QPalette::Disabled, role));
    }
    FWindow->setPalette(pal);
}

void TMLFormCore::OnMyFontMenu() {
    if (!FWindow || !ChooseFont)
        return;
    QFont f = FWindow->font();
    // A cancelled dialog changes and saves nothing.
    if (!ChooseFont(f))
        return;
    FWindow->setFont(f);
    FWindow->update();
    // The failure text from SaveFont is shown; SaveFont has already logged it.
    if (QString error; !SaveFont(&error) && ShowSaveFailure)
        ShowSaveFailure(error);
}

void TMLFormCore::OnMyFontColor() {
    if (!FWindow || !ChooseColor)
        return;
    // The dialog starts from the stored colour, or from the palette's text colour when the stored
    // value asks for the system one.
    QColor c = ColorValueToQColor(FFontColor, FWindow->palette().color(QPalette::WindowText));
    if (ChooseColor(c)) {
        FFontColor = QColorToColorValue(c);
        applyFontColor();
        if (QString error; !SaveFont(&error) && ShowSaveFailure)
            ShowSaveFailure(error);
    }
}

// ---- language menu -------------------------------------------------------------------------

QMenu* TMLFormCore::BuildLanguageMenu() {
    if (!FLanguageMenu)
        FLanguageMenu = new QMenu(FWindow);
    // Rebuilt on every call, so folders added or removed since the last call are picked up; with
    // no readable folder the menu is left empty and nullptr is returned.
    FLanguageMenu->clear();
    QDir dir(GetProgramFolder() + QStringLiteral("language"));
    if (!dir.exists() || !dir.isReadable())
        return nullptr;
    // Plain folders only: hidden ones are not offered.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    // Entries come sorted by name, without symbolic links.
    for (const QFileInfo& fi : entries) {
        const QString name = fi.fileName().trimmed();
        if (name == QStringLiteral(".") || name == QStringLiteral(".."))
            continue;
        // The name goes into "common.ini" as one value: a line break in it would add lines.
        if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 32; }))
            continue;
        QAction* a = FLanguageMenu->addAction(fi.fileName());
        // The action's text is read when it is clicked and passed to LanguageItemClick as the
        // folder name.
        connect(a, &QAction::triggered, this, [this, a] { LanguageItemClick(a->text()); });
    }
    return FLanguageMenu;
}

void TMLFormCore::OnMyLanguage() {
    if (QMenu* menu = BuildLanguageMenu())
        menu->popup(QCursor::pos());
}

void TMLFormCore::LanguageItemClick(const QString& ItemCaption) {
    QString name = ItemCaption;
    // '&' characters are removed before the name is stored.
    name.remove(u'&');
    {
        TIniFile common(GetCommonIniFileName());
        common.WriteString(QStringLiteral("PATHS"), QStringLiteral("LANGUAGE"), name);
        QString error;
        if (!common.UpdateFile(&error)) {
            const QString failure =
                QStringLiteral("Language choice not saved to %1: %2").arg(common.FileName(), error);
            // Logged and shown, but the window's texts are still reloaded below.
            WriteErrorLog(failure);
            if (ShowSaveFailure)
                ShowSaveFailure(failure);
        }
    }
    const TIniFile common(GetCommonIniFileName());
    // The language file comes from the PATHS LANGUAGE value as read back from common.ini, "." when
    // it holds none; the window's texts are then applied through LoadLanguageHook.
    SetLanguageFile(LanguageFilePathFor(
        common.ReadString(QStringLiteral("PATHS"), QStringLiteral("LANGUAGE"), QStringLiteral("."))));
    if (LoadLanguageHook)
        LoadLanguageHook();
}

// ---- translate mode -----------------------------------------------------------------------

void TMLFormCore::SetTranslateEvent() {
    TIniFile ini(GetIniFileName());
    // Any non-zero number turns translate mode on. Example: a stored "5" turns it on and is
    // rewritten as "1".
    FTranslateMode = ini.ReadInteger(QStringLiteral("SYSTEM"), QStringLiteral("TRANSLATE_MODE"), 0) != 0;
    // Written back only when the file does not hold it as it is: opening a window writes nothing
    // then (and never fails on a full disk).
    const QString text = FTranslateMode ? QStringLiteral("1") : QStringLiteral("0");
    if (ini.ValueExists(QStringLiteral("SYSTEM"), QStringLiteral("TRANSLATE_MODE")) &&
        ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("TRANSLATE_MODE"), QString()) == text)
        return;
    ini.WriteInteger(QStringLiteral("SYSTEM"), QStringLiteral("TRANSLATE_MODE"), FTranslateMode ? 1 : 0);
    QString error;
    if (ini.UpdateFile(&error))
        SettingsSaved(ini.FileName());
    else
        LogUnsavedSettings(ini.FileName(),
                           QStringLiteral("Translate mode not saved to %1: %2").arg(ini.FileName(), error));
}

void TMLFormCore::TranslateControl(QWidget* Target) {
    // One translation at a time: while an edit box is open, further calls return at once.
    if (!FWindow || !Target || FTranslateEdit)
        return;
    if (Target == FWindow) {
        QString caption = FWindow->windowTitle();
        // Cancel leaves the title unchanged.
        if (AskCaption && AskCaption(caption))
            FWindow->setWindowTitle(CaptionWithVersion(CaptionWithoutVersion(caption)));
    } else {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(Target))
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(Target))
            text = g->title();
        else if (auto* b = qobject_cast<QAbstractButton*>(Target))
            text = b->text();
        else
            return;
        QWidget* parent = Target->parentWidget() ? Target->parentWidget() : FWindow.data();
        // The edit box is placed over the control, 1 pixel inside its geometry, in the control's
        // parent so that the coordinates match.
        auto* edit = new QLineEdit(parent);
        FTranslateEdit = edit;
        edit->setFrame(false);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: red; color: white; }"));
        edit->setGeometry(Target->geometry().adjusted(1, 1, -1, -1));
        edit->setText(text);
        // Tag 99 marks the edit as open; the focus-out branch of eventFilter sets it to 0 and
        // quits the loop.
        edit->setProperty("tag", 99);
        edit->installEventFilter(this);
        edit->show();
        edit->raise();
        edit->setFocus(Qt::OtherFocusReason);
        // Nested loop until the edit loses the focus (TranslateEditExit sets its tag to 0).
        QEventLoop loop;
        // Destroying the edit, for example with its window, also ends the loop.
        connect(edit, &QObject::destroyed, &loop, &QEventLoop::quit);
        edit->setProperty("tavoLoop", QVariant::fromValue(static_cast<void*>(&loop)));
        const QPointer<TMLFormCore> self(this);
        const QPointer<QWidget> target(Target);
        // The focus may already have left during show or setFocus. Then the tag is 0 and the loop,
        // which no focus-out could quit any more, is not entered.
        if (edit->property("tag").toInt() == 99)
            loop.exec();
        // These checks end the call when the core, the edit, the window or the control went away
        // while the nested loop ran.
        if (!self || !FTranslateEdit || !FWindow || !target)
            return; // the window or the control went away meanwhile
        text = edit->text();
        // A label takes the text as plain text through SetLabelPlainText.
        if (auto* l = qobject_cast<QLabel*>(Target))
            SetLabelPlainText(l, text);
        else if (auto* g = qobject_cast<QGroupBox*>(Target))
            g->setTitle(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(Target))
            b->setText(text);
        edit->removeEventFilter(this);
        edit->hide();
        edit->deleteLater();
        // Cleared before the save below, which passes true so the new text reaches the file even
        // when the section exists.
        FTranslateEdit = nullptr;
    }
    // The reason is in the error log, written by the language routines.
    if (SaveLanguageHook && !SaveLanguageHook(true) && ShowSaveFailure)
        ShowSaveFailure(QStringLiteral("Language file %1 cannot be written: the error log says why")
                            .arg(LanguageFileName()));
}

// ---- keys -----------------------------------------------------------------------------------

void TMLFormCore::NextControl(bool IsEnter, bool IsTab) {
    Q_UNUSED(IsEnter);
    // IsEnter is not used; the move depends only on the direction and IsTab.
    FocusNeighbourControl(true, IsTab);
}

void TMLFormCore::PrevControl(bool IsEnter, bool IsTab) {
    Q_UNUSED(IsEnter);
    FocusNeighbourControl(false, IsTab);
}

bool TMLFormCore::FocusNeighbourControl(bool Forward, bool IsTab) {
    if (!FWindow)
        return false;
    QWidget* start = FWindow->focusWidget();
    if (!start || start == FWindow)
        return false;
    QWidget* parent = start->parentWidget();
    // For arrow keys and Enter (IsTab false), a text edit, item view or combo box keeps the key.
    if (!IsTab && keepsArrowKeys(start))
        return false;
    QWidget* c = start;
    // The focus chain is circular; stop when it comes back to the start.
    for (int guard = 0; guard < 100000; ++guard) {
        // The iteration bound stops the walk even if the chain never comes back to the start.
        c = Forward ? c->nextInFocusChain() : c->previousInFocusChain();
        if (!c || c == start)
            return false;
        // Skips widgets of other windows, widgets that are disabled, hidden or take no tab focus,
        // and widgets whose focus goes to a proxy.
        if (c->window() != FWindow || !takesTabFocus(c) || c->focusProxy())
            continue;
        // The focus moves only among siblings of the current control; with no such sibling, the
        // key is not taken.
        if (c->parentWidget() == parent) {
            c->setFocus(Forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool TMLFormCore::handleKey(QWidget* Target, int Key) {
    // Acts on the window's focus widget, which eventFilter has checked is Target.
    Q_UNUSED(Target);
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QWidget* focus = FWindow->focusWidget();
        // A push button takes Enter itself, and so does a dialog with a default button.
        if (qobject_cast<QPushButton*>(focus))
            return false;
        // In a dialog, a visible, enabled default button gets Enter through the dialog.
        if (qobject_cast<QDialog*>(FWindow.data())) {
            for (QPushButton* b : FWindow->findChildren<QPushButton*>())
                if (b->isDefault() && b->isVisible() && b->isEnabled())
                    return false;
        }
        // Otherwise Enter moves forward like Down; true consumes the key.
        return FocusNeighbourControl(true, false);
    }
    case Qt::Key_Down:
        return FocusNeighbourControl(true, false);
    case Qt::Key_Up:
        return FocusNeighbourControl(false, false);
    default:
        return false;
    }
}

bool TMLFormCore::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    // Most events fail this first test, which keeps the application-wide filter cheap.
    if (!FWindow || (type != QEvent::KeyPress && type != QEvent::MouseButtonPress &&
                     type != QEvent::FocusOut && type != QEvent::ContextMenu && type != QEvent::Show))
        return false;
    if (type == QEvent::ContextMenu)
        return Watched == FWindow && contextMenu(static_cast<QContextMenuEvent*>(Event));
    if (type == QEvent::Show) {
        // Shown for the first time since its place was loaded: now with the frame it has.
        if (Watched == FWindow && FFitWhenShown) {
            // Cleared first, so only the first show after LoadPosition refits the window.
            FFitWhenShown = false;
            fitShownWindow();
        }
        return false;
    }
    if (Watched == FTranslateEdit && Event->type() == QEvent::FocusOut) {
        // Leaving the edit box ends the translation of its control.
        FTranslateEdit->setProperty("tag", 0);
        // The loop pointer was stored on the edit by TranslateControl; quitting returns control
        // there.
        if (auto* loop = static_cast<QEventLoop*>(FTranslateEdit->property("tavoLoop").value<void*>()))
            loop->quit();
        return false;
    }
    auto* w = qobject_cast<QWidget*>(Watched);
    // Events of other windows' widgets are left alone, since every core sees every event.
    if (!w || w->window() != FWindow)
        return false;
    // A key press delivered to any other widget of the window is left untouched.
    if (Event->type() == QEvent::KeyPress && w->isWidgetType() && w == FWindow->focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(Event);
        return handleKey(w, key->key());
    }
    if (FTranslateMode && Event->type() == QEvent::MouseButtonPress && !FTranslateEdit) {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        // The translate chord is Shift and Ctrl held with the right button pressed.
        const bool chord = (mouse->modifiers() & Qt::ShiftModifier) &&
                           (mouse->modifiers() & Qt::ControlModifier) && (mouse->buttons() & Qt::RightButton);
        const bool translatable = w == FWindow || qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) ||
                                  qobject_cast<QPushButton*>(w);
        if (chord && translatable) {
            // Consumed, so the click does not also act on the control.
            TranslateControl(w);
            return true;
        }
    }
    return false;
}
