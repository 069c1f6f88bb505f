/*
 * Tests TItemDisplayLinks, which keeps a list of controls and of tree nodes registered by
 * TLinkedTreeItem, and repaints, selects, reveals or unlinks them through the current
 * TDisplayBackend. A fixture makes a recording backend current for each test, so raises and
 * repaints are counted rather than sent to the window system. The tests check that destroyed
 * controls and tree items deleted by their tree are skipped, and that each program profile raises,
 * selects and removes duplicates in its own way. Further tests map server states to ordinals for
 * each profile and check how TQtDisplayBackend paints a widget at once and then in a burst.
 */
#include "TItemDisplayLinks.h"
#include "TLinkedTreeItem.h"
#include "TQtDisplayBackend.h"
#include "TServState.h"
#include "TestWait.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Records what the window system was asked to do.
class TRecordingBackend : public TDisplayBackend {
public:
    void RestoreAndRaiseApplication() override { ++Raises; }
    // Returning true reports the repaint as done; the recorded object names let the tests check
    // both order and duplicates.
    bool RepaintNow(QObject* Control) override {
        Repainted << Control->objectName();
        return true;
    }
    int Raises = 0;
    QStringList Repainted;
};

struct LinksFixture : ::testing::Test {
    TRecordingBackend backend;
    // The backend is cleared in TearDown, so nothing points to this fixture's backend once the
    // test is over.
    void SetUp() override { TDisplayBackend::SetCurrent(&backend); }
    void TearDown() override { TDisplayBackend::SetCurrent(nullptr); }
};

} // namespace

TEST_F(LinksFixture, RepaintControlsRaisesAndSkipsDestroyedControls) {
    TItemDisplayLinks links;
    // An empty list makes RepaintControls return false, yet the backend is still asked once to
    // raise the application.
    EXPECT_FALSE(links.RepaintControls()); // nothing listed, but the application is raised
    EXPECT_EQ(backend.Raises, 1);

    auto* gone = new QLabel;
    gone->setObjectName(QStringLiteral("gone"));
    links.AddDisplayItem(gone);
    // The label is deleted while still listed; the links must notice this and skip it.
    delete gone;
    EXPECT_TRUE(links.RepaintControls()); // the only entry is destroyed: still True
    EXPECT_TRUE(backend.Repainted.isEmpty());

    QLabel kept;
    kept.setObjectName(QStringLiteral("kept"));
    links.AddDisplayItem(&kept);
    // The same control is added twice and stays listed twice under the default profile, so it is
    // repainted twice.
    links.AddDisplayItem(&kept);
    EXPECT_TRUE(links.RepaintControls());
    EXPECT_EQ(backend.Repainted, QStringList({"kept", "kept"}));
}

TEST_F(LinksFixture, TreeNodesSelectRevealAndUnlinkUntilTheTreeDeletesThem) {
    QTreeWidget tree;
    TItemDisplayLinks links;
    // The root has no link, so it is never registered and only serves as a parent to reveal.
    auto* root = new TLinkedTreeItem(&tree, nullptr);
    root->setText(0, QStringLiteral("Panel"));
    auto* a = new TLinkedTreeItem(root, &links);
    a->setText(0, QStringLiteral("Sensor A"));
    auto* b = new TLinkedTreeItem(root, &links);
    b->setText(0, QStringLiteral("Sensor B"));
    a->RegisterWithLink();
    b->RegisterWithLink();
    b->RegisterWithLink(); // twice: acting twice equals acting once
    // Three registrations give a count of 3, so the duplicate entry for b stays listed.
    EXPECT_EQ(links.TreeNodeCount(), 3);

    EXPECT_TRUE(links.RepaintNodes());
    links.SelectNodes();
    // In single selection, selecting a and then b leaves b as the current item.
    EXPECT_EQ(tree.currentItem(), b); // single selection: the last one listed
    EXPECT_FALSE(root->isExpanded());
    links.MakeNodesVisible();
    EXPECT_TRUE(root->isExpanded());

    // Registration stored the address of the links object in column 0 under Qt::UserRole.
    EXPECT_EQ(a->data(0, Qt::UserRole).value<quintptr>(), reinterpret_cast<quintptr>(&links));
    // Unlinking clears both the item's link and its UserRole data, but leaves its text and its
    // place in the tree.
    links.unLinkTreeNodes();
    EXPECT_EQ(a->Link(), nullptr);
    EXPECT_FALSE(a->data(0, Qt::UserRole).isValid());
    EXPECT_EQ(a->text(0), QStringLiteral("Sensor A"));
    EXPECT_EQ(root->childCount(), 2);

    // The tree deletes its items: every operation skips them afterwards, even when someone still
    // holds a node's handle.
    const std::shared_ptr<TDisplayNode> kept = a->Node();
    tree.clear();
    kept->RefreshText();
    EXPECT_TRUE(links.RepaintNodes());
    links.SelectNodes();
    links.MakeNodesVisible();
    links.unLinkTreeNodes();
    // Dead entries are skipped but not removed: the count stays at 3.
    EXPECT_EQ(links.TreeNodeCount(), 3);
}

TEST_F(LinksFixture, ATreeRebuiltAgainAndAgainLeavesNoDeadNodesAndTheLastNodeIsFound) {
    QTreeWidget tree;
    TItemDisplayLinks links;
    EXPECT_EQ(links.LastTreeNode(), nullptr);
    for (int round = 0; round < 5; ++round) {
        tree.clear();
        auto* a = new TLinkedTreeItem(&tree, &links);
        auto* b = new TLinkedTreeItem(&tree, &links);
        a->RegisterWithLink();
        b->RegisterWithLink();
        // The count stays at 2 in each round although earlier rounds' items were cleared, so
        // entries for deleted items do not build up once new ones register.
        EXPECT_EQ(links.TreeNodeCount(), 2) << "round " << round;
        EXPECT_EQ(links.LastTreeNode(), b->Node());
    }
    // Item 1 is b; after it is deleted, LastTreeNode falls back to a, the last listed node that
    // still exists.
    delete tree.topLevelItem(1);
    EXPECT_EQ(links.LastTreeNode(), static_cast<TLinkedTreeItem*>(tree.topLevelItem(0))->Node())
        << "the last node that still exists";

    QLabel control;
    EXPECT_FALSE(links.HasDisplayItem(&control));
    links.AddDisplayItem(&control);
    EXPECT_TRUE(links.HasDisplayItem(&control));
}

TEST_F(LinksFixture, RepaintNodesWithoutNodesIsFalse) {
    TItemDisplayLinks links;
    EXPECT_FALSE(links.RepaintNodes());
}

TEST_F(LinksFixture, ProgramsRepaintAsTheirProfilesSay) {
    QTreeWidget tree;
    // Multi selection mode, unlike the single selection of the second test.
    tree.setSelectionMode(QAbstractItemView::MultiSelection);
    QLabel view;
    view.setObjectName(QStringLiteral("view"));

    struct Case {
        const char* program;
        TDisplayLinksProfile profile;
        int raises;
        bool selected;
        int listed;
    };
    // Monitor raises the application but does not select; editor raises and selects; server
    // selects without raising and keeps the twice-added label only once.
    const Case cases[] = {
        {"monitor", TDisplayLinksProfile::Monitor(), 1, false, 2},
        {"editor", TDisplayLinksProfile::Editor(), 1, true, 2},
        {"server", TDisplayLinksProfile::Server(), 0, true, 1},
    };
    for (const Case& c : cases) {
        // Raises are reset and the tree is cleared so each case counts only its own calls and
        // starts with a new root.
        backend.Raises = 0;
        tree.clear();
        TItemDisplayLinks links(c.profile);
        auto* root = new TLinkedTreeItem(&tree, nullptr);
        auto* item = new TLinkedTreeItem(root, &links);
        item->RegisterWithLink();
        links.AddDisplayItem(&view);
        links.AddDisplayItem(&view);
        links.RepaintControls();
        EXPECT_EQ(backend.Raises, c.raises) << c.program;
        EXPECT_EQ(item->isSelected(), c.selected) << c.program;
        EXPECT_EQ(root->isExpanded(), c.selected) << c.program; // selecting also reveals there
        EXPECT_EQ(links.DisplayItemCount(), c.listed) << c.program;
    }
}

// Monitor and server number all ten states from 0 to 9 in the order listed. Editor has no ordinal
// for ssConnected or ssDisabled (-1), so the states after them shift down; for example
// ssDisconnect is 2 for the monitor but 1 for the editor.
TEST(ServState, EditorNumbersItsShorterListAndTheOthersTheFullOne) {
    const TServStateProfile monitor = TServStateProfile::Monitor();
    const TServStateProfile editor = TServStateProfile::Editor();
    const TServStateProfile server = TServStateProfile::Server();
    struct Case {
        TServState state;
        int monitorOrdinal, editorOrdinal;
    };
    const Case cases[] = {
        {ssInit, 0, 0}, {ssConnected, 1, -1}, {ssDisconnect, 2, 1}, {ssNone, 3, 2},  {ssNormal, 4, 3},
        {ssInfo, 5, 4}, {ssWarning, 6, 5},    {ssError, 7, 6},      {ssAlarm, 8, 7}, {ssDisabled, 9, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monitor.Ordinal(c.state), c.monitorOrdinal);
        EXPECT_EQ(server.Ordinal(c.state), c.monitorOrdinal);
        EXPECT_EQ(editor.Ordinal(c.state), c.editorOrdinal);
        if (c.editorOrdinal >= 0) {
            EXPECT_EQ(editor.FromOrdinal(c.editorOrdinal), c.state);
        }
        EXPECT_EQ(monitor.FromOrdinal(c.monitorOrdinal), c.state);
    }
    // 8 lies past the editor's last ordinal, 7, and yields ssInit, the state whose ordinal is 0.
    EXPECT_EQ(editor.FromOrdinal(8), ssInit);
}

namespace {
class TPaintCounter : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++Paints; }
};
} // namespace

// The widget backend paints a control at once; a burst of repaints right after it is painted
// together by the event loop instead of once each.
TEST(QtDisplayBackend, PaintsAtOnceThenLeavesABurstToTheEventLoop) {
    TPaintCounter w;
    w.resize(50, 50);
    w.show();
    // The paints caused by showing the widget are flushed first, so 'before' counts only those.
    QApplication::processEvents();
    const int before = w.Paints;
    TQtDisplayBackend backend;
    EXPECT_TRUE(backend.RepaintNow(&w));
    EXPECT_EQ(w.Paints, before + 1);
    // Repaints that come right after a direct paint do not paint again by themselves: the count
    // stays at before + 1.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(backend.RepaintNow(&w));
    EXPECT_EQ(w.Paints, before + 1);
    QApplication::processEvents();
    // A single pass of the event loop paints the whole burst once, giving before + 2.
    EXPECT_EQ(w.Paints, before + 2);
    QObject plain;
    // A plain QObject is not a widget, so there is nothing to paint and the result is false.
    EXPECT_FALSE(backend.RepaintNow(&plain));
}

namespace {
// Counts the paints of a widget and the region of the last one.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(QWidget* Widget) { Widget->installEventFilter(this); }
    int Paints = 0;
    QRegion Last;

protected:
    // Returning false lets every paint event go on to the widget; the filter only counts paints
    // and keeps the region of the last one.
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            ++Paints;
            Last = static_cast<QPaintEvent*>(Event)->region();
        }
        return false;
    }
};
} // namespace

// A tree draws its rows on its viewport, a child that covers it: repainting the tree repaints
// every row in view, at once and in a burst alike (a node whose state changed shows it without a
// mouse passing over it).
TEST(QtDisplayBackend, RepaintingATreeRepaintsItsRows) {
    QTreeWidget tree;
    tree.resize(200, 200);
    for (int i = 0; i < 5; ++i)
        new QTreeWidgetItem(&tree, QStringList{QString::number(i)});
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QApplication::processEvents();
    // The watch is on the viewport, where the rows are drawn, and is installed after the first
    // exposure, so only later paints are counted.
    TPaintWatch rows(tree.viewport());
    const QRect lastRow = tree.visualItemRect(tree.topLevelItem(4));
    TQtDisplayBackend backend;
    EXPECT_TRUE(backend.RepaintNow(&tree));
    EXPECT_EQ(rows.Paints, 1) << "at once";
    EXPECT_TRUE(rows.Last.contains(lastRow));
    // The region is cleared so the next check sees only the paint that the event loop delivers.
    rows.Last = QRegion();
    EXPECT_TRUE(backend.RepaintNow(&tree));
    EXPECT_TRUE(WaitUntil([&] { return rows.Paints == 2; })) << "in a burst, by the event loop";
    EXPECT_TRUE(rows.Last.contains(lastRow));
}
