#pragma once
// Free routines every unit of the three programs uses: number checks, substring replacement,
// the names of the program's own files and the error log.

#include <QString>

bool IsIntegerText(const QString& Text);
bool IsHexText(const QString& Text);
// Throws std::runtime_error when NewValue contains OldValue (the loop would never end).
QString ReplaceSubstring(const QString& Source, const QString& OldValue, const QString& NewValue);

// The program folder: the folder named by the environment variable TAVO_PROGRAM_DIR, or else the
// folder of the running executable. Always ends with '/'.
QString GetProgramFolder();
// Full path and name of the running program as seen in the program folder
// (program folder + executable file name, e.g. ".../program/TAVOMON").
QString GetModulePath();
// Overrides the program path (tests and tools that act as one of the programs). An empty text
// returns to the default.
void SetModulePath(const QString& Path);
// Replaces the extension of the file name part of Path (or appends Ext when there is none).
QString ChangeFileExt(const QString& Path, const QString& Ext);
QString GetIniFileName();
QString GetCommonIniFileName();
// Resolves a relative path against the program folder; absolute paths are returned unchanged.
QString ProgramRelativePath(const QString& Path);

// A text as one line of a log: carriage return and line feed become "{CR}" and "{LF}", every
// other control character (C0, DEL, C1 such as U+0085) and the line and paragraph separators
// U+2028 and U+2029 become "{U+XXXX}", so no text can end a line or forge the next one in any
// viewer.
QString EscapeLogText(const QString& Msg);

// Appends "YYYY.MM.DD HH:NN:SS: Msg" to the program's ".err" file. Never throws; thread safe.
// Msg is written through EscapeLogText, so one call always gives one line. A line the file cannot
// take (a full disk, the file held by another program past the retries) goes to standard error,
// with the file's name and the reason.
void WriteErrorLog(const QString& Msg);

// Settings nobody asked to save at that moment (the log level at start, the translate mode, a
// window's place or texts as it closes, a text added to the message catalogue) that could not be
// written: Text goes to the error log the first time for File, and not again until
// SettingsSaved(File) says it was written since.
void LogUnsavedSettings(const QString& File, const QString& Text);
void SettingsSaved(const QString& File);

// The server's own log: the program's file name with ".log". A line "YYYY.MM.DD HH:NN:SS : text"
// is appended when Level >= LogLevel(); opening is retried like the error log's, and a message
// that cannot be written is reported in the error log instead. Shares the error log's lock.
// Never throws.
bool IsLogLevelOn(int Level);
void WriteLogLine(int Level, const QString& Text);

// Dotted IPv4 address with four parts from 0 to 254 (each part as IsIntegerText takes it,
// decimal or hexadecimal after "$"). A part that passes IsIntegerText but does not convert (such
// as 1-2) makes it false; it never throws.
bool IsValidIPAddress(const QString& Text);
// Text read as a hexadecimal number ("$" put in front when it has none), as a 32-bit signed
// value. Throws std::invalid_argument when the text does not convert.
qint32 HexTextToInt(const QString& Text);

// [LOGGING] LOGLEVEL of the program's own ini file, read once by InitLogLevel (default 0) and
// written straight back so the key exists afterwards (only when the file does not hold it as it
// is). InitLogLevel returns false (with the reason in Error) when the program may not create or
// write the ini file (its folder or the file cannot be written, or it is not a file): a program
// cannot run in such a folder. A write that fails otherwise (a full disk) is said once in the
// error log (LogUnsavedSettings) and the program goes on: true.
int LogLevel();
bool InitLogLevel(QString* Error = nullptr);

// Let the calling thread handle its pending events while it waits (the main thread; on other
// threads PumpOneMessage does nothing and the other two merely sleep). PumpOneMessage returns true
// when it handled something, false when nothing was pending.
bool PumpOneMessage();
void ProcessPendingMessages();
void DelayWithMessages(int Count);
