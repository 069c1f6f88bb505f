#pragma once
// The current language and the message catalogue.
//
// A language is a pair of UTF-16 ini files: the language file (".lng", the texts of the windows,
// one section per window) and beside it the message catalogue (same path, ".msg"), which holds
// the texts the code composes at run time, looked up by their English text under a section
// ("DEFAULT", "STATES", "MESSAGES", ...). The window routines that apply a language file to a
// window live in the user-interface layer (MLWindowLanguage.h).
//
// Relative language paths are taken from the program folder; the current directory of the
// process is never changed.

#include <QString>

// Sets the current language file. When the folder part of Path exists or can be created, Path is
// used; otherwise (also for a bare file name without a folder part) the program path with ".lng".
// Never fails.
void SetLanguageFile(const QString& Path);
// The current language file; empty while no language is in use.
QString LanguageFileName();
// Sets LanguageFileName as it is, without any check (the window routines record the file they
// were given this way). An empty text switches the language off.
void SetLanguageFileName(const QString& FileName);
// The language file of a language folder: "language/<LanguageName>/<program file name>.lng",
// relative to the program folder. A trailing path delimiter is dropped; a name that would leave
// the folder "language" ("..", "../x") is taken as ".".
QString LanguageFilePathFor(const QString& LanguageName);
// The language name as a folder name below a folder of the program ("language", "reports"): a
// trailing path delimiter dropped, back slashes made forward; a name that would leave that folder
// ("..", "../x") or is empty becomes ".".
QString LanguageFolderName(const QString& LanguageName);
// Program start: when the folder "language" exists in the program folder, sets the language file
// of the language named by "common.ini" [PATHS] LANGUAGE (default ".") and returns true.
bool SetStartupLanguage();
// The message catalogue of the current language: the language file's full path with ".msg";
// empty when no language is in use.
QString MessageCatalogueFileName();

// The translation of Text in Section of the message catalogue. With no language in use the text
// comes back unchanged and no file is touched. A text that is not in the catalogue yet is added
// with itself as value (the catalogue file is created when missing) and comes back unchanged.
// Never throws: a catalogue that cannot be written is reported once in the error log and the text
// comes back unchanged. May be called from any thread.
QString GetLocalizedMessage(const QString& Text, const QString& Section = QStringLiteral("DEFAULT"));

// Catalogue keys: the text with line feeds and carriage returns as "{LF}" and "{CR}", and the
// characters an ini line cannot carry in a key ("=" anywhere, "[" or ";" at the start, blanks and
// control characters at either end) written as "{EQ}", "{LB}", "{SC}", "{SP}" and "{Cnn}" (nn the
// character's code in two hexadecimal digits). DecodeCatalogueText undoes all of them.
QString EncodeCatalogueKey(const QString& Text);
QString DecodeCatalogueText(const QString& Text);

// " - 1.10": a blank, a dash, a blank and the version, appended to every window caption.
QString GetVersionSuffix();
// Appends the version suffix to Caption as "Caption  - 1.10" unless Caption already ends with it.
QString CaptionWithVersion(const QString& Caption);
// Removes the first occurrence of the version suffix and the blank the caption routine put before
// it, so a saved caption never carries the suffix.
QString CaptionWithoutVersion(const QString& Caption);

// The ini section of a window or frame: its name cut before the first "_" ("Users_form" -> "Users").
QString ComponentSectionName(const QString& ComponentName);
