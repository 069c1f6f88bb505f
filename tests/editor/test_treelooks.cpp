// How the editor's tree nodes look: state pictures of panels and entities, entity texts by their
// "NAME" (unprogrammed names by list name), bound entities and items in green.

#include "EditorTestSupport.h"
#include "TDevEntityItem.h"
#include "TDeviceClass.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TEditorTreeLooks.h"
#include "TLinkContext.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMainComponent.h"
#include "TServItemLinks.h"
#include "TServState.h"
#include "TZoneItem.h"

#include <gtest/gtest.h>

using namespace EditorTreeLooks;

TEST(TreeLooks, StatePicturesOfPanelsAndEntities) {
    const struct {
        TServState State;
        int Index; // -1: unchanged
    } panels[] = {{ssInit, -1}, {ssDisconnect, 0}, {ssNone, 0},  {ssNormal, 3},
                  {ssInfo, 1},  {ssWarning, 5},    {ssError, 2}, {ssAlarm, 4}};
    // value_or(-1) turns an empty result into -1, so the table's -1 rows check that no picture is
    // given.
    for (const auto& p : panels)
        EXPECT_EQ(PanelStateIndex(p.State).value_or(-1), p.Index) << p.State;
    const struct {
        const char* Text;
        int Index;
    } entities[] = {{"NONE", 0},  {"normal", 3}, {"Info", 1},     {"WARNING", 2}, {"ERROR", 2},
                    {"ALARM", 4}, {"Fire", -1},  {"DISPLAY", -1}, {"", -1}};
    for (const auto& e : entities)
        EXPECT_EQ(EntityStateIndex(QLatin1String(e.Text)).value_or(-1), e.Index) << e.Text;
    // The first argument is the flag the node functions get second and the second is whether the
    // item is bound: the flag alone gives black, and bound gives green, dark with the flag and
    // pale without.
    EXPECT_EQ(Background(true, false), QColor(Qt::black));
    EXPECT_EQ(Background(true, true), QColor(0, 128, 0));
    EXPECT_EQ(Background(false, true), QColor(238, 255, 238));
}

TEST(TreeLooks, EntityNodesByTheirNameAndState) {
    TEditorFolder folder;
    // The scheme's one sensor, named S, is the object that gets bound to an entity at the end.
    folder.WriteScheme(EditorScheme(1, "<sensors><sensor name=\"S\"/></sensors>"));
    TLinkEnv env;
    env.Profile = EditorTestProfile();
    TLinkContext links(env);
    links.SetSoundFactory([] { return std::make_unique<TQuietSound>(); });
    TMainComponent* main = links.LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    TDeviceItemLink* panel = links.DeviceItemLinks()->GetItem(0);
    TDeviceClass* model = panel->Device();
    ASSERT_NE(model, nullptr);
    // Entity 0 gets the name " Door "; its node text is its number counted from one in three
    // digits, then the name without the spaces: "[001] Door".
    SetEntityBytes(model, QStringLiteral("LOOP1.SENSOR"), 0, DeviceBytes(QStringLiteral(" Door "), 1, 0, 2));
    // Entity 2 is checked below as one shown by its list name instead of a NAME.
    SetEntityBytes(model, QStringLiteral("LOOP1.SENSOR"), 2, QByteArray(16, '\xFF') + QByteArray(3, '\x01'));

    TMBEntityList* list = model->Entities()->Find(QStringLiteral("LOOP1.SENSOR"));
    TNodeLook door = EntityNode(list->GetItem(0)->DevEntityItem(), false);
    EXPECT_EQ(door.Text.value_or(QString()), QStringLiteral("[001] Door"));
    EXPECT_EQ(door.StateIndex.value_or(-1), 4);
    EXPECT_EQ(door.Image.value_or(-1), 0);
    EXPECT_EQ(door.Background, ButtonFace());
    // Passing true gives this unbound entity the black of Background(true, false).
    TNodeLook blank = EntityNode(list->GetItem(2)->DevEntityItem(), true);
    EXPECT_EQ(blank.Text.value_or(QString()), QStringLiteral("[003] LOOP1.SENSOR"));
    EXPECT_EQ(blank.StateIndex.value_or(-1), 3);
    EXPECT_EQ(blank.Background, QColor(Qt::black));
    // The panel node: its name, no state picture before the first state.
    TNodeLook p = PanelNode(panel->DeviceItem(), false);
    EXPECT_EQ(p.Text.value_or(QString()), QStringLiteral("Panel A"));
    EXPECT_FALSE(p.StateIndex.has_value());
    // Once a state is set the panel gets a picture; ssWarning gives 5, as in the first test's
    // table.
    panel->DeviceItem()->setState(ssWarning);
    EXPECT_EQ(PanelNode(panel->DeviceItem(), false).StateIndex.value_or(-1), 5);

    // Objects: a sensor, bound after its entity's key is given to it.
    TServeItem* s = main->MainZone()->Sensors().at(0);
    EXPECT_EQ(ObjectNode(s, false).Image.value_or(-1), 2);
    EXPECT_EQ(ObjectNode(main->MainZone(), false).Image.value_or(-1), 0);
    // The sensor is given entity 0's key before the link is added, and the link makes both sides
    // show as bound.
    s->setItemKey(list->GetItem(0)->Key());
    ASSERT_NE(links.ServItemLinks()->AddItemLink(s), nullptr);
    const TNodeLook bound = ObjectNode(s, true);
    EXPECT_EQ(bound.Text.value_or(QString()), QStringLiteral("S"));
    EXPECT_EQ(bound.Image.value_or(-1), 3);
    EXPECT_EQ(bound.Background, QColor(0, 128, 0));
    // Binding changes the entity's own node too: image 1 and the pale green of Background(false,
    // true).
    EXPECT_EQ(EntityNode(list->GetItem(0)->DevEntityItem(), false).Image.value_or(-1), 1);
    EXPECT_EQ(EntityNode(list->GetItem(0)->DevEntityItem(), false).Background, QColor(238, 255, 238));
}
