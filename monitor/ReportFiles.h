#pragma once
// Where the history and values windows find their report templates: "reports/<language>/<name>.fr3"
// when that file exists, else "reports/<name>.fr3" (not checked), the language being "common.ini"
// [PATHS] LANGUAGE (default "."). Paths are relative to the program folder.

#include <QString>

// The template of a name for the current language.
QString GetReportFileName(const QString& Name);
// The history window's template ("simple").
QString GetHistoryReportFile();
// The values window's template: the tag's own, else the general "values" template. A tag that
// cannot be a file name (a path delimiter, "." or "..") has no template of its own.
QString FindValuesReport(const QString& EventTag);
