/*
 * Builds an entity list from its list element and reads it from the device on its schedule. The
 * constructor reads the scan mode, base address, item count, LENGTH and SHIFT, then makes every
 * entity around one shared TEntityCommon and binds each to the device's EntityNotify. ReadEntities
 * asks NeedScan whether the list is due, then reads either in blocks of whole entity slots or
 * entity by entity, handing each read's reports over in one batch. Manual requests raise a counter
 * that a finished read catches up with; FScheduleLock guards only the next scan time.
 */
#include "TMBEntityList.h"

#include "TByteStream.h"
#include "TDescriptionXml.h"
#include "TDeviceAccess.h"
#include "TDeviceModelErrors.h"
#include "TMBComponent.h"
#include "TMBEntity.h"
#include "TReportBatch.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {
// Gives up, when it goes, the parameters that the entities From to To - 1 made for a read.
class TReleaseReadObjects {
public:
    TReleaseReadObjects(const std::vector<std::unique_ptr<TMBEntity>>& List, int From, int To)
        : FList(List), FFrom(From), FTo(To) {}
    // Runs at the end of a block's scope in ReadEntities; declared there before the batch, it runs
    // after the batch is destroyed, so the parameters outlive the delivery of their reports.
    ~TReleaseReadObjects() {
        for (int i = FFrom; i < FTo; ++i)
            FList[i]->ReleaseReadObjects();
    }
    TReleaseReadObjects(const TReleaseReadObjects&) = delete;
    TReleaseReadObjects& operator=(const TReleaseReadObjects&) = delete;

private:
    const std::vector<std::unique_ptr<TMBEntity>>& FList;
    int FFrom;
    int FTo;
};
} // namespace

QTime ParseScanTime(const QString& Text) {
    // One or two digits per field, so "6:30" and " 06:30:15 " match while "6.30" or "630" do not;
    // QTime then rejects fields out of range, e.g. "25:00" gives an invalid time.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    const QRegularExpressionMatch m = re.match(Text);
    if (!m.hasMatch())
        return {};
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    return QTime(h, min, s); // invalid when out of range
}

TMBEntityList::TMBEntityList(TDeviceAccess* Device, const QString& AName, const pugi::xml_node& CfgNode,
                             TDeviceModelEnvPtr Env)
    : FDevice(Device), FEnv(std::move(Env)) {
    if (!FEnv)
        FEnv = MakeDeviceModelEnv();
    FKey = QStringLiteral("%1:%2").arg(FDevice ? FDevice->Key() : QString(), AName);
    const bool schedule = FEnv->Profile().ScanSchedule;
    // SCAN is read only when the profile schedules scans; otherwise the list is read on every
    // pass. Empty or "SPY" in any case means continuous.
    const QString scan = schedule ? Attr(CfgNode, "SCAN").trimmed() : QString();
    FContinuously = scan.isEmpty() || scan.compare(QLatin1String("SPY"), Qt::CaseInsensitive) == 0;
    const QDateTime now = FEnv->Now();
    FNextScan = now;
    // A case-sensitive "TIME" prefix sets a daily time: "TIME 6:30" built at 07:00 gives 06:30
    // tomorrow, built at 06:00 gives 06:30 today; an unreadable time becomes midnight. Any other
    // non-empty value leaves the first scan at now, so the list is due at the first later pass and
    // then about daily.
    if (scan.startsWith(QLatin1String("TIME"))) {
        QTime t = ParseScanTime(scan.mid(4));
        if (!t.isValid())
            t = QTime(0, 0);
        FScanTime = t;
        FNextScan = QDateTime(now.date(), t);
        if (now > FNextScan)
            FNextScan = FNextScan.addDays(1);
    }
    // A missing BASE throws before any entity is made.
    if (!HasAttr(CfgNode, "BASE"))
        throw EMisingBaseAddrAttr(AName);
    FBaseAddr = DescStrToInt(Attr(CfgNode, "BASE"));
    FName = AName;
    FConfigType = Attr(CfgNode, "CONFIG").trimmed().toUpper();
    // 0 or less: a list without entities.
    const qint32 items = std::max(AttrInt(CfgNode, "ITEMS", 1), 0);
    if (items > MaxItems)
        throw EWrongAttributeValue(
            QStringLiteral("%1.ITEMS = %2 (0..%3)").arg(AName).arg(items).arg(MaxItems));
    FItemsize = AttrInt(CfgNode, "LENGTH", 0);
    FShift = AttrInt(CfgNode, "SHIFT", 0);
    if (schedule)
        FChangeEventTag = Attr(CfgNode, "CHANGEEVENTTAG");
    FList.reserve(static_cast<size_t>(items));
    // What all the entities of the list have in common is held once.
    const TEntityCommonPtr common(
        new TEntityCommon(FDevice, !FContinuously, FChangeEventTag, AName, CfgNode, FEnv));
    // Every entity shares common; without a device an entity gets no listener.
    for (int i = 0; i < items; ++i) {
        auto entity = std::make_unique<TMBEntity>(common, i);
        if (FDevice)
            entity->SetOnNotify(TMBEntityEvent::Bind(FDevice, &TDeviceAccess::EntityNotify));
        FList.push_back(std::move(entity));
    }
}

TMBEntityList::~TMBEntityList() {
    while (!FList.empty())
        FList.pop_back();
}

QDateTime TMBEntityList::NextScan() const {
    std::lock_guard<std::mutex> lock(FScheduleLock);
    return FNextScan;
}

// A due scheduled list moves its next scan on by one day from the old time, not from now.
// Continuous lists and pending manual requests are due without touching the schedule.
bool TMBEntityList::NeedScan() {
    if (FContinuously || ManualScan())
        return true;
    const QDateTime now = FEnv->Now();
    std::lock_guard<std::mutex> lock(FScheduleLock);
    if (now > FNextScan) {
        FNextScan = FNextScan.addDays(1);
        return true;
    }
    return false;
}

bool TMBEntityList::ReadEntities() {
    // Taken before the read, so a request arriving during it stays pending afterwards
    // (FManualServed stays behind FManualRequests).
    const quint32 requests = FManualRequests.load();
    if (!NeedScan())
        return true;
    // The answer is false when any read of the list failed; the others are still read and their
    // values reported.
    bool result = true;
    if (BlockRead()) {
        const int count = Count();
        int a = 0;
        int n = count;
        // Blocks are 99 entities, then 45 each. For 200 entities: 99, 45, 45, 11, starting at
        // Base, Base + 99*LENGTH, Base + 144*LENGTH and Base + 189*LENGTH. n turns from 99 to 45
        // only on the second pass.
        do {
            if (a > 0 && n == FirstBlockItems)
                n = NextBlockItems;
            if (n > FirstBlockItems)
                n = FirstBlockItems;
            const int m = std::min(n, count - a);
            const qint64 address = static_cast<qint64>(FBaseAddr) + static_cast<qint64>(a) * FItemsize;
            const qint64 length = static_cast<qint64>(m) * FItemsize;
            TByteStream mem;
            bool read = false;
            // An address or length outside the int range leaves read false: the block counts as
            // failed and its entities are not fed.
            if (address >= std::numeric_limits<qint32>::min() &&
                address <= std::numeric_limits<qint32>::max() && length >= 0 &&
                length <= std::numeric_limits<qint32>::max()) // else no request can name that range
                read =
                    FDevice && FDevice->ReadData(static_cast<int>(address), static_cast<int>(length), &mem);
            if (read) {
                // The parameters made for this read go once its reports are handed over.
                const TReleaseReadObjects release(FList, a, a + m);
                // Each entity reads from its own slot, so a component shorter than LENGTH never
                // shifts the entities after it onto their neighbours' bytes.
                TReportBatch batch(FEnv);
                for (int i = a; i < a + m; ++i) {
                    // Entity i's slot starts (i - a) * LENGTH bytes into the block.
                    mem.SetPosition(static_cast<qsizetype>(i - a) * FItemsize);
                    FList[i]->GetDataFromPacket(mem);
                }
                batch.Deliver();
            }
            // A failed block makes the answer false, yet the loop still goes on to the next block.
            result = read && result;
            a += m;
        } while (a < count);
    } else {
        // Entity by entity; also the list whose LENGTH and SHIFT are both 0.
        for (auto& e : FList) {
            TReportBatch batch(FEnv);
            // Component() makes the parameters when missing, and asking for them keeps them for
            // the entity's life; without a device the read counts as failed.
            const bool read = FDevice && FDevice->ReadData(e->Component());
            batch.Deliver();
            result = read && result;
        }
    }
    // Marks every request counted before the read as served, also when some read failed.
    FManualServed.store(requests);
    return result;
}

bool TMBEntityList::ManualRequest(const QString& EventTag) {
    // A continuous list is read on every pass anyway, so it refuses; tags compare without case.
    if (FContinuously || FChangeEventTag.compare(EventTag, Qt::CaseInsensitive) != 0)
        return false;
    FManualRequests.fetch_add(1);
    return true;
}

bool TMBEntityList::ManualRequestEnabled(const QString& EventTag, bool& InProgress) const {
    // Unlike ManualRequest this answers from the tag alone, also for a continuous list; InProgress
    // tells whether a request is still waiting.
    InProgress = ManualScan();
    return FChangeEventTag.compare(EventTag, Qt::CaseInsensitive) == 0;
}
