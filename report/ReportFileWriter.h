#pragma once
// Writing a file of the report engine (a template, a PDF) all or nothing.

#include <QString>

#include <functional>

class QIODevice;

// Makes the file's folder when needed, lets Write fill a device in memory (false, with the reason
// in its second argument, when it fails) and writes the bytes as the file through WriteWholeFile.
// The file is replaced only when everything was written; otherwise the old one stays. False with
// "\"<file>\" not written: <reason>" in Why.
bool WriteReportFile(const QString& FileName, const std::function<bool(QIODevice&, QString&)>& Write,
                     QString& Why);
