// editor-snapshot [--output-folder DIR] editor-snapshot --program-folder DIR [--port N]
//
// The first form lays out a demo program folder (with map-snapshot), adds the editor's demo files, serves the
// demo panel from the in-process simulator on loopback, opens the editor's window, reads the panel and saves
// three pictures into DIR (default: the current folder): editor-window.png (the editor with the demo site),
// editor-placing.png (a sensor being placed, its size shown against the default size) and
// editor-panel-dialog.png (the panel dialog). The second form only adds the editor's demo files to a demo
// program folder whose panel listens on port N (default 15020): the demo panel's design description, its
// memory, and the scheme's design port. Exit code 0 when everything was written.

#include "ISitePrompts.h"
#include "MLfmt.h"
#include "TCommandLine.h"
#include "TDeviceForm.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TEditorTree.h"
#include "TMainComponent.h"
#include "TMainForm.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TZoneItem.h"
#include "TmapFrame.h"
#include "XmlElements.h"
#include "uUtils.h"

#include "ToolSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <pugixml.hpp>

#include <cstdio>
#include <memory>

namespace {

const char* const Usage =
    "usage: editor-snapshot [--output-folder DIR]\n"
    "       editor-snapshot --program-folder DIR [--port N]\n"
    "The first form saves pictures of the editor with the demo site; the second only adds the\n"
    "editor's demo files to a demo program folder whose panel listens on port N (default 15020).\n";

bool fail(const QString& Text) {
    std::fprintf(stderr, "editor-snapshot: %s\n", qPrintable(Text));
    return false;
}

QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The demo panel's names: 16 UTF-16 units, low byte first.
constexpr int NameBytes = 32;

QByteArray nameBytes(const QString& Name) {
    QByteArray bytes(NameBytes, '\0');
    for (qsizetype k = 0; k < Name.size() && 2 * k + 1 < bytes.size(); ++k) {
        bytes[2 * k] = static_cast<char>(Name[k].unicode() & 0xFF);
        bytes[2 * k + 1] = static_cast<char>(Name[k].unicode() >> 8);
    }
    return bytes;
}

// The design lists of the demo panel (panel_design.xml): the zones Hall and Store, and four detectors;
// Detector 4 is installed but not on the map yet.
QByteArray designMemory() {
    QByteArray zones = nameBytes(QStringLiteral("Hall")) + '\x01' + nameBytes(QStringLiteral("Store")) +
                       '\x01' + QByteArray(2 * (NameBytes + 1), '\0');
    const auto device = [](const char* Name, char Type, char Zone) {
        return nameBytes(QLatin1String(Name)) + QByteArray(1, Type) + QByteArray(1, Zone) +
               QByteArray(1, '\x01');
    };
    const QByteArray sensors = device("Detector 1", 1, 0) + device("Detector 2", 2, 0) +
                               device("Detector 3", 2, 1) + device("Detector 4", 2, 1);
    return "# The design lists read by the editor (panel_design.xml)\n$1000: " + zones.toHex(' ').toUpper() +
           "\n$2000: " + sensors.toHex(' ').toUpper() + "\n";
}

// Adds the editor's demo files to a demo program folder: the design description, its lists in the panel's
// memory file, and the design port of the scheme's panel.
bool addEditorDemo(const QString& Root, int Port) {
    const QString root = Root.endsWith(u'/') ? Root : Root + u'/';
    QByteArray description = readFile(QStringLiteral(EDITOR_SNAPSHOT_FIXTURES "/panel_design.xml"));
    if (description.isEmpty())
        return fail(QStringLiteral("the demo panel's design description is missing"));
    // Names of the demo site ("Detector 1") need more than the description's eight units.
    description.replace("BYTESIZE=\"16\" DISPTYPE=\"UTF\"", "BYTESIZE=\"32\" DISPTYPE=\"UTF\"")
        .replace("LENGTH=\"17\" SHIFT=\"17\"", "LENGTH=\"33\" SHIFT=\"33\"")
        .replace("LENGTH=\"19\" SHIFT=\"19\"", "LENGTH=\"35\" SHIFT=\"35\"");
    QByteArray memory = readFile(root + QStringLiteral("config/panel-memory.txt"));
    if (!memory.contains("$1000:"))
        memory += designMemory();
    pugi::xml_document scheme;
    const QString schemePath = root + QStringLiteral("scheme/mapobjects.xml");
    const QByteArray schemeText = readFile(schemePath);
    if (!scheme.load_buffer(schemeText.constData(), schemeText.size(),
                            pugi::parse_default | pugi::parse_declaration))
        return fail(QStringLiteral("no demo scheme in ") + Root);
    for (pugi::xml_node d :
         TavoXml::ElementChildren(TavoXml::FirstElementChild(scheme.document_element(), "devices"), "device"))
        d.attribute("devport").set_value(QByteArray::number(Port).constData());
    std::string out;
    struct TWriter : pugi::xml_writer {
        std::string* Out;
        void write(const void* Data, size_t Size) override {
            Out->append(static_cast<const char*>(Data), Size);
        }
    } writer;
    writer.Out = &out;
    scheme.save(writer, "  ");
    return (WriteFolderFile(root + QStringLiteral("config/panel_design.xml"), description) &&
            WriteFolderFile(root + QStringLiteral("config/panel-memory.txt"), memory) &&
            WriteFolderFile(schemePath, QByteArray::fromStdString(out))) ||
           fail(QStringLiteral("cannot write the editor's demo files into ") + Root);
}

// Answers every question with OK and shows nothing.
class TAgreeingPrompts : public IEditorPrompts {
public:
    bool AskSure(const QString&) override { return true; }
    bool AskYesNo(const QString&, const QString&) override { return true; }
    void Warn(const QString& Text) override { fail(Text); }
    void ShowError(const QString& Text, const QString&) override { fail(Text); }
};

// Keeps what is there: no new default size, nothing saved on closing.
class TKeepingSitePrompts : public ISitePrompts {
public:
    TAnswer AskYesNoCancel(const QString&, const QString&) override { return TAnswer::No; }
    bool AskYesNoAtCursor(const QString&) override { return false; }
};

bool save(QWidget* Window, const QString& Path) {
    QApplication::processEvents();
    const QImage picture = Window->grab().toImage();
    return (!picture.isNull() && picture.save(Path)) || fail(QStringLiteral("cannot write ") + Path);
}

TEditorNode* findNode(TEditorTree* Tree, QTreeWidgetItem* Parent, const QString& Text) {
    const int count = Parent ? Parent->childCount() : Tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* c = Parent ? Parent->child(i) : Tree->topLevelItem(i);
        Tree->RefreshLook(Tree->Node(c));
        if (c->text(0) == Text)
            return Tree->Node(c);
        if (TEditorNode* deeper = findNode(Tree, c, Text))
            return deeper;
    }
    return nullptr;
}

bool run(const QString& OutputFolder) {
    QDir().mkpath(OutputFolder);
    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString root = folder.path() + u'/';

    // The demo panel's description and memory are laid out first; the simulator then listens on a free port,
    // which the scheme is given.
    if (QProcess::execute(
            QStringLiteral(MAP_SNAPSHOT_PROGRAM),
            {QStringLiteral("--program-folder"), root, QStringLiteral("--port"), QStringLiteral("1")}) != 0)
        return fail(QStringLiteral("map-snapshot could not lay out the demo site"));
    if (!addEditorDemo(root, 1))
        return false;
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionFile(root + QStringLiteral("config/panel.xml"), exchange, &error))
        return fail(error);
    TPanelSimulator sim(exchange);
    if (!sim.LoadMemoryFile(root + QStringLiteral("config/panel-memory.txt"), &error) || !sim.Start(0))
        return fail(QStringLiteral("the simulated panel cannot start: ") + error);
    QByteArray scheme = readFile(root + QStringLiteral("scheme/mapobjects.xml"));
    scheme.replace("spyport=\"1\"", "spyport=\"" + QByteArray::number(sim.Port()) + '"');
    scheme.replace("devport=\"1\"", "devport=\"" + QByteArray::number(sim.Port()) + '"');
    if (!WriteFolderFile(root + QStringLiteral("scheme/mapobjects.xml"), scheme))
        return fail(QStringLiteral("cannot write the scheme"));
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));
    SetModulePath(root + QStringLiteral("TAVOCFG"));

    TQtMainThreadDispatcher dispatcher;
    TAgreeingPrompts prompts;
    TKeepingSitePrompts sitePrompts;
    TEditorOptions options;
    options.Links.Dispatcher = &dispatcher;
    options.Prompts = &prompts;
    options.Links.Prompts = &sitePrompts;
    options.Sound = [] {
        struct TSilent : TSiteSoundOutput {
            void Play(const QByteArray&, bool) override {}
            void Stop() override {}
            bool CyclePlay() const override { return false; }
        };
        return std::make_unique<TSilent>();
    };
    bool ok = true;
    {
        TMainForm editor(std::move(options));
        if (!editor.FormCreate())
            return fail(editor.LoadError());
        editor.setWindowTitle(QStringLiteral("TAVOCFG"));
        // The picture's size, not the first start's maximised window.
        editor.setWindowState(Qt::WindowNoState);
        editor.resize(1180, 720);
        editor.Splitter->setSizes({250, 680, 250});
        editor.show();

        // The panel read from the simulated panel, its detectors listed.
        editor.trvPanels->setCurrentItem(editor.trvPanels->topLevelItem(0));
        editor.acReadDeviceStateFromPanelExecute();
        editor.trvPanels->expandAll();
        editor.trvObjects->expandAll();
        if (TEditorNode* d4 = findNode(editor.trvPanels, nullptr, QStringLiteral("[004] Detector 4")))
            editor.trvPanels->setCurrentItem(d4);
        TEditorNode* detector = findNode(editor.trvObjects, nullptr, QStringLiteral("Detector 3"));
        if (detector)
            editor.trvObjects->setCurrentItem(detector);
        ok = save(&editor, OutputFolder + QStringLiteral("/editor-window.png")) && ok;

        // Detector 3 drawn with Ctrl, twice the default size wide, one and a half times high.
        TMainComponent* main = editor.Links().MainComponent();
        main->MainZone()->WriteImageSize(QPointF(15, 20));
        TMapImage* map = editor.MapFrame()->MapImage();
        // The installer brings the store into view first (a double click on it in the objects
        // tree); the drag start leaves the map as it is. The picture's place is taken after the
        // zoom.
        if (TEditorNode* store = findNode(editor.trvObjects, nullptr, QStringLiteral("Store"))) {
            editor.trvObjects->setCurrentItem(store);
            editor.trvObjectsDblClick();
        }
        if (detector)
            editor.trvObjects->setCurrentItem(detector);
        editor.trvObjectsStartDrag();
        // Closer, so the size caption has room on the sensor.
        map->ZoomIn();
        QApplication::processEvents();
        const QRect picture = map->BitmapRect();
        const auto at = [&](double X, double Y) {
            return QPoint(picture.left() + qRound(picture.width() * X / 100),
                          picture.top() + qRound(picture.height() * Y / 100));
        };
        const QPoint from = at(62, 12), to = at(92, 42);
        editor.trvObjectsEndDrag(map, from.x(), from.y(), Qt::ControlModifier);
        editor.drawRectOnMove_SetSize(to.x(), to.y());
        ok = save(&editor, OutputFolder + QStringLiteral("/editor-placing.png")) && ok;
        editor.setSecondPoint();

        // The panel dialog with the demo panel's values.
        TDeviceForm dialog(TDeviceFormBuild::Editor, &editor);
        TDeviceItem* panel = editor.Links().DeviceItemLinks()->GetItem(0)->DeviceItem();
        dialog.edName->setText(panel->Name());
        dialog.edIPAddress->setText(panel->IpAddr());
        dialog.edSpyPort->setText(QStringLiteral("502"));
        dialog.edDesignPort->setText(QStringLiteral("7000"));
        dialog.lbSpyFile->setText(panel->SpyConfig());
        dialog.lbDesignFile->setText(panel->DevConfig());
        dialog.setModal(false);
        dialog.show();
        ok = save(&dialog, OutputFolder + QStringLiteral("/editor-panel-dialog.png")) && ok;
        dialog.hide();
        // The pictures are taken: the window goes without a question.
    }
    sim.Stop();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    TCommandLine args(QStringLiteral("editor-snapshot"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    QString programFolder;
    QString outputFolder = QStringLiteral(".");
    int port = 15020;
    args.Text(QStringLiteral("--program-folder"), programFolder);
    args.Text(QStringLiteral("--output-folder"), outputFolder);
    args.Number(QStringLiteral("--port"), 1, 65535, port);
    if (!args.Finish())
        return args.Refuse();
    QApplication app(argc, argv);
    if (!programFolder.isEmpty())
        return addEditorDemo(QFileInfo(programFolder).absoluteFilePath(), port) ? 0 : 1;
    return run(QFileInfo(outputFolder).absoluteFilePath()) ? 0 : 1;
}
