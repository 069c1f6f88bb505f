/*
 * Panel transport whose reads use the profile's own-framing byte wait for both the first byte and
 * each later byte, and whose writes go straight to the base class's DoWriteData.
 */
#include "TMBTAVOIPRWClass.h"

TMBTAVOIPRWClass::~TMBTAVOIPRWClass() {
    Terminate();
    WaitFor();
}

bool TMBTAVOIPRWClass::ReadData(QByteArray& Data, int AnswerSize) {
    TFramingWaits waits;
    waits.FirstByteMs = Profile().OwnFramingByteWaitMs;
    waits.NextByteMs = Profile().OwnFramingByteWaitMs;
    return DoReadData(waits, Data, AnswerSize);
}

TWriteResult TMBTAVOIPRWClass::WriteData(QByteArray& Data) {
    return DoWriteData(Data);
}

TWriteResult TMBTAVOIPRWClass::WriteCommand(QByteArray& Data, const TCommandBounds& Bounds) {
    return DoWriteData(Data, &Bounds);
}
