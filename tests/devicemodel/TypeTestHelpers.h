#pragma once
// Small helpers for parameter tests: a type built from an inline TYPES section, and a listener
// that records every report as "NAME=Value/State/1|0".

#include "FakeDevice.h"
#include "TDescriptionXml.h"
#include "TMBTypeClass.h"

#include <QStringList>

#include <thread>

struct TBuiltType {
    std::shared_ptr<pugi::xml_document> Doc;
    std::unique_ptr<TMBTypeClass> Type;
    TMBTypeClass* operator->() const { return Type.get(); }
};

// Types holds the children of TYPES; Name picks the definition.
inline TBuiltType BuildType(const char* Types, const char* Name, bool NotifyEachScan = false,
                            TDeviceModelEnvPtr Env = MakeDeviceModelEnv()) {
    TBuiltType t;
    t.Doc = ParseDeviceDescription(QByteArray("<D><TYPES>") + Types + "</TYPES></D>");
    t.Type = CreateTypeClass(QString::fromLatin1(Name), NotifyEachScan, 0,
                             t.Doc->first_child().child("TYPES").child(Name), Env);
    return t;
}

class TReportRecorder {
public:
    void OnReport(TMBTypeClass*, const QString& Name, const QString& Value, const QString& State,
                  bool Confirm, const QString& ClassType) {
        Lines << QStringLiteral("%1=%2/%3/%4").arg(Name, Value, State).arg(Confirm ? 1 : 0);
        ClassTypes << ClassType;
        Threads.push_back(std::this_thread::get_id());
    }
    TMBClassEvent Handler() { return TMBClassEvent::Bind(this, &TReportRecorder::OnReport); }
    // Attaches without keeping the report that a new handler makes at once.
    void Attach(TMBTypeClass* Type) {
        Type->SetOnNotify(Handler());
        Clear();
    }
    void Clear() {
        Lines.clear();
        ClassTypes.clear();
        Threads.clear();
    }

    QStringList Lines;
    QStringList ClassTypes;
    std::vector<std::thread::id> Threads;
};
