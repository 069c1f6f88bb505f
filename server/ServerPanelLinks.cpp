/*
 * Keeps the panel links of one "devices" XML element in step with that element: each "device"
 * child gets a link, held in FList in document order under the key the link reports when it is
 * added. Creating a panel appends a "device" element laid out like its siblings and then adds its
 * link. Deleting a panel takes out the element and the whitespace in front of it, then frees the
 * link. Whether saving is due is found by printing the element raw and comparing that text with
 * the text taken at construction or at the last save.
 */
#include "ServerPanelLinks.h"
#include "XmlElements.h"

#include "TClientDescriptors.h"
#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "uUtils.h"

#include <QUuid>

#include <sstream>

namespace Srv {

namespace {

// Prints the node and its whole subtree with no indentation or line breaks added, so two prints of
// an unchanged subtree give the same text; NeedSave depends on that.
QString elementText(const pugi::xml_node& Node) {
    std::ostringstream out;
    Node.print(out, "", pugi::format_raw);
    return QString::fromStdString(out.str());
}

// True only for a text node made of spaces, tabs, CR and LF, so an empty text node counts as
// blank; a null node or an element never does.
bool isBlank(const pugi::xml_node& Node) {
    if (Node.type() != pugi::node_pcdata)
        return false;
    for (const char* c = Node.value(); *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
            return false;
    return true;
}

// A new last element child of Parent, on a line of its own indented like the element before it
// when the file is laid out in lines.
// Indent: the text node put in front of it, if any.
pugi::xml_node appendElement(pugi::xml_node& Parent, const char* Name, pugi::xml_node* Indent) {
    // When the last child is layout whitespace (the break before the closing tag), the new element
    // goes in front of it so that break stays last.
    const pugi::xml_node trailing = Parent.last_child();
    *Indent = pugi::xml_node();
    if (!isBlank(trailing))
        return Parent.append_child(Name);
    pugi::xml_node element = Parent.insert_child_before(Name, trailing);
    const pugi::xml_node previous = element.previous_sibling();
    // The indentation to copy is the whitespace in front of the element that was last before.
    // Example: children "\n  ", device, "\n" become "\n  ", device, "\n  ", new, "\n". With no
    // element before (children just "\n"), the text is the trailing "\n" plus two spaces.
    const pugi::xml_node indent = previous ? previous.previous_sibling() : pugi::xml_node();
    const QByteArray text =
        isBlank(indent) ? QByteArray(indent.value()) : QByteArray(trailing.value()) + "  ";
    *Indent = Parent.insert_child_before(pugi::node_pcdata, element);
    Indent->set_value(text.constData());
    return element;
}

} // namespace

TDeviceItemLinks::TDeviceItemLinks(const pugi::xml_node& Conf, const TServerEnv& Env)
    : FEnv(Env), FXmlCfg(Conf) {
    // The share ports' clients never take the descriptors the panels need.
    if (!FEnv.Descriptors)
        FEnv.Descriptors = TClientDescriptors::ForThisProcess();
    // Links are made in document order, so list indices follow the order of the "device" elements.
    for (pugi::xml_node c = TavoXml::FirstElementChild(Conf, "device"); c;
         c = TavoXml::NextElementSibling(c, "device"))
        AddDevice(c);
    // The text as loaded becomes the saved baseline, so a list that was just built does not need
    // saving.
    FXmlOldContent = CurrentContent();
}

TDeviceItemLinks::~TDeviceItemLinks() {
    Stop();
    for (auto& entry : FList)
        entry.second.reset();
    FList.clear();
}

TDeviceItemLink* TDeviceItemLinks::AddDevice(const pugi::xml_node& Conf) {
    // Key() is read after SetDeviceParameter(Conf) and stored beside the link; IndexOf searches
    // this stored key, not the link's current one.
    auto link = std::make_unique<TDeviceItemLink>(this);
    link->SetDeviceParameter(Conf);
    TDeviceItemLink* result = link.get();
    FList.emplace_back(result->Key(), std::move(link));
    return result;
}

TDeviceItemLink* TDeviceItemLinks::CreateDevice(const QString& Name, const QString& ConfigFile,
                                                const QString& IpAddr, const QString& SpyPort,
                                                const QString& SharePort) {
    // The indent node is only needed to undo an add, so it is dropped here.
    pugi::xml_node indent;
    return createDevice(Name, ConfigFile, IpAddr, SpyPort, SharePort, &indent);
}

TDeviceItemLink* TDeviceItemLinks::CreatePreparedDevice(const QString& Name, const QString& ConfigFile,
                                                        const QString& IpAddr, const QString& SpyPort,
                                                        const QString& SharePort) {
    // Checked against every panel, running or not, before anything is added, so a refused port
    // leaves the document untouched.
    if (const QString problem = SharePortProblem(SharePort, nullptr, false); !problem.isEmpty())
        throw EPlainError(QStringLiteral("Panel \"%1\": %2").arg(Name, problem));
    pugi::xml_node indent;
    TDeviceItemLink* link = createDevice(Name, ConfigFile, IpAddr, SpyPort, SharePort, &indent);
    try {
        link->CreateDeviceReader();
    } catch (...) {
        // Exactly the nodes the add put in go again.
        const pugi::xml_node element = link->XmlConf();
        RemoveDevice(link);
        FXmlCfg.remove_child(element);
        // The indent is null when the element was appended with no layout text in front of it.
        if (indent)
            FXmlCfg.remove_child(indent);
        throw;
    }
    return link;
}

TDeviceItemLink* TDeviceItemLinks::createDevice(const QString& Name, const QString& ConfigFile,
                                                const QString& IpAddr, const QString& SpyPort,
                                                const QString& SharePort, pugi::xml_node* Indent) {
    // Attributes are written in this order, each value as UTF-8.
    pugi::xml_node device = appendElement(FXmlCfg, "device", Indent);
    const auto set = [&device](const char* Attr, const QString& Value) {
        device.append_attribute(Attr).set_value(Value.toUtf8().constData());
    };
    set("path", NewPanelKey());
    set("name", Name);
    set("spyconfig", ConfigFile);
    set("ipaddr", IpAddr);
    set("spyport", SpyPort);
    set("shareport", SharePort);
    return AddDevice(device);
}

void TDeviceItemLinks::DeleteDevice(TDeviceItemLink* Link) {
    // Only a link found in the list is touched; its element is removed only while it is still a
    // direct child of this list's element.
    for (const auto& entry : FList) {
        if (entry.second.get() != Link)
            continue;
        const pugi::xml_node element = Link->XmlConf();
        if (element && element.parent() == FXmlCfg) {
            // The line break and indentation in front of it go with it.
            const pugi::xml_node before = element.previous_sibling();
            // For an element made by createDevice, with nothing changed since, this is exactly the
            // text put in front of it, so the element's text returns to what it was before the
            // add.
            if (isBlank(before))
                FXmlCfg.remove_child(before);
            FXmlCfg.remove_child(element);
        }
        RemoveDevice(Link);
        return;
    }
}

void TDeviceItemLinks::RemoveDevice(TDeviceItemLink* Link) {
    for (auto it = FList.begin(); it != FList.end(); ++it) {
        if (it->second.get() != Link)
            continue;
        // The link leaves the list before it is destroyed, so while it stops it cannot be found
        // through the list.
        std::unique_ptr<TDeviceItemLink> gone = std::move(it->second);
        FList.erase(it);
        gone.reset(); // stops it
        return;
    }
}

TDeviceItemLink* TDeviceItemLinks::SharePortUser(int Port, const TDeviceItemLink* Self,
                                                 bool RunningOnly) const {
    for (const auto& entry : FList) {
        const TDeviceItemLink* link = entry.second.get();
        int port = 0;
        // A link whose share port text is no valid port never matches; with RunningOnly, inactive
        // links are passed over.
        if (link != Self && (!RunningOnly || link->Active()) && SharePortNumber(link->SharePort(), port) &&
            port == Port)
            return entry.second.get();
    }
    return nullptr;
}

QString TDeviceItemLinks::SharePortProblem(const QString& SharePort, const TDeviceItemLink* Self,
                                           bool RunningOnly) const {
    int port = 0;
    if (!SharePortNumber(SharePort, port))
        return QStringLiteral("share port \"%1\" is not a port from 1 to 65535").arg(SharePort);
    if (const TDeviceItemLink* other = SharePortUser(port, Self, RunningOnly))
        return QStringLiteral("share port %1 is the share port of panel \"%2\"").arg(port).arg(other->Name());
    return {};
}

int TDeviceItemLinks::IndexOf(const QString& Key) const {
    // Linear search over the keys stored at add time; with duplicate keys the first one wins.
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].first == Key)
            return static_cast<int>(i);
    return -1;
}

TDeviceItemLink* TDeviceItemLinks::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FList[static_cast<size_t>(Index)].second.get();
}

QStringList TDeviceItemLinks::Start() {
    QStringList failures;
    for (auto& entry : FList) {
        // Only std::exception is caught: one panel's failure is logged and collected and the
        // others still start, while any other exception leaves the loop.
        try {
            entry.second->Start();
        } catch (const std::exception& e) {
            const QString text = QStringLiteral("Panel \"%1\" not started: %2")
                                     .arg(entry.second->Name(), QString::fromLocal8Bit(e.what()));
            WriteErrorLog(text);
            failures << text;
        }
    }
    return failures;
}

void TDeviceItemLinks::Stop() {
    for (auto& entry : FList)
        entry.second->Stop();
}

QString TDeviceItemLinks::CurrentContent() const {
    return elementText(FXmlCfg);
}

bool TDeviceItemLinks::NeedSave() {
    // Recomputed on every call by printing the whole element, so the cost grows with the list.
    FNeedSave = CurrentContent() != FXmlOldContent;
    return FNeedSave;
}

bool TDeviceItemLinks::SaveSchema() {
    // Without a saver nothing is written, yet the current text still becomes the saved baseline.
    if (FSaver)
        FSaver(); // raises when the file cannot be written
    FNeedSave = false;
    FXmlOldContent = CurrentContent();
    return true;
}

void TDeviceItemLinks::DoValueChanged(TDeviceItemLink* Sender, const QString& ParameterName,
                                      const QString& Value, const QString& State, bool NeedConfirmation) {
    if (FNotify.Assigned()) {
        // The handler runs from a local copy, so one that calls SetOnValueChanged while it runs
        // does not replace the object being called.
        const TDeviceItemLinkEvent handler = FNotify;
        handler(Sender, ParameterName, Value, State, NeedConfirmation);
    }
}

void TDeviceItemLinks::SetOnValueChanged(const TDeviceItemLinkEvent& Handler) {
    if (!FNotify.SameAs(Handler))
        FNotify = Handler;
}

bool SharePortNumber(const QString& Text, int& Port) {
    qint32 value = 0;
    // Blanks around the number are ignored; on failure Port is left unchanged.
    if (!TryDescStrToInt(Text.trimmed(), value) || value < 1 || value > 65535)
        return false;
    Port = value;
    return true;
}

int NextSharePort(const QStringList& SharePorts, QString* Problem) {
    // Starting at 1000 means new ports begin at 1001 and smaller numbers never lower the result; a
    // number above 65535 still raises largest and so leads to the downward scan. Example: "1005",
    // "x", "900" give 1006; an empty list gives 1001; "65535" alone gives 65534.
    qint64 largest = 1000;
    // Indexed by port number; only texts that are valid ports are marked, and index 0 stays
    // unused.
    std::vector<bool> held(65536, false);
    for (const QString& text : SharePorts) {
        qint32 number = 0;
        if (TryDescStrToInt(text.trimmed(), number) && number > largest)
            largest = number;
        if (int port = 0; SharePortNumber(text, port))
            held[static_cast<size_t>(port)] = true;
    }
    // One past the largest is free whenever it is a port at all.
    if (largest < 65535)
        return static_cast<int>(largest + 1);
    // Scanned from the top down, so the highest free port wins.
    for (int port = 65535; port >= 1; --port)
        if (!held[static_cast<size_t>(port)])
            return port;
    if (Problem)
        *Problem = QStringLiteral("no share port from 1 to 65535 is free");
    return 0;
}

int NextSharePort(const TDeviceItemLinks& Links, QString* Problem) {
    QStringList ports;
    // GetItem cannot return null here, since i stays below Count().
    for (int i = 0; i < Links.Count(); ++i)
        ports << Links.GetItem(i)->SharePort();
    return NextSharePort(ports, Problem);
}

QString NewPanelKey() {
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

} // namespace Srv
