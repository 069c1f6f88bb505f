// Binding map items to panel entities: a whole panel dropped on a zone makes sub-zones and
// sensors for the installed devices it has read, each zone once, and binds them; one entity
// dropped on an item moves the binding and takes over name (after a question), type and state.

#include "EditorTestSupport.h"
#include "SchemeFormat.h"
#include "TDevEntityItem.h"
#include "TDeviceClass.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMainComponent.h"
#include "TPanelBinding.h"
#include "TScriptedPrompts.h"
#include "TServItemLink.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tree node double that keeps the item and image it was made for, and the nodes added below it, so
// a test can read back the tree a drop built; Select counts its calls.
class TFakeNode : public TDisplayNode {
public:
    void RefreshText() override {}
    void Select() override { ++Selected; }
    void MakeVisible() override {}
    void ClearLink() override {}
    TServeItem* Item = nullptr;
    int Image = -1;
    QList<std::shared_ptr<TFakeNode>> Children;
    int Selected = 0;
};

class TFakeObjectsTree : public IObjectsTree {
public:
    // Adds the new node to its parent's Children only when the parent is a TFakeNode; under any
    // other parent the node is returned without being attached.
    TNode AddItemNode(const TNode& Parent, TServeItem* Item, int Image) override {
        auto node = std::make_shared<TFakeNode>();
        node->Item = Item;
        node->Image = Image;
        if (auto* parent = dynamic_cast<TFakeNode*>(Parent.get()))
            parent->Children.append(node);
        return node;
    }
    // Keeps only the last node selected, so tests can check which node a drop selected.
    void SelectNode(const TNode& Node) override { SelectedNode = Node; }
    QObject* Control() override { return &FControl; }
    TNode SelectedNode;

private:
    QObject FControl;
};

// Names of the nodes below Node: "zone(sensor sensor) zone(...)".
QString shape(const TFakeNode& Node) {
    QStringList parts;
    for (const auto& c : Node.Children) {
        QString text = c->Item ? c->Item->ItemName() : QStringLiteral("?");
        if (!c->Children.isEmpty())
            text += u'(' + shape(*c) + u')';
        parts << text;
    }
    return parts.join(u' ');
}

// The fixture panel in a scheme whose main zone holds the zone Hall and the sensor Lobby.
struct TBindingBench {
    TEditorFolder Folder;
    TScriptedPrompts SitePrompts;
    TScriptedEditorPrompts Prompts;
    TFakeObjectsTree Tree;
    std::unique_ptr<TLinkContext> Links;
    TMainComponent* Main = nullptr;
    // Stand for the tree nodes of Hall and Lobby; the constructor sets their items, and shape()
    // reads what a drop adds below them.
    std::shared_ptr<TFakeNode> HallNode = std::make_shared<TFakeNode>();
    std::shared_ptr<TFakeNode> LobbyNode = std::make_shared<TFakeNode>();

    TBindingBench() {
        Folder.WriteScheme(EditorScheme(
            1, "<zones><zone name=\"Hall\"/></zones><sensors><sensor name=\"Lobby\"/></sensors>"));
        TLinkEnv env;
        env.Profile = EditorTestProfile();
        env.Prompts = &SitePrompts;
        Links = std::make_unique<TLinkContext>(env);
        Links->SetSoundFactory([] { return std::make_unique<TQuietSound>(); });
        Main = Links->LoadSchemaFile();
        // EXPECT rather than ASSERT, so a failed load is only reported here; tests that use
        // Model() first check it with ASSERT_NE.
        EXPECT_NE(Main, nullptr);
        HallNode->Item = Hall();
        LobbyNode->Item = Lobby();
    }
    // The first device link of the context; Model() gives its device class, whose entity lists
    // Entity, Display and Set look up by name.
    TDeviceItemLink* Panel() const { return Links->DeviceItemLinks()->GetItem(0); }
    TDeviceClass* Model() const { return Panel()->Device(); }
    TZoneItem* Hall() const { return Main->MainZone()->Zones().at(0); }
    TServeItem* Lobby() const { return Main->MainZone()->Sensors().at(0); }
    TMBEntity* Entity(const char* List, int Index) const {
        return Model()->Entities()->Find(QLatin1String(List))->GetItem(Index);
    }
    // The display item that DropEntity takes and whose ServItemLink shows whether the entity is
    // bound.
    TDevEntityItem* Display(const char* List, int Index) const {
        return Entity(List, Index)->DevEntityItem();
    }
    void Set(const char* List, int Index, const QByteArray& Bytes) {
        SetEntityBytes(Model(), QLatin1String(List), Index, Bytes);
    }
    TPanelBinding Binding() { return TPanelBinding(*Links, Tree, Prompts); }
};

// Sixteen 0xFF bytes; tests append bytes after them to build entries with no programmed name.
// ZoneList shows such a zone as "[NNN] ZONE".
const QByteArray Unprogrammed(16, '\xFF');

} // namespace

// The model is never marked as just read here, so the drop is refused before anything is made.
TEST(Binding, AWholePanelNotReadIsRefusedWithAWarning) {
    TBindingBench b;
    ASSERT_NE(b.Model(), nullptr);
    b.Set("LOOP1.SENSOR", 0, DeviceBytes(QStringLiteral("D1"), 1, 0, 1));
    EXPECT_EQ(b.Binding().DropPanel(b.Panel(), b.Hall(), b.HallNode), TPanelBinding::TPanelDrop::NotRead);
    EXPECT_EQ(b.Prompts.Asked, QStringList{QStringLiteral("warn|First Read Panel Devices States")});
    EXPECT_TRUE(b.Hall()->Zones().isEmpty());
    EXPECT_TRUE(b.Hall()->Sensors().isEmpty());
}

TEST(Binding, AWholePanelMakesOneZonePerZoneEntryInUseAndBindsEveryInstalledDevice) {
    TBindingBench b;
    b.Set("ZONE", 0, ZoneBytes(QStringLiteral("Hall A"), 1));
    // Unprogrammed zone: the expected shape names it "[002] ZONE" from its one-based index.
    b.Set("ZONE", 1, Unprogrammed + QByteArray(1, 1));
    b.Set("ZONE", 2, ZoneBytes(QStringLiteral("Store"), 1));
    b.Set("ZONE", 3, ZoneBytes(QStringLiteral("Roof"), 1));
    b.Set("LOOP1.SENSOR", 0, DeviceBytes(QStringLiteral("D1"), 1, 0, 1));
    b.Set("LOOP1.SENSOR", 1, DeviceBytes(QStringLiteral("D2"), 2, 3, 2));
    b.Set("LOOP1.SENSOR", 2, DeviceBytes(QStringLiteral("Gone"), 1, 0, 0)); // STATE NONE: not installed
    b.Set("LOOP1.SENSOR", 3, DeviceBytes(QStringLiteral("Far"), 1, 4, 1));  // zone 4 of 4: skipped
    b.Set("LOOP1.MODULE", 0, DeviceBytes(QStringLiteral("M1"), 3, 0, 3));
    b.Set("LOOP1.MODULE", 1, Unprogrammed + QByteArray("\x00\x01\x01", 3)); // no name, TYPE NONE
    b.Set("LOOP2.SENSOR", 0, DeviceBytes(QStringLiteral("E1"), 2, 3, 1));
    b.Set("LOOP3.MODULE", 1, DeviceBytes(QStringLiteral("X1"), 3, 2, 1)); // no LOOP3.SENSOR: still read
    b.Model()->SetJustReaded(true);

    // Zones are made in the order in which installed devices first use them, walking LOOP1.SENSOR,
    // LOOP1.MODULE, LOOP2.SENSOR, LOOP3.MODULE. D1 makes ZONE:0, D2 makes ZONE:3, the unnamed
    // module makes the "[002] ZONE", and X1 makes ZONE:2. Later devices join the zone already
    // made, so Hall A gets M1 and Roof gets E1.
    ASSERT_EQ(b.Binding().DropPanel(b.Panel(), b.Hall(), b.HallNode), TPanelBinding::TPanelDrop::Done);
    EXPECT_TRUE(b.Prompts.Asked.isEmpty());
    EXPECT_EQ(shape(*b.HallNode),
              QStringLiteral("Hall A(D1 M1) Roof(D2 E1) [002] ZONE([002] LOOP1.MODULE) Store(X1)"));
    const QList<TZoneItem*>& zones = b.Hall()->Zones();
    // Four zones: "Gone" is not installed and "Far" names a zone past the last entry, so neither
    // of them makes a zone.
    ASSERT_EQ(zones.size(), 4);
    EXPECT_EQ(zones.at(0)->ItemKey(), EditorPanelKey + QStringLiteral(":ZONE:0"));
    EXPECT_EQ(zones.at(1)->ItemKey(), EditorPanelKey + QStringLiteral(":ZONE:3"));
    EXPECT_TRUE(zones.at(0)->MapFileName().isEmpty()) << "made zones have no map and no place";
    EXPECT_FALSE(zones.at(0)->XmlConf().child("place"));

    TServeItem* d1 = zones.at(0)->Sensors().at(0);
    EXPECT_EQ(d1->ItemKey(), EditorPanelKey + QStringLiteral(":LOOP1.SENSOR:0"));
    EXPECT_EQ(d1->ItemType(), QStringLiteral("SMOKE DETECTOR")) << "blanks stay in a whole-panel drop";
    EXPECT_EQ(d1->ItemState(), ssNormal);
    EXPECT_FALSE(d1->XmlConf().child("place"));
    TServeItem* d2 = zones.at(1)->Sensors().at(0);
    EXPECT_EQ(d2->ItemState(), ssAlarm);
    // zones[2] is the "[002] ZONE"; its only sensor is the module with no programmed name, named
    // "[002] LOOP1.MODULE" from its index 1.
    TServeItem* module = zones.at(2)->Sensors().at(0);
    EXPECT_EQ(module->ItemType(), QStringLiteral("NONE"));
    EXPECT_EQ(module->ItemKey(), EditorPanelKey + QStringLiteral(":LOOP1.MODULE:1"));
    // Every made item is bound and its link knows its node and the tree.
    for (TZoneItem* z : zones) {
        // A made zone's link has exactly one tree node and one display item, which shows that each
        // zone was made and bound once.
        auto* link = dynamic_cast<TServItemLink*>(z->ServItemLink());
        ASSERT_NE(link, nullptr) << z->ItemName().toStdString();
        EXPECT_EQ(link->TreeNodeCount(), 1);
        EXPECT_EQ(link->DisplayItemCount(), 1);
        for (TServeItem* s : z->Sensors())
            EXPECT_NE(s->ServItemLink(), nullptr) << s->ItemName().toStdString();
    }
    EXPECT_EQ(b.Display("LOOP1.SENSOR", 2)->ServItemLink(), nullptr);
    EXPECT_EQ(b.Display("LOOP1.SENSOR", 3)->ServItemLink(), nullptr);
    // Store is made last, from ZONE:2, because X1 in LOOP3.MODULE is the last device walked.
    EXPECT_EQ(zones.at(3)->ItemKey(), EditorPanelKey + QStringLiteral(":ZONE:2"));

    // Everything installed is bound: the same drop again makes nothing.
    ASSERT_EQ(b.Binding().DropPanel(b.Panel(), b.Hall(), b.HallNode), TPanelBinding::TPanelDrop::Done);
    // A second drop finds every installed device already bound, so the count and the tree stay as
    // they were.
    EXPECT_EQ(b.Hall()->Zones().size(), 4);
    EXPECT_EQ(shape(*b.HallNode),
              QStringLiteral("Hall A(D1 M1) Roof(D2 E1) [002] ZONE([002] LOOP1.MODULE) Store(X1)"));
}

// D1 is placed in zone entity 0 and D2 in zone entity 1. Zone entity 1 is first bound to the
// sensor Lobby, so the panel drop makes Hall A with D1, then stops at D2's zone, returns Failed,
// logs "not a zone" and keeps Hall A.
TEST(Binding, AZoneEntityBoundToASensorEndsTheDropAndKeepsWhatWasMade) {
    TBindingBench b;
    b.Set("ZONE", 0, ZoneBytes(QStringLiteral("Hall A"), 1));
    b.Set("ZONE", 1, ZoneBytes(QStringLiteral("Bad"), 1));
    b.Set("LOOP1.SENSOR", 0, DeviceBytes(QStringLiteral("D1"), 1, 0, 1));
    b.Set("LOOP1.SENSOR", 1, DeviceBytes(QStringLiteral("D2"), 1, 1, 1));
    b.Model()->SetJustReaded(true);
    // The zone entity 1 shows on the sensor Lobby.
    b.Binding().DropEntity(b.Display("ZONE", 1), b.Lobby(), b.LobbyNode);
    EXPECT_EQ(b.Binding().DropPanel(b.Panel(), b.Hall(), b.HallNode), TPanelBinding::TPanelDrop::Failed);
    EXPECT_EQ(shape(*b.HallNode), QStringLiteral("Hall A(D1)"));
    EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("not a zone")))
        << b.Folder.ErrorLog().toStdString();
}

TEST(Binding, OneEntityBindsAnItemAndMovesBindings) {
    TBindingBench b;
    b.Set("LOOP1.SENSOR", 0, DeviceBytes(QStringLiteral("D1"), 1, 0, 2));
    b.Set("LOOP1.SENSOR", 1, DeviceBytes(QStringLiteral("D2"), 2, 0, 1));
    b.Set("LOOP1.SENSOR", 2, Unprogrammed + QByteArray("\x00\x00\x00", 3));

    // The drop selects Lobby's node, asks whether to take the entity's name (the scripted answer
    // is yes here), takes the type with blanks turned into "_" and the state, and stores the
    // entity's key.
    b.Binding().DropEntity(b.Display("LOOP1.SENSOR", 0), b.Lobby(), b.LobbyNode);
    EXPECT_EQ(b.Tree.SelectedNode, b.LobbyNode);
    EXPECT_EQ(b.Prompts.Asked,
              QStringList{
                  QStringLiteral("Change item name|Do You want change map item name [Lobby] with device item "
                                 "name [D1] ")});
    EXPECT_EQ(b.Lobby()->ItemName(), QStringLiteral("D1"));
    EXPECT_EQ(b.Lobby()->ItemType(), QStringLiteral("SMOKE_DETECTOR")) << "blanks become _ for one entity";
    EXPECT_EQ(b.Lobby()->ItemState(), ssAlarm);
    EXPECT_EQ(b.Lobby()->ItemKey(), EditorPanelKey + QStringLiteral(":LOOP1.SENSOR:0"));
    auto* link = dynamic_cast<TServItemLink*>(b.Lobby()->ServItemLink());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TreeNodeCount(), 1);
    EXPECT_GE(b.LobbyNode->Selected, 1) << "the link shows the item and selects its nodes";
    // One link in the context after the first binding.
    EXPECT_EQ(b.Links->ServItemLinks()->Count(), 1);

    // Another entity on the same sensor: the first becomes unbound.
    b.Prompts.Yes = false;
    b.Binding().DropEntity(b.Display("LOOP1.SENSOR", 1), b.Lobby(), b.LobbyNode);
    EXPECT_EQ(b.Display("LOOP1.SENSOR", 0)->ServItemLink(), nullptr);
    EXPECT_EQ(b.Lobby()->ItemName(), QStringLiteral("D1")) << "No keeps the name";
    EXPECT_EQ(b.Lobby()->ItemKey(), EditorPanelKey + QStringLiteral(":LOOP1.SENSOR:1"));
    EXPECT_EQ(b.Lobby()->ItemType(), QStringLiteral("HEAT"));
    // Still one link: the new entity replaces D1 on Lobby, so D1's display item loses its link and
    // no second link is added.
    EXPECT_EQ(b.Links->ServItemLinks()->Count(), 1);

    // The same entity on the zone Hall: Lobby loses its path.
    b.Binding().DropEntity(b.Display("LOOP1.SENSOR", 1), b.Hall(), b.HallNode);
    EXPECT_TRUE(b.Lobby()->ItemKey().isEmpty());
    EXPECT_EQ(b.Lobby()->ServItemLink(), nullptr);
    EXPECT_EQ(b.Hall()->ItemKey(), EditorPanelKey + QStringLiteral(":LOOP1.SENSOR:1"));
    EXPECT_EQ(b.Links->ServItemLinks()->Count(), 1);

    // An entity whose name is unprogrammed asks nothing, and its NONE type and state change
    // neither the type nor give a state other than NONE's.
    const int asked = static_cast<int>(b.Prompts.Asked.size());
    // Unprogrammed name: no question is asked. The NONE type leaves HEAT in place, while the state
    // is still taken and becomes ssNormal.
    b.Binding().DropEntity(b.Display("LOOP1.SENSOR", 2), b.Lobby(), b.LobbyNode);
    EXPECT_EQ(b.Prompts.Asked.size(), asked);
    EXPECT_EQ(b.Lobby()->ItemType(), QStringLiteral("HEAT"));
    EXPECT_EQ(b.Lobby()->ItemState(), ssNormal);
}

// "d1" and "D1" differ only in case: the question is asked, yet the map name "d1" is kept.
TEST(Binding, ANameDifferentOnlyInCaseAsksButStays) {
    TBindingBench b;
    b.Lobby()->setItemName(QStringLiteral("d1"));
    b.Set("LOOP1.SENSOR", 0, DeviceBytes(QStringLiteral("D1"), 1, 0, 1));
    b.Binding().DropEntity(b.Display("LOOP1.SENSOR", 0), b.Lobby(), b.LobbyNode);
    EXPECT_EQ(b.Prompts.Asked.size(), 1);
    EXPECT_EQ(b.Lobby()->ItemName(), QStringLiteral("d1"));
}

TEST(Binding, ZoneListNamesUnprogrammedZonesByNumber) {
    TBindingBench b;
    b.Set("ZONE", 0, ZoneBytes(QStringLiteral("  Hall  "), 1));
    b.Set("ZONE", 1, Unprogrammed + QByteArray(1, 1));
    b.Set("ZONE", 2, ZoneBytes(QString(), 1));
    // Four entries, one for each ZONE entity. Names are taken as they stand. An unprogrammed or
    // empty name becomes "[NNN] ZONE" with its one-based index: index 1 gives "[002]" and index 2
    // gives "[003]".
    const QList<TPanelBinding::TZoneEntry> zones = TPanelBinding::ZoneList(b.Model());
    ASSERT_EQ(zones.size(), 4);
    EXPECT_EQ(zones.at(0).Name, QStringLiteral("  Hall  ")) << "names are not trimmed";
    EXPECT_EQ(zones.at(1).Name, QStringLiteral("[002] ZONE"));
    EXPECT_EQ(zones.at(2).Name, QStringLiteral("[003] ZONE"));
    EXPECT_EQ(zones.at(3).Entity, b.Entity("ZONE", 3));
    // A null model gives an empty list.
    EXPECT_TRUE(TPanelBinding::ZoneList(nullptr).isEmpty());
}
