#pragma once
// Panel transport in the panel's own framing ("TAVOCFG"): requests as built, answers of a
// length known in advance, no checksum.

#include "TMBRWClass.h"

class TMBTAVOIPRWClass : public TMBRWClass {
public:
    using TMBRWClass::TMBRWClass;
    ~TMBTAVOIPRWClass() override;
    bool ReadData(QByteArray& Data, int AnswerSize) override;
    TWriteResult WriteData(QByteArray& Data) override;
    TWriteResult WriteCommand(QByteArray& Data, const TCommandBounds& Bounds) override;
    const TPanelFraming& Framing() const override { return FFraming; }

private:
    TTavoFraming FFraming;
};
