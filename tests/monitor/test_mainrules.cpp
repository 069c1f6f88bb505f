// The main window's tables: action enabling, tree node looks, command menu entries and the
// tagged value texts (the event rows' colours are the history window's, tested with it).

#include "TCommandMenuRules.h"
#include "TMainActions.h"
#include "TMonitorColours.h"
#include "TTreeLooks.h"
#include "TValueEvents.h"
#include "TestProgramFolder.h"

#include <gtest/gtest.h>

using namespace MonitorColour;

// Each row pairs the four inputs with the seven expected flags in the order listed below. The last
// row shows that with the third and fourth inputs off, History and PolutionCheck are off even
// though Users stays on.
TEST(MainActions, EnablingTable) {
    struct TCase {
        TMainActionInputs In;
        TMainActionEnabling Out;
    };
    // ChangeUser, History, Lang, Mute, PolutionCheck, SendMails, Users
    const TCase cases[] = {
        {{false, false, true, true}, {true, false, true, false, true, true, false}},
        {{true, false, true, true}, {true, true, true, false, true, true, true}},
        {{false, true, true, true}, {true, false, true, true, true, true, false}},
        // Windows of other units not wired in: their actions stay off, even for an administrator.
        {{true, true, false, false}, {true, false, true, true, false, true, true}},
    };
    // The four inputs are streamed after a mismatch so that the failing row can be told apart.
    for (const TCase& c : cases)
        EXPECT_EQ(MainActionEnabling(c.In), c.Out)
            << c.In.Administrator << c.In.CyclePlaying << c.In.HistoryWindow << c.In.ValuesWindow;
}

// Objects and panels differ in two states. In ssError an object turns Maroon while a panel turns
// Yellow. In ssDisconnect an object keeps its current image while a panel falls back to siNeutral.
TEST(TreeLooks, ObjectsAndPanelsByState) {
    struct TCase {
        TServState State;
        TNodeLook Object, Panel;
    };
    // The node shows image 4 before: the states that leave the image unchanged keep it.
    const TCase cases[] = {
        {ssNormal, {Green(), siNormal}, {Green(), siNormal}},
        {ssInfo, {Navy(), siInfo}, {Navy(), siInfo}},
        {ssWarning, {Yellow(), siWarning}, {Yellow(), siWarning}},
        {ssError, {Maroon(), siError}, {Yellow(), siError}},
        {ssAlarm, {Red(), siAlarm}, {Red(), siAlarm}},
        {ssNone, {Black(), siNeutral}, {Black(), siNeutral}},
        {ssDisabled, {Black(), siNeutral}, {Black(), siNeutral}},
        {ssDisconnect, {Black(), 4}, {Black(), siNeutral}},
        {ssInit, {Black(), 4}, {Black(), 4}},
        {ssConnected, {Black(), 4}, {Black(), 4}},
    };
    for (const TCase& c : cases) {
        // The 4 passed here is the image the node shows now; ssInit and ssConnected return it
        // unchanged.
        EXPECT_EQ(ObjectNodeLook(c.State, 4), c.Object) << c.State;
        EXPECT_EQ(DeviceNodeLook(c.State, 4), c.Panel) << c.State;
    }
}

// A command line is NAME=, an optional {ADMIN}, the code digits and an optional "visible" suffix.
// Tag is the line's position in the list.
TEST(CommandMenus, EntriesFromCommandLines) {
    const QStringList entity = {QStringLiteral("DISABLE=06000011visible"), QStringLiteral("RESET=06000012"),
                                QStringLiteral("TEST={ADMIN}06000013visible")};
    // Packs each entry into "Name:Tag:E/-V/-" so that a whole menu compares as one list.
    auto names = [](const QList<TCommandMenuEntry>& Entries) {
        QStringList n;
        for (const TCommandMenuEntry& e : Entries)
            n << e.Name + u':' + QString::number(e.Tag) + u':' + (e.Enabled ? u'E' : u'-') +
                     (e.Visible ? u'V' : u'-');
        return n;
    };
    // For a non-administrator, TEST ({ADMIN}) is greyed but shown, and RESET, which lacks
    // "visible", is enabled but hidden.
    EXPECT_EQ(names(CommandMenuEntries(entity, false, true)),
              (QStringList{"DISABLE:0:EV", "RESET:1:E-", "TEST:2:-V"}));
    // The administrator flag enables TEST and leaves visibility as it was.
    EXPECT_EQ(names(CommandMenuEntries(entity, true, true)),
              (QStringList{"DISABLE:0:EV", "RESET:1:E-", "TEST:2:EV"}));
    // Panel commands have no visibility rule.
    const QStringList panel = {QStringLiteral("RESET={ADMIN}05000001"), QStringLiteral("SILENCE=05000002")};
    // With the third argument false every entry is visible, but {ADMIN} still disables RESET.
    EXPECT_EQ(names(CommandMenuEntries(panel, false, false)), (QStringList{"RESET:0:-V", "SILENCE:1:EV"}));
    // The caption is the bare name, without the prefix or the code.
    EXPECT_EQ(CommandMenuEntries(panel, false, false).at(1).Caption, QStringLiteral("SILENCE"));
    EXPECT_TRUE(CommandMenuEntries({}, true, true).isEmpty());
}

TEST(CommandMenus, PanelCommandEvent) {
    // Only the panel name and the command carry through, with COMMAND in two fields; the other
    // texts stay empty and the numbers zero.
    const TEventRecord r = PanelCommandEvent(QStringLiteral("Panel A"), QStringLiteral("RESET"));
    EXPECT_EQ(r, (TEventRecord{QStringLiteral("Panel A"), 0, QString(), 0, QStringLiteral("COMMAND"), 0,
                               QString(), QString(), QStringLiteral("COMMAND"), QStringLiteral("RESET")}));
}

// Plain integers are trimmed and padded to two digits, keeping the sign, so "-5" gives "-05".
// "$12" is read as hexadecimal 0x12 and written as 18. Non-integers and numbers too long to
// convert stay as written.
TEST(TaggedValues, IntegerTextsGetTwoDigits) {
    const QList<QPair<QString, QString>> cases = {
        {"5", "05"},    {"0", "00"},
        {"123", "123"}, {"-5", "-05"},
        {"$12", "18"},  {"$1F", "$1F"},
        {"1.5", "1.5"}, {"12-3", "12-3"},
        {"-", "-"},     {"$", "$"},
        {"abc", "abc"}, {" 7 ", "07"},
        {"", ""},       {"99999999999", "99999999999"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TaggedValueText(in), out) << in.toStdString();
}
