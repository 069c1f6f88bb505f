#pragma once
// What the entities and entity lists need of their panel's device model: its key, reads and
// writes through the panel's framing and transport, and the handler of entity reports that no
// map item shows. TDeviceClass implements it; tests use a fake.

#include "TWriteResult.h"

#include <QString>

class TByteStream;
class TMBTypeClass;
class TMBEntity;

class TDeviceAccess {
public:
    virtual ~TDeviceAccess() = default;

    // The panel's key (its scheme path).
    virtual QString Key() const = 0;

    // Reads DataLength bytes at BaseAddr; on success mem holds the data, positioned at 0.
    virtual bool ReadData(int BaseAddr, int DataLength, TByteStream* mem) = 0;
    // Reads one parameter at its own address and length and hands it the answer.
    virtual bool ReadData(TMBTypeClass* item) = 0;
    // Writes one parameter's bytes at its address.
    virtual bool WriteData(TMBTypeClass* item) = 0;
    // Sends a command text (hexadecimal digits) after the framing's write prefix; answers why it
    // did not go out when it did not.
    virtual TWriteResult WriteData(const QString& data) = 0;

    // Handler of the reports of entities that no map item shows; runs on the main thread.
    virtual void EntityNotify(TMBEntity* Sender, const QString& ChangeEventTag, const QString& ParameterName,
                              const QString& Value, const QString& State, bool NeedConfirmation) = 0;
};
