#pragma once
// Panel transport in Modbus RTU framing: CRC-16 after every request, answers checked by CRC.

#include "TMBRWClass.h"

class TMBRTUIPRWClass : public TMBRWClass {
public:
    using TMBRWClass::TMBRWClass;
    ~TMBRTUIPRWClass() override;
    bool ReadData(QByteArray& Data, int AnswerSize) override;
    TWriteResult WriteData(QByteArray& Data) override;
    TWriteResult WriteCommand(QByteArray& Data, const TCommandBounds& Bounds) override;
    const TPanelFraming& Framing() const override { return FFraming; }

private:
    TRtuFraming FFraming;
};
