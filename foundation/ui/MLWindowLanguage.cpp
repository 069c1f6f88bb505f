/*
 * Applies a language file's texts to a window or frame and writes the window's texts back. Load
 * and save both gather the component's objects through collectOwned, which skips other top-level
 * windows and sets marked frames aside; each frame is then handled by a recursive call with its
 * own section. Grid column titles live in a section per grid, keyed by field names that
 * gridFieldNames stores on the grid, so later calls reuse the first names found. A hint that looks
 * like markup is shown escaped while its plain text is kept in a property, which saveOne reads
 * back through plainHint. The two public entry points catch std::exception and write it to the
 * error log.
 */
#include "MLWindowLanguage.h"

#include "MLfmt.h"
#include "TIniFile.h"
#include "uUtils.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace {

// Dynamic property that marks a frame; MarkAsLanguageFrame sets it and IsLanguageFrame reads it.
const char* const kFrameProperty = "tavoLanguageFrame";
// Field names recorded for a grid's columns, so a later call still finds them after the header
// texts were translated.
const char* const kFieldNamesProperty = "tavoFieldNames";
// Unescaped hint text kept beside the escaped tool tip, so saving writes the text and not its HTML
// wrapper.
const char* const kPlainHintProperty = "tavoPlainHint";

// Texts from a language file are plain text: Qt would take a label such as "<none>" or a hint
// such as "<Enter> confirms" for markup and show nothing of it. A hint that looks like markup is
// shown through an escaped form (PlainTextToolTip); the plain text is kept for saving.

void setPlainHint(QWidget* W, const QString& Text) {
    // Example: "<Enter> confirms" passes mightBeRichText, so the text is stored in the property
    // and the tool tip shows its escaped form.
    if (Qt::mightBeRichText(Text)) {
        W->setProperty(kPlainHintProperty, Text);
        W->setToolTip(PlainTextToolTip(Text));
    } else {
        // Clearing the property keeps an older markup hint from being returned for this new tool
        // tip.
        W->setProperty(kPlainHintProperty, QVariant());
        W->setToolTip(Text);
    }
}

QString plainHint(const QWidget* W) {
    const QVariant plain = W->property(kPlainHintProperty);
    // The property counts only while the tool tip still equals its escaped form; if other code has
    // set the tool tip since, that tool tip is returned instead.
    if (plain.isValid() && W->toolTip() == PlainTextToolTip(plain.toString()))
        return plain.toString();
    return W->toolTip();
}

// An ini value is one line: line breaks in texts are stored as "{LF}" and "{CR}", as in the
// message catalogue.
QString encodeValue(const QString& Text) {
    QString t = Text;
    t.replace(QStringLiteral("\n"), QStringLiteral("{LF}"));
    t.replace(QStringLiteral("\r"), QStringLiteral("{CR}"));
    return t;
}

QString decodeValue(const QString& Text) {
    QString t = Text;
    t.replace(QStringLiteral("{LF}"), QStringLiteral("\n"));
    t.replace(QStringLiteral("{CR}"), QStringLiteral("\r"));
    return t;
}

// Unnamed objects and names starting with "qt_" get no keys and never match a key.
bool isOwnName(const QString& Name) {
    return !Name.isEmpty() && !Name.startsWith(QStringLiteral("qt_"));
}

// Everything Component owns, in creation order: its descendants, without those inside a frame
// (they belong to the frame) and without other windows.
void collectOwned(const QObject* Parent, QList<QObject*>& Out, QList<QWidget*>& Frames) {
    // A QMenu is a top-level widget but is still collected, because its actions are the window's
    // menu items; any other top-level child is skipped together with everything inside it.
    for (QObject* child : Parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
            continue;
        // The frame's contents are not collected here; they are handled when loadOne or saveOne
        // recurse on the frame.
        if (IsLanguageFrame(child)) {
            Frames << static_cast<QWidget*>(child);
            continue;
        }
        Out << child;
        // Depth first, so a child comes before its own descendants; loadOne's name lookup takes
        // the first match in this order.
        collectOwned(child, Out, Frames);
    }
}

// Spin boxes count as edit boxes; a combo box counts only when editable, so a fixed choice list
// still has its current text translated.
bool isEditBox(const QObject* o) {
    if (qobject_cast<const QLineEdit*>(o) || qobject_cast<const QTextEdit*>(o) ||
        qobject_cast<const QPlainTextEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o))
        return true;
    if (auto* combo = qobject_cast<const QComboBox*>(o))
        return combo->isEditable();
    return false;
}

bool isMenuItem(const QObject* o) {
    return qobject_cast<const QAction*>(o) || qobject_cast<const QMenu*>(o);
}

QTabWidget* tabOwnerOf(QWidget* page, int* index) {
    // A QTabWidget holds its pages in an inner QStackedWidget, so a page's tab widget is its
    // grandparent.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    if (!stack)
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (!tabs)
        return nullptr;
    *index = tabs->indexOf(page);
    // indexOf returns -1 when the widget is not a page of that tab widget; the page then has no
    // text.
    return *index >= 0 ? tabs : nullptr;
}

QString controlText(QObject* o) {
    // The first matching type wins, checked in this order; a tab page's text is its tab's label.
    if (auto* l = qobject_cast<QLabel*>(o))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(o))
        return g->title();
    if (auto* c = qobject_cast<QComboBox*>(o))
        return c->currentText();
    if (auto* w = qobject_cast<QWidget*>(o)) {
        int index = -1;
        if (QTabWidget* tabs = tabOwnerOf(w, &index))
            return tabs->tabText(index);
    }
    return {};
}

void setControlText(QObject* o, const QString& Text) {
    // Labels go through SetLabelPlainText, so a text from the file is never taken for markup.
    if (auto* l = qobject_cast<QLabel*>(o))
        SetLabelPlainText(l, Text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(Text);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(Text);
    else if (auto* c = qobject_cast<QComboBox*>(o))
        c->setCurrentText(Text);
    else if (auto* w = qobject_cast<QWidget*>(o)) {
        int index = -1;
        if (QTabWidget* tabs = tabOwnerOf(w, &index))
            tabs->setTabText(index, Text);
    }
}

QString menuCaption(QObject* o) {
    if (auto* m = qobject_cast<QMenu*>(o))
        return m->title();
    if (auto* a = qobject_cast<QAction*>(o))
        return a->isSeparator() ? QStringLiteral("-") : a->text();
    return {};
}

void setMenuCaption(QObject* o, const QString& Text) {
    if (auto* m = qobject_cast<QMenu*>(o))
        m->setTitle(Text);
    else if (auto* a = qobject_cast<QAction*>(o))
        a->setText(Text);
}

QStringList gridFieldNames(QTableView* Grid) {
    QAbstractItemModel* model = Grid->model();
    if (!model)
        return {};
    QStringList recorded = Grid->property(kFieldNamesProperty).toStringList();
    QStringList names;
    for (int col = 0; col < model->columnCount(); ++col) {
        const QVariant user = model->headerData(col, Qt::Horizontal, Qt::UserRole);
        // Example: a column with no UserRole name and nothing recorded that shows "Name" gets the
        // field name "Name"; once a load translates the header, the recorded "Name" is still used.
        if (user.isValid() && !user.toString().isEmpty())
            names << user.toString();
        else if (col < recorded.size())
            names << recorded[col];
        else
            names << model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    // Stored on every call, so the names found the first time stay fixed for the grid.
    Grid->setProperty(kFieldNamesProperty, names);
    return names;
}

void loadOne(QWidget* Component, const QString& FileName) {
    // The file name is recorded before any check, even when it is blank.
    SetLanguageFileName(FileName);
    const QString section = ComponentSectionName(Component->objectName());
    // A blank name gives an empty path, which reads as empty, so every ReadString below returns
    // its default.
    const QString file = FileName.trimmed().isEmpty() ? QString() : ProgramRelativePath(FileName);
    TIniFile ini(file, TIniFile::Encoding::Utf16);

    QList<QObject*> owned;
    QList<QWidget*> frames;
    collectOwned(Component, owned, frames);

    for (QObject* o : owned) {
        auto* grid = qobject_cast<QTableView*>(o);
        if (!grid || !grid->model() || !isOwnName(grid->objectName()))
            continue;
        const QStringList fields = gridFieldNames(grid);
        // The default is the field name, so a column with no key gets its field name as title.
        for (int col = 0; col < fields.size(); ++col)
            grid->model()->setHeaderData(
                col, Qt::Horizontal,
                decodeValue(ini.ReadString(grid->objectName(), fields[col], fields[col])), Qt::DisplayRole);
    }

    if (Component->isWindow()) {
        // The version suffix is removed before the lookup and added back afterwards, so repeated
        // loads never add it twice.
        QString caption = CaptionWithoutVersion(Component->windowTitle());
        caption = decodeValue(ini.ReadString(section, QStringLiteral("Caption"), encodeValue(caption)));
        Component->setWindowTitle(CaptionWithVersion(caption));
    }

    // Keys are compared upper-cased; "Caption" was handled above and keys without a dot are
    // ignored.
    for (const QString& key : ini.ReadSection(section)) {
        const QString upper = key.toUpper();
        if (upper == QStringLiteral("CAPTION"))
            continue;
        const qsizetype dot = upper.indexOf(u'.');
        if (dot < 0)
            continue;
        const QString name = upper.left(dot);
        const QString property = upper.mid(dot + 1).left(255);
        QObject* target = nullptr;
        // Names are compared without regard to case; the first object in collection order wins.
        for (QObject* o : owned)
            if (isOwnName(o->objectName()) && o->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                target = o;
                break;
            }
        // A key that names an edit box is ignored, so its typed text is never replaced.
        if (!target || isEditBox(target))
            continue;
        const QString value = decodeValue(ini.ReadString(section, key, QString()));
        if (isMenuItem(target)) {
            if (property == QStringLiteral("CAPTION"))
                setMenuCaption(target, value);
        } else if (auto* w = qobject_cast<QWidget*>(target)) {
            if (property == QStringLiteral("CAPTION"))
                setControlText(w, value);
            else if (property == QStringLiteral("HINT"))
                setPlainHint(w, value);
        }
    }

    // Each frame reads its own section from the same file.
    for (QWidget* frame : frames)
        loadOne(frame, FileName);
}

bool saveOne(QWidget* Component, const QString& FileName, bool Force) {
    SetLanguageFileName(FileName);
    // A blank name writes nothing and counts as success.
    if (FileName.trimmed().isEmpty())
        return true;
    const QString section = ComponentSectionName(Component->objectName());
    TIniFile ini(ProgramRelativePath(FileName), TIniFile::Encoding::Utf16);
    bool written = false;
    auto write = [&ini, &written](const QString& Section, const QString& Key, const QString& Value) {
        ini.WriteString(Section, Key, Value);
        written = true;
    };

    QList<QObject*> owned;
    QList<QWidget*> frames;
    collectOwned(Component, owned, frames);

    for (QObject* o : owned) {
        auto* grid = qobject_cast<QTableView*>(o);
        // An existing grid section is left alone, even when Force is true.
        if (!grid || !grid->model() || !isOwnName(grid->objectName()) ||
            ini.SectionExists(grid->objectName()))
            continue;
        const QStringList fields = gridFieldNames(grid);
        for (int col = 0; col < fields.size(); ++col)
            write(grid->objectName(), fields[col],
                  encodeValue(grid->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString()));
    }

    // The component's own section is written only when it is missing or forced, so keys already in
    // the file are overwritten only by a forced save.
    if (!ini.SectionExists(section) || Force) {
        if (Component->isWindow())
            write(section, QStringLiteral("Caption"),
                  encodeValue(CaptionWithoutVersion(Component->windowTitle())));
        for (QObject* o : owned) {
            if (!isOwnName(o->objectName()) || isEditBox(o))
                continue;
            if (isMenuItem(o)) {
                const QString caption = menuCaption(o);
                // Separators and empty captions get no key.
                if (caption != QStringLiteral("-") && !caption.isEmpty())
                    write(section, o->objectName() + QStringLiteral(".Caption"), encodeValue(caption));
                continue;
            }
            auto* w = qobject_cast<QWidget*>(o);
            if (!w)
                continue;
            const QString text = controlText(w);
            if (!text.isEmpty())
                write(section, o->objectName() + QStringLiteral(".Caption"), encodeValue(text));
            // plainHint gives the unescaped text, so the file gets the hint as typed.
            const QString hint = plainHint(w);
            if (!hint.isEmpty())
                write(section, o->objectName() + QStringLiteral(".Hint"), encodeValue(hint));
        }
    }

    // Nothing to add (every section there already, nothing forced): nothing is written, so
    // closing a window on a full disk fails at nothing.
    bool ok = true;
    // The file is updated only if at least one key was written.
    if (written) {
        QString error;
        ok = ini.UpdateFile(&error);
        const QString failure =
            QStringLiteral("Language file %1 cannot be written: %2").arg(ini.FileName(), error);
        // A forced save logs every failure; an unforced one goes through LogUnsavedSettings, which
        // logs once per file until SettingsSaved records a later success.
        if (ok)
            SettingsSaved(ini.FileName());
        else if (Force)
            WriteErrorLog(failure);
        else
            LogUnsavedSettings(ini.FileName(), failure);
    }
    for (QWidget* frame : frames)
        ok = saveOne(frame, FileName, false) && ok;
    return ok;
}

} // namespace

QString PlainTextToolTip(const QString& Text) {
    // Text that does not look like markup is returned unchanged; otherwise it is escaped inside a
    // paragraph with white-space:pre, so its spaces and line breaks stay as they are.
    if (!Qt::mightBeRichText(Text))
        return Text;
    return QStringLiteral("<p style='white-space:pre'>") + Text.toHtmlEscaped() + QStringLiteral("</p>");
}

void SetLabelPlainText(QLabel* Label, const QString& Text) {
    if (!Label)
        return;
    // Only a label still guessing its format (AutoText) is switched to plain text.
    if (Label->textFormat() == Qt::AutoText)
        Label->setTextFormat(Qt::PlainText);
    Label->setText(Text);
}

void MarkAsLanguageFrame(QWidget* Frame) {
    if (Frame)
        Frame->setProperty(kFrameProperty, true);
}

bool IsLanguageFrame(const QObject* Object) {
    return Object && Object->property(kFrameProperty).toBool();
}

void LoadComponentLanguage(QWidget* Component, const QString& FileName) {
    if (!Component)
        return;
    try {
        // Any std::exception from reading the file is logged, and the component keeps whatever
        // texts were set before it.
        loadOne(Component, FileName);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Language of %1 not loaded: %2")
                          .arg(Component->objectName(), QString::fromLocal8Bit(e.what())));
    }
}

bool SaveComponentLanguage(QWidget* Component, const QString& FileName, bool Force) {
    if (!Component)
        return false;
    try {
        // Any std::exception is logged and the call then returns false, as for a failed write.
        return saveOne(Component, FileName, Force);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Language of %1 not saved: %2")
                          .arg(Component->objectName(), QString::fromLocal8Bit(e.what())));
    }
    return false;
}
