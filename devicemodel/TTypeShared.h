#pragma once
// What every parameter built from one type definition shares: its names, display type, mask,
// prefix, suffix, size and defined values. A description's entities are built with a build cache
// in place, so a definition is read once for all the parameters that refer to it, and equal texts
// of the document are held once.

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QSharedData>
#include <QString>

#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

struct TDefineValue {
    qint32 Value = 0;
    QString Display;
    QString State;
    bool NeedConfirmation = true;
    QString ValueType;
};
using TDefines = QList<TDefineValue>;

struct TTypeShared;
class TDeviceModelEnv;
class TDisplayConversion;
// Every parameter holds its definition's shared data through this (a count in the data itself,
// so the parameter holds a single pointer).
using TTypeSharedPtr = QExplicitlySharedDataPointer<TTypeShared>;

// One sub-item of a FLAGS or ENUM definition or one part of a component, as the first parameter
// built from the definition found it: later ones build their sub-items from this without reading
// the element again.
struct TSubItemDefinition {
    QString Name;
    int Number = -1; // the flag's bit, the part's "OFFSET"
    pugi::xml_node Definition;
    TTypeSharedPtr Shared; // the definition's shared data (while a cache is current)
};

enum class TTypeKind : unsigned char { Other, Value, Flags, Enum, List };

struct TTypeShared : QSharedData {
    TTypeShared() = default;
    TTypeShared(const TTypeShared&) = delete;
    TTypeShared& operator=(const TTypeShared&) = delete;

    QString TypeName; // element name of the definition (or of the component)
    QString TypeText; // its "TYPE" attribute
    TTypeKind Kind = TTypeKind::Other;
    // The environment of the device model whose parameters share this (one per description
    // build): the parameters reach it through here.
    std::shared_ptr<TDeviceModelEnv> Env;
    bool HasDispType = false;
    QString DispText; // its "DISPTYPE" attribute
    // How a VALUE parameter of the definition is shown (none for other types and for a
    // "DISPTYPE" outside the known ones); one conversion object serves every parameter.
    const TDisplayConversion* Display = nullptr;
    // Filled by the first VALUE or ENUM parameter built from the definition.
    bool Ready = false;
    int ByteSize = 0;
    QString Mask;
    QString Prefix;
    QString Suffix;
    TDefines Defines;
    // Sub-items of a FLAGS or ENUM definition or parts of a component, once the first parameter
    // built from it has read them all.
    bool SubItemsReady = false;
    std::vector<TSubItemDefinition> SubItems;

    // The names of the parameters built from the definition, each held once: a parameter keeps
    // the number of its name. Called only while the parameters are built.
    quint32 InternName(const QString& Name);
    // A name by its number (the text stays where it is while the data live).
    const QString& NameAt(quint32 Index) const { return FNames[Index]; }

private:
    static constexpr size_t IndexAbove = 8;
    std::deque<QString> FNames;
    std::unique_ptr<QHash<QString, quint32>> FIndex; // once there are many names
};

// An entity command group of "COMMANDS", as read once for all the entities of its list.
struct TCommandGroup {
    struct TCommand {
        QString Name;
        qint32 Value = 0;
        bool Admin = false;
        QString Mask;
    };
    bool Valid = false; // false: the list has no commands
    QString Base;
    qint32 Length = 0;
    qint32 ItemShift = 0;
    qint32 InitValue = 0;
    std::vector<TCommand> Commands;
};
// Reads a command group element (raises the description's errors).
std::shared_ptr<const TCommandGroup> ReadCommandGroupDefinition(const pugi::xml_node& Group);

// The attributes of an entity-list element that each of its entities reads (null when missing).
struct TListAttributes {
    pugi::xml_attribute Base;
    pugi::xml_attribute Component;
    pugi::xml_attribute Shift;
    pugi::xml_attribute Length;
};
TListAttributes ReadListAttributes(const pugi::xml_node& ListNode);

class TDescriptionBuildCache {
public:
    // Becomes the calling thread's current cache until destroyed (an outer one stays current).
    TDescriptionBuildCache();
    ~TDescriptionBuildCache();
    TDescriptionBuildCache(const TDescriptionBuildCache&) = delete;
    TDescriptionBuildCache& operator=(const TDescriptionBuildCache&) = delete;

    static TDescriptionBuildCache* Current();

    TTypeSharedPtr Shared(const pugi::xml_node& Node);
    QString Intern(const char* Text);
    // The definitions of the root's first "TYPES" element by name (the first of a name counts)
    // and the number of "TYPES" elements: read once per build, so that looking a type up takes the
    // same time however many definitions the document holds.
    struct TTypesIndex {
        pugi::xml_node Root;
        int TypesElements = 0;
        std::unordered_map<std::string_view, pugi::xml_node> Definitions;
    };
    const TTypesIndex& TypesIndex(const pugi::xml_node& Root);
    std::shared_ptr<const TCommandGroup> CommandGroup(const pugi::xml_node& Group);
    // FindSectionChild for the entities of one list: looked up once per list element and section.
    pugi::xml_node ListSectionChild(const pugi::xml_node& ListNode, const char* Section, const QString& Name);
    // ReadListAttributes, looked up once for the entities of a list built one after another.
    const TListAttributes& ListAttributes(const pugi::xml_node& ListNode);

private:
    TTypesIndex FTypes;
    std::unordered_map<const void*, std::shared_ptr<const TCommandGroup>> FGroups;
    std::unordered_map<const void*, pugi::xml_node> FListSections[2]; // COMPONENTS, COMMANDS
    bool FActive = false;
    pugi::xml_node FAttributesOf;
    TListAttributes FAttributes;
    std::unordered_map<const void*, TTypeSharedPtr> FShared;
    std::unordered_map<const char*, QString> FTexts;
    std::unordered_map<std::string_view, QString> FTextsByValue; // views of the document's texts
};

// FindSectionChild, through the current cache when there is one (ListNode: the list element
// whose entities look it up; Section: "COMPONENTS" or "COMMANDS").
// The list element's attributes, through the current cache when there is one.
TListAttributes FindListAttributes(const pugi::xml_node& ListNode);

pugi::xml_node FindListSectionChild(const pugi::xml_node& ListNode, const char* Section, const QString& Name);

// New shared data of a definition, outside any cache.
TTypeSharedPtr NewTypeShared(const pugi::xml_node& Node);
// The shared data of a definition: the current cache's, or a new one.
TTypeSharedPtr AcquireTypeShared(const pugi::xml_node& Node);
// A text of the document, held once while a cache is current.
QString InternText(const char* Text);
