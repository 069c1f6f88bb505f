#pragma once
// Writing a file of the report engine (a template, a PDF) all or nothing.

#include <QString>

#include <functional>

class QIODevice;

// Makes the file's folder when needed and writes the file through a QSaveFile: Write fills the
// device and returns false (with the reason in Why) when it fails. The file is replaced only when
// everything was written; otherwise the old one stays. False with the reason in Why.
bool WriteReportFile(const QString& FileName, const std::function<bool(QIODevice&, QString&)>& Write,
                     QString& Why);
