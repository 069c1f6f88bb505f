/*
 * Passes the profile's RTU first-byte and next-byte waits to the base transport's read; writes and
 * bounded commands go straight to the base write, which frames them with the RTU framing held
 * here.
 */
#include "TMBRTUIPRWClass.h"

TMBRTUIPRWClass::~TMBRTUIPRWClass() {
    // Stop the watchdog before the framing goes.
    Terminate();
    WaitFor();
}

bool TMBRTUIPRWClass::ReadData(QByteArray& Data, int AnswerSize) {
    TFramingWaits waits;
    waits.FirstByteMs = Profile().RtuFirstByteWaitMs;
    waits.NextByteMs = Profile().RtuNextByteWaitMs;
    return DoReadData(waits, Data, AnswerSize);
}

TWriteResult TMBRTUIPRWClass::WriteData(QByteArray& Data) {
    return DoWriteData(Data);
}

TWriteResult TMBRTUIPRWClass::WriteCommand(QByteArray& Data, const TCommandBounds& Bounds) {
    return DoWriteData(Data, &Bounds);
}
