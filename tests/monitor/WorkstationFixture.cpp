/*
 * Builds the main-window bench on real files. The constructor lays out the site folder: the link
 * scheme pointing at the panel port, a panel description with the entity commands spliced in, and
 * the sound files. Profile() points later stores at the fixture's database file. OpenStore()
 * queues the login answer before the store asks for it. Options() connects each window to the
 * bench's dispatcher, probe, sound log and error list, so the bench must outlive any window made
 * from it. StartQuietPanel() is separate from the bench; it starts a simulator whose memory holds
 * the quiet state described in the header.
 */
#include "WorkstationFixture.h"

#include "TPanelSimulator.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// This text begins with the <COMMANDS> tag itself, so putting it where that tag stood keeps the
// tag and adds the entity entries after it.
const QByteArray EntityCommands = "<COMMANDS>\n"
                                  "    <LOOP1.SENSOR BASE=\"0600\" LENGTH=\"4\" ITEMSHIFT=\"16\">\n"
                                  "      <DISABLE>1</DISABLE>\n"
                                  "      <RESET MASK=\"XXXXXXXX00000001XXXXXXXX\">2</RESET>\n"
                                  "      <TEST ADMIN=\"true\">3</TEST>\n"
                                  "    </LOOP1.SENSOR>\n"
                                  "    <ZONE BASE=\"0700\" LENGTH=\"4\" ITEMSHIFT=\"16\">\n"
                                  "      <ISOLATE>1</ISOLATE>\n"
                                  "    </ZONE>\n";

TWorkstationBench::TWorkstationBench(const QString& SpyPort)
    : Probe(std::make_shared<TScriptedProbe>(QList<bool>{false})) {
    Site.WriteScheme(SpyPort);
    Site.WriteDescription(
        QStringLiteral("panel.xml"),
        {{"<COMMANDS>", EntityCommands},
         {"<RESET ADMIN=\"true\">1</RESET>", "<RESET ADMIN=\"true\">1</RESET><SILENCE>2</SILENCE>"}});
    // QFile::copy does not overwrite an existing file, and its result is not checked here.
    for (const char* name : {"ALARM.wav", "ERROR.wav", "WARNING.wav"})
        QFile::copy(TestDataPath(QStringLiteral("site/sounds/") + QLatin1String(name)),
                    Site.File(QStringLiteral("sounds/") + QLatin1String(name)));
}

TWorkstationBench::~TWorkstationBench() = default;

TdmProfile TWorkstationBench::Profile() const {
    TdmProfile p = Store.Profile();
    // Set explicitly so that every store and window opened through the bench uses the fixture's
    // own database file.
    p.DatabaseFile = Store.DatabasePath();
    return p;
}

std::unique_ptr<Tdm> TWorkstationBench::OpenStore(int Uid) {
    // The answer must be queued before selectUser, because the scripted login takes the next
    // queued id and treats an empty queue as a cancel; a Uid of 0 means the fixture's
    // administrator. A failed login only records a test failure, and the store is still returned.
    Store.Ui->Logins.push_back(Uid ? Uid : Store.AdminId);
    auto store = Store.OpenStore(Profile());
    QString name;
    if (!store->selectUser(name))
        ADD_FAILURE() << "login failed";
    return store;
}

TMainFrmOptions TWorkstationBench::Options(bool Engineering, bool RealProbe) {
    TMainFrmOptions o;
    o.Engineering = Engineering;
    o.Links.Profile = FastLinkProfile();
    o.Links.Dispatcher = &Dispatcher;
    o.Links.Probe = RealProbe ? nullptr : Probe;
    // The factory captures the shared log rather than the bench, so every sound output the window
    // creates records into the same Sounds.
    std::shared_ptr<TSoundLog> log = Sounds;
    o.Sound = [log] { return std::make_unique<TRecordingSound>(log); };
    o.ShowError = [this](const QString& Text) { ShownErrors << Text; };
    return o;
}

std::unique_ptr<TMainFrm> TWorkstationBench::MakeWindow(Tdm& Store_, bool Engineering, bool RealProbe) {
    return std::make_unique<TMainFrm>(Store_, Options(Engineering, RealProbe));
}

// SQLite's || joins the three columns, and ordering by ID lists the events in the order they were
// inserted.
QStringList TWorkstationBench::EventLines() {
    return Store.Column(
        QStringLiteral("select ITEMTYPE || '/' || STATETYPE || '/' || STATE from EVENTS order by ID"));
}

std::unique_ptr<TPanelSimulator> StartQuietPanel() {
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionFile(SiteLinksData(QStringLiteral("panel.xml")), exchange,
                                                &error)) {
        // On a description that cannot be read, the failure is recorded and nullptr returned; a
        // simulator that cannot listen is still returned.
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    auto sim = std::make_unique<TPanelSimulator>(exchange);
    sim->SetMemory(0x100, QByteArray("\x00\x00\x00\x00", 4));
    sim->SetMemory(0x200, QByteArray("\x00", 1));
    sim->SetMemory(0x300, QByteArray("\x01\x00\x01\x02\x00\x01\x02\x00\x02\x00\x00\x00", 12));
    sim->SetMemory(0x400, QByteArray("\x00\x00\x00\x00", 4));
    if (!sim->Start(0))
        ADD_FAILURE() << "the simulator cannot listen";
    return sim;
}
