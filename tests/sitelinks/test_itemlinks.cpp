// Item links on a loaded scheme, driven by entity values set on the main thread (the road of a
// read pass after the hand-over): item names, types and states, the extension sub-item, the panel
// flags of entities that no item shows, and what happens when links, items or duplicates go.

#include <gtest/gtest.h>

#include <QObject>

#include "SiteLinksTestSupport.h"
#include "TDevEntityItem.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntity.h"
#include "TMainComponent.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

namespace {

// One notification as a handler receives it; the panel handler leaves Tag empty because its event
// carries none.
struct TValue {
    QString Tag, Parameter, Value, State;
    bool Confirm;
};

// Stands in for the display so repaints can be counted, and reports every repaint as done.
class TCountingBackend : public TDisplayBackend {
public:
    void RestoreAndRaiseApplication() override {}
    bool RepaintNow(QObject*) override {
        ++Repaints;
        return true;
    }
    int Repaints = 0;
};

class ItemLinks : public ::testing::Test {
protected:
    // Each test gets a freshly loaded scheme with both value handlers recording into the lists
    // below, so it can assert on exactly what reached the main window.
    void SetUp() override {
        b.Folder.WriteScheme(QStringLiteral("1"));
        b.Make();
        Main = b.Ctx->LoadSchemaFile();
        ASSERT_NE(Main, nullptr);
        Panels = b.Ctx->DeviceItemLinks();
        Items = b.Ctx->ServItemLinks();
        Items->SetOnValueChanged(
            TServItemLinkEvent::Make(this, "items",
                                     [this](TServItemLink* S, const QString& Tag, const QString& P,
                                            const QString& V, const QString& St, bool C) {
                                         ItemValues.append({Tag, P, V, St, C});
                                         // Kept so a test can check which link sent the last
                                         // value.
                                         LastSender = S;
                                     }));
        Panels->SetOnValueChanged(TDeviceItemLinkEvent::Make(
            this, "panels",
            [this](TDeviceItemLink*, const QString& P, const QString& V, const QString& St, bool C) {
                PanelValues.append({QString(), P, V, St, C});
            }));
    }

    // Linear search by display name, giving nullptr when no zone matches.
    TZoneItem* Zone(const char* Name) const {
        for (TZoneItem* z : Main->MainZone()->Zones())
            if (z->ItemName() == QLatin1String(Name))
                return z;
        return nullptr;
    }
    // Expects the named zone to exist, because the result of Zone is used directly.
    TServeItem* Sensor(const char* Zone_, const char* Name) const {
        for (TServeItem* s : Zone(Zone_)->Sensors())
            if (s->ItemName() == QLatin1String(Name))
                return s;
        return nullptr;
    }
    // Builds a full key: for example, Rest LOOP1.SENSOR:1 becomes PanelKey + ":LOOP1.SENSOR:1",
    // which is then resolved through the panel links.
    TMBEntity* Entity(const QString& Rest) const { return Panels->GetEntityByPath(PanelKey + u':' + Rest); }
    static TServItemLink* LinkOf(TServeItem* Item) {
        // The cast yields nullptr when the item has no link or a link of another kind, and the
        // tests read that as not linked.
        return dynamic_cast<TServItemLink*>(Item->ServItemLink());
    }

    TLinkBench b;
    TMainComponent* Main = nullptr;
    TDeviceItemLinks* Panels = nullptr;
    TServItemLinks* Items = nullptr;
    QList<TValue> ItemValues;
    QList<TValue> PanelValues;
    TServItemLink* LastSender = nullptr;
};

} // namespace

TEST_F(ItemLinks, LinkBindsItemAndEntityBothWays) {
    TServeItem* item = Sensor("Hall", "Detector 2");
    TMBEntity* entity = Entity(QStringLiteral("LOOP1.SENSOR:1"));
    TServItemLink* link = LinkOf(item);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->ServeItem(), item);
    EXPECT_EQ(link->DevEntityItem(), entity->DevEntityItem());
    EXPECT_EQ(link->DeviceItemLink(), Panels->GetItem(0));
    // Both directions are checked: item to link, link to the entity's device item, and the
    // entity's notifications pointed back at the link.
    EXPECT_EQ(entity->DevEntityItem()->ServItemLink(), link);
    EXPECT_EQ(entity->OnNotify().Object(), link);
    // The lookup works with the key lowered, and an index equal to Count gives nullptr in both
    // lists rather than an item.
    EXPECT_EQ(Items->GetItem(Items->IndexOf(item->ItemKey().toLower())), link);
    EXPECT_EQ(Items->GetItem(Items->Count()), nullptr);
    EXPECT_EQ(Panels->GetItem(Panels->Count()), nullptr);
}

TEST_F(ItemLinks, EntityValuesSetTheItemStateAndReachTheMainWindowUnchanged) {
    TServeItem* item = Sensor("Hall", "Detector 2");
    // Setting data on the main thread follows the same path a read pass takes after handing its
    // value over, so the item, its zone and the panel's alarm list all update at once.
    Entity(QStringLiteral("LOOP1.SENSOR:1"))->SetData(QByteArray("\x02\x01\x01", 3));
    EXPECT_EQ(item->ItemState(), ssAlarm);
    EXPECT_EQ(item->DeviceName, QStringLiteral("2"));
    EXPECT_TRUE(Zone("Hall")->AlarmEvt());
    EXPECT_TRUE(Main->DeviceItems()->GetDevice(0)->AlarmItems().contains(item));
    bool sawState = false;
    for (const TValue& v : ItemValues)
        if (v.Parameter == QLatin1String("STATE")) {
            sawState = true;
            EXPECT_EQ(v.Value, QStringLiteral("Fire"));
            EXPECT_EQ(v.State, QStringLiteral("ALARM"));
            EXPECT_TRUE(v.Confirm);
            EXPECT_TRUE(v.Tag.isEmpty());
        }
    EXPECT_TRUE(sawState);
    EXPECT_EQ(LastSender, LinkOf(item));

    // Only the second byte differs from the write above, and that change takes the item and its
    // zone out of alarm.
    Entity(QStringLiteral("LOOP1.SENSOR:1"))->SetData(QByteArray("\x02\x00\x01", 3));
    EXPECT_EQ(item->ItemState(), ssNormal);
    EXPECT_FALSE(Zone("Hall")->AlarmEvt());
}

TEST_F(ItemLinks, NameRenamesInAnyCaseAndTypeOnlySetsDeviceNameWithoutRepaint) {
    TCountingBackend backend;
    TDisplayBackend* old = TDisplayBackend::Current();
    // Swapped in so that repaints of the control added below are counted; the previous backend is
    // put back at the end.
    TDisplayBackend::SetCurrent(&backend);
    QObject control;
    TServeItem* item = Sensor("Store", "Detector 3");
    TServItemLink* link = LinkOf(item);
    link->AddDisplayItem(&control);

    // The parameter is written in lower case to show that name matches in any case, and renaming
    // repaints the one display item once.
    link->StateChanged(nullptr, QString(), QStringLiteral("name"), QStringLiteral("Kitchen"),
                       QStringLiteral("DISPLAY"), false);
    EXPECT_EQ(item->ItemName(), QStringLiteral("Kitchen"));
    EXPECT_EQ(backend.Repaints, 1);

    const TServState before = item->ItemState();
    // TYPE only changes DeviceName: the item type, its state and the repaint count stay as they
    // were, while the value still reaches the handler with its tag.
    link->StateChanged(nullptr, QStringLiteral("TAG"), QStringLiteral("TYPE"), QStringLiteral("Heat"),
                       QStringLiteral("DISPLAY"), false);
    EXPECT_EQ(item->DeviceName, QStringLiteral("Heat"));
    EXPECT_EQ(item->ItemType(), QStringLiteral("SENSOR"));
    EXPECT_EQ(item->ItemState(), before);
    EXPECT_EQ(backend.Repaints, 1);
    ASSERT_EQ(ItemValues.size(), 2);
    EXPECT_EQ(ItemValues[1].Tag, QStringLiteral("TAG"));
    EXPECT_EQ(ItemValues[1].Parameter, QStringLiteral("TYPE"));
    TDisplayBackend::SetCurrent(old);
}

TEST_F(ItemLinks, ExtensionSubItemIsLinkedAndFeedsItsParent) {
    TServeItem* smoke = Sensor("Hall", "Detector 1");
    ASSERT_EQ(smoke->SubSensors().size(), 1);
    TServeItem* sub = smoke->SubSensors().first();
    // The sub-item carries the extension entity's own key, and it gets a link of its own.
    EXPECT_EQ(sub->ItemKey(), PanelKey + ":LOOP1.POLL:0");
    TServItemLink* subLink = LinkOf(sub);
    ASSERT_NE(subLink, nullptr);
    EXPECT_TRUE(sub->SubSensors().isEmpty());
    // Detector 2 is not of the extension's type: no sub-item.
    EXPECT_TRUE(Sensor("Hall", "Detector 2")->SubSensors().isEmpty());

    Entity(QStringLiteral("LOOP1.SENSOR:0"))->SetData(QByteArray("\x01\x00\x01", 3));
    EXPECT_EQ(smoke->ItemState(), ssNormal);
    // The extension entity now reads with the SMOKE component's states.
    Entity(QStringLiteral("LOOP1.POLL:0"))->SetData(QByteArray("\x01", 1));
    EXPECT_EQ(sub->ItemState(), ssWarning);
    EXPECT_EQ(smoke->ItemState(), ssWarning);
    Entity(QStringLiteral("LOOP1.POLL:0"))->SetData(QByteArray("\x00", 1));
    EXPECT_EQ(smoke->ItemState(), ssNormal);

    // Showing the sub-item's link shows the parent: the parent's nodes are selected too.
    auto parentNode = std::make_shared<TCountingNode>();
    auto subNode = std::make_shared<TCountingNode>();
    LinkOf(smoke)->AddTreeNodeItem(parentNode);
    subLink->AddTreeNodeItem(subNode);
    // Showing the sub-item selects the parent's tree node as well as its own, each exactly once.
    subLink->ShowItem();
    EXPECT_EQ(parentNode->Selected, 1);
    EXPECT_EQ(subNode->Selected, 1);
}

TEST_F(ItemLinks, EntitiesWithoutItemReportToThePanelAsFlags) {
    auto node = std::make_shared<TCountingNode>();
    Panels->GetItem(0)->AddTreeNodeItem(node);
    TDeviceItem* panel = Main->DeviceItems()->GetDevice(0);
    // PANEL:0 has no item, so its value becomes a flag on the panel device, spaced as the flag
    // text shows, and the panel node is refreshed.
    Entity(QStringLiteral("PANEL:0"))->SetData(QByteArray("\x01", 1));
    EXPECT_TRUE(panel->AlarmFlags().contains(QStringLiteral("PANEL:  1_ALARM")))
        << panel->AlarmFlags().join(u'|').toStdString();
    EXPECT_EQ(panel->State(), ssAlarm);
    EXPECT_GT(node->Refreshed, 0);
    bool sawAlarm = false;
    for (const TValue& v : PanelValues)
        if (v.Parameter == QLatin1String("ALARM")) {
            sawAlarm = true;
            EXPECT_EQ(v.State, QStringLiteral("ALARM"));
        }
    EXPECT_TRUE(sawAlarm);
    // Nothing went through the item handler, since no item link exists for this entity.
    EXPECT_TRUE(ItemValues.isEmpty());

    // Clearing the value removes the flag and takes the panel back to normal.
    Entity(QStringLiteral("PANEL:0"))->SetData(QByteArray("\x00", 1));
    EXPECT_TRUE(panel->AlarmFlags().isEmpty());
    EXPECT_EQ(panel->State(), ssNormal);
}

TEST_F(ItemLinks, AfterTheLinkIsFreedTheEntityReportsToNobody) {
    TServeItem* item = Sensor("Store", "Detector 3");
    TMBEntity* entity = Entity(QStringLiteral("LOOP1.SENSOR:2"));
    const int before = Items->Count();
    // Deleting through the list unbinds both sides and the entity's notify hook, so a later value
    // changes nothing and reaches neither handler.
    Items->DeleteItemLink(LinkOf(item));
    EXPECT_EQ(Items->Count(), before - 1);
    EXPECT_EQ(item->ServItemLink(), nullptr);
    EXPECT_EQ(entity->DevEntityItem()->ServItemLink(), nullptr);
    EXPECT_FALSE(entity->OnNotify().Assigned());
    const TServState state = item->ItemState();
    entity->SetData(QByteArray("\x01\x01\x01", 3));
    EXPECT_EQ(item->ItemState(), state);
    EXPECT_TRUE(ItemValues.isEmpty());
    EXPECT_TRUE(PanelValues.isEmpty());
}

TEST_F(ItemLinks, ItemThatGoesTakesItsLinkAlong) {
    TServeItem* item = Sensor("Store", "Detector 3");
    const QString key = item->ItemKey();
    TMBEntity* entity = Entity(QStringLiteral("LOOP1.SENSOR:2"));
    // Deleting the item itself removes its link from the list by key and unhooks the entity.
    delete item;
    EXPECT_EQ(Items->IndexOf(key), -1);
    EXPECT_FALSE(entity->OnNotify().Assigned());
    entity->SetData(QByteArray("\x01\x01\x01", 3));
    EXPECT_TRUE(ItemValues.isEmpty());
}

TEST(ItemLinksDuplicate, FreeingOneOfTwoItemsOnOneEntityLeavesTheOtherBound) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    QByteArray xml = b.Folder.ReadFile(QStringLiteral("scheme/mapobjects.xml"));
    // A second sensor on the same entity as Detector 3, inserted as the last sensor of the last
    // zone by rewriting the closing tags.
    const QByteArray twin =
        "<sensor name=\"Twin\" type=\"SENSOR\" path=\"" + PanelKey.toUtf8() +
        ":LOOP1.SENSOR:2\"><place left=\"1\" top=\"1\" right=\"5\" bottom=\"5\"/></sensor>";
    xml.replace("</sensors>\n      </zone>\n    </zones>",
                "  " + twin + "</sensors>\n      </zone>\n    </zones>");
    b.Folder.WriteSchemeText(xml);
    b.Make();
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    TZoneItem* store = main->MainZone()->Zones().at(1);
    ASSERT_EQ(store->Sensors().size(), 2);
    TServeItem* first = store->Sensors().at(0);
    TServeItem* twinItem = store->Sensors().at(1);
    ASSERT_EQ(twinItem->ItemName(), QStringLiteral("Twin"));
    TMBEntity* entity = b.Ctx->DeviceItemLinks()->GetEntityByPath(PanelKey + ":LOOP1.SENSOR:2");
    // The entity reports to the item linked last.
    EXPECT_EQ(entity->OnNotify().Object(), twinItem->ServItemLink());

    // Freeing the first item leaves the list entry under that key pointing at the twin, which
    // still takes values.
    delete first;
    TServItemLinks* items = b.Ctx->ServItemLinks();
    const int at = items->IndexOf(PanelKey + ":LOOP1.SENSOR:2");
    ASSERT_GE(at, 0);
    EXPECT_EQ(items->GetItem(at)->ServeItem(), twinItem);
    entity->SetData(QByteArray("\x01\x01\x01", 3));
    EXPECT_EQ(twinItem->ItemState(), ssAlarm);
}

TEST_F(ItemLinks, RemovingThePanelLinkReleasesTheItemLinksOfItsEntities) {
    TServeItem* item = Sensor("Hall", "Detector 2");
    TDeviceItem* panel = Main->DeviceItems()->GetDevice(0);
    // Removing the panel link frees every item link of its entities, sub-items included, and
    // clears the panel's link.
    Panels->RemoveDevice(Panels->GetItem(0));
    EXPECT_EQ(Panels->Count(), 0);
    EXPECT_EQ(Items->Count(), 0);
    EXPECT_EQ(item->ServItemLink(), nullptr);
    EXPECT_EQ(Sensor("Hall", "Detector 1")->SubSensors().first()->ServItemLink(), nullptr);
    EXPECT_EQ(panel->DeviceItemLink(), nullptr);
    // The panel no longer asks a freed link whether to take a new state.
    panel->setState(ssConnected);
    EXPECT_EQ(panel->State(), ssNone);
}
