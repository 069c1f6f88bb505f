#pragma once
// A panel's device model as the entities and lists see it: a byte memory they read from, a
// record of every request and write, and the reports of entities without a map item.

#include "TDeviceAccess.h"
#include "TDeviceModelProfile.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

#include <pugixml.hpp>

struct TReadRequest {
    int Address;
    int Length;
    bool operator==(const TReadRequest& o) const { return Address == o.Address && Length == o.Length; }
};

struct TEntityReport {
    QString Key;
    QString Tag;
    QString Parameter;
    QString Value;
    QString State;
    bool NeedConfirmation;
    std::thread::id Thread;
};

class TFakeDevice : public TDeviceAccess {
public:
    explicit TFakeDevice(QString Key = QStringLiteral("PANEL-1"));

    QString Key() const override { return FKey; }
    bool ReadData(int BaseAddr, int DataLength, TByteStream* mem) override;
    bool ReadData(TMBTypeClass* item) override;
    bool WriteData(TMBTypeClass* item) override;
    TWriteResult WriteData(const QString& data) override;
    void EntityNotify(TMBEntity* Sender, const QString& ChangeEventTag, const QString& ParameterName,
                      const QString& Value, const QString& State, bool NeedConfirmation) override;

    // Panel memory (64 KiB, zero at first).
    void Poke(int Address, const QByteArray& Bytes);

    QList<TReadRequest> Reads;
    QStringList Writes;
    QList<TEntityReport> Reports;
    // Reads starting at one of these addresses fail.
    QSet<int> FailAt;
    bool WriteResult = true;
    // What a command write answers.
    TWriteResult CommandResult = TWriteResult::Sent;
    // Runs inside every command write (before it answers).
    std::function<void()> OnWrite;
    // Runs inside every read (before it answers), with the address read.
    std::function<void(int)> OnRead;
    // When set, every entity report raises an error with this message (a failing listener).
    QString ReportError;

private:
    QString FKey;
    QByteArray FMemory;
};

// Parses a description held in a string (whitespace kept, as files are read).
std::shared_ptr<pugi::xml_document> ParseXml(const char* Text);
// Loads tests/data/devices/<Name>.
std::shared_ptr<pugi::xml_document> LoadFixture(const QString& Name);
QByteArray Hex(const char* Digits);
