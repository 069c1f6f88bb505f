/*
 * Stands in for a panel behind the device access interface. Entities read from a 64 KiB byte
 * memory that tests fill with Poke. Each read, write and entity report is recorded for the test to
 * inspect. Writes never touch the memory; they only record text and answer with WriteResult or
 * CommandResult.
 */
#include "FakeDevice.h"

#include "TByteStream.h"
#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TMBEntity.h"
#include "TMBTypeClass.h"

TFakeDevice::TFakeDevice(QString Key) : FKey(std::move(Key)), FMemory(65536, '\0') {}

bool TFakeDevice::ReadData(int BaseAddr, int DataLength, TByteStream* mem) {
    // The request is recorded and OnRead runs before any check, so a read that fails still appears
    // in Reads.
    Reads.append({BaseAddr, DataLength});
    if (OnRead)
        OnRead(BaseAddr);
    // Fails for a listed address, a null stream or a range past the memory: BaseAddr 65535 with
    // length 2 ends at 65537, beyond 65536.
    if (FailAt.contains(BaseAddr) || !mem || BaseAddr < 0 || BaseAddr + DataLength > FMemory.size())
        return false;
    mem->SetData(FMemory.mid(BaseAddr, DataLength));
    return true;
}

bool TFakeDevice::ReadData(TMBTypeClass* item) {
    TByteStream mem;
    if (!ReadData(item->BaseAddr(), item->DataLength(), &mem))
        return false;
    item->GetDataFromPacket(mem);
    return true;
}

bool TFakeDevice::WriteData(TMBTypeClass* item) {
    // Recorded as the decimal address, a colon, then lowercase hex of the data: address 16 with
    // bytes 0A 1F gives "16:0a1f". OnWrite does not run for this overload.
    Writes << QStringLiteral("%1:%2").arg(item->BaseAddr()).arg(QString::fromLatin1(item->GetData().toHex()));
    return WriteResult;
}

TWriteResult TFakeDevice::WriteData(const QString& data) {
    Writes << data;
    if (OnWrite)
        OnWrite();
    return CommandResult;
}

void TFakeDevice::EntityNotify(TMBEntity* Sender, const QString& ChangeEventTag, const QString& ParameterName,
                               const QString& Value, const QString& State, bool NeedConfirmation) {
    // The throw comes before the append, so a failing report leaves Reports unchanged.
    if (!ReportError.isEmpty())
        throw EPlainError(ReportError);
    Reports.append({Sender->Key(), ChangeEventTag, ParameterName, Value, State, NeedConfirmation,
                    std::this_thread::get_id()});
}

void TFakeDevice::Poke(int Address, const QByteArray& Bytes) {
    FMemory.replace(Address, Bytes.size(), Bytes);
}

std::shared_ptr<pugi::xml_document> ParseXml(const char* Text) {
    return ParseDeviceDescription(QByteArray(Text));
}

std::shared_ptr<pugi::xml_document> LoadFixture(const QString& Name) {
    // The fixture folder as this test program was built with (not the working directory).
    return LoadDeviceDescriptionFile(QStringLiteral(TAVO_TEST_DATA_DIR "/devices/") + Name);
}

QByteArray Hex(const char* Digits) {
    return QByteArray::fromHex(QByteArray(Digits));
}
