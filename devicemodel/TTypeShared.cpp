/*
 * Builds the data that every parameter of one type definition shares, and holds equal document
 * texts once while a description is built. A thread-local pointer names the calling thread's
 * current TDescriptionBuildCache; only the first cache made on a thread becomes current, and only
 * that one clears the pointer when destroyed. The free functions at the end go through the current
 * cache when there is one, and otherwise read the XML again on each call. The cache keys are
 * pugixml node objects and views into the document's texts, so a cache must not outlive the
 * document it was filled from.
 */
#include "TTypeShared.h"
#include "XmlElements.h"

#include "TDescriptionXml.h"
#include "TDisplayProcessor.h"

#include <cstring>

namespace {
// thread_local gives each thread its own current cache, so builds on different threads never share
// one.
thread_local TDescriptionBuildCache* CurrentCache = nullptr;

} // namespace

// A missing or unknown "TYPE" leaves Kind as Other.
TTypeSharedPtr NewTypeShared(const pugi::xml_node& Node) {
    TTypeSharedPtr s(new TTypeShared);
    // Interned names from one cache share a string, which lets InternName find them by address.
    s->TypeName = InternText(Node.name());
    const char* type = Node.attribute("TYPE").value();
    s->TypeText = InternText(type);
    if (std::strcmp(type, "VALUE") == 0)
        s->Kind = TTypeKind::Value;
    else if (std::strcmp(type, "FLAGS") == 0)
        s->Kind = TTypeKind::Flags;
    else if (std::strcmp(type, "ENUM") == 0)
        s->Kind = TTypeKind::Enum;
    else if (std::strcmp(type, "LIST") == 0)
        s->Kind = TTypeKind::List;
    s->HasDispType = HasAttr(Node, "DISPTYPE");
    s->DispText = InternText(Node.attribute("DISPTYPE").value());
    // Display is set only for VALUE definitions with a "DISPTYPE"; for all others it stays null.
    if (s->Kind == TTypeKind::Value && s->HasDispType)
        s->Display = TDisplayConversion::Find(s->DispText);
    return s;
}

// Returns the number of Name, adding it on first sight, so equal names get one number.
quint32 TTypeShared::InternName(const QString& Name) {
    if (FIndex) {
        const auto it = FIndex->constFind(Name);
        if (it != FIndex->cend())
            return it.value();
    } else {
        // Names of the document are held once: the same text is nearly always found by its
        // address among the few names of a definition.
        quint32 i = 0;
        // The address scan hits when both strings came from the same interned text; the second
        // scan below catches equal text held elsewhere.
        for (const QString& n : FNames) {
            if (n.constData() == Name.constData() && n.size() == Name.size())
                return i;
            ++i;
        }
        i = 0;
        for (const QString& n : FNames) {
            if (n == Name)
                return i;
            ++i;
        }
    }
    // std::deque keeps its elements in place on push_back, so NameAt references and the hash keys
    // stay valid as names are added.
    const auto added = static_cast<quint32>(FNames.size());
    FNames.push_back(Name);
    if (FIndex) {
        FIndex->insert(FNames.back(), added);
    } else if (FNames.size() > IndexAbove) {
        // Many parameters of one definition under different names (a component of many parts of
        // one type): looked up by hash from here on, so building stays linear.
        FIndex = std::make_unique<QHash<QString, quint32>>();
        for (size_t i = 0; i < FNames.size(); ++i)
            FIndex->insert(FNames[i], static_cast<quint32>(i));
    }
    return added;
}

TDescriptionBuildCache::TDescriptionBuildCache() {
    // A nested cache stays inactive (FActive false), so its destructor leaves the outer cache
    // current.
    if (!CurrentCache) {
        CurrentCache = this;
        FActive = true;
    }
}

TDescriptionBuildCache::~TDescriptionBuildCache() {
    if (FActive)
        CurrentCache = nullptr;
}

TDescriptionBuildCache* TDescriptionBuildCache::Current() {
    return CurrentCache;
}

TTypeSharedPtr TDescriptionBuildCache::Shared(const pugi::xml_node& Node) {
    // operator[] inserts an empty slot for a new node, which is filled on its first request; later
    // requests for the same element return the same data.
    auto& slot = FShared[Node.internal_object()];
    if (!slot)
        slot = NewTypeShared(Node);
    return slot;
}

QString TDescriptionBuildCache::Intern(const char* Text) {
    // A repeat of the same pointer is found at once; equal text at a different place meets the
    // first copy through FTextsByValue.
    auto it = FTexts.find(Text);
    if (it == FTexts.end()) {
        // Equal texts at other places of the document share one string, so that names compare
        // by address.
        auto same = FTextsByValue.find(std::string_view(Text));
        if (same == FTextsByValue.end())
            same = FTextsByValue.emplace(std::string_view(Text), QString::fromUtf8(Text)).first;
        it = FTexts.emplace(Text, same->second).first;
    }
    return it->second;
}

const TDescriptionBuildCache::TTypesIndex& TDescriptionBuildCache::TypesIndex(const pugi::xml_node& Root) {
    // The index is rebuilt only for a new root. Because emplace does not overwrite, the first
    // definition of a name wins.
    if (FTypes.Root != Root) {
        FTypes = TTypesIndex();
        FTypes.Root = Root;
        FTypes.TypesElements = CountChildElements(Root, "TYPES");
        for (pugi::xml_node c = TavoXml::FirstElementChild(Root, "TYPES").first_child(); c;
             c = c.next_sibling())
            if (c.type() == pugi::node_element)
                FTypes.Definitions.emplace(std::string_view(c.name()), c); // the first of a name
    }
    return FTypes;
}

std::shared_ptr<const TCommandGroup> TDescriptionBuildCache::CommandGroup(const pugi::xml_node& Group) {
    auto& slot = FGroups[Group.internal_object()];
    if (!slot)
        slot = ReadCommandGroupDefinition(Group);
    return slot;
}

pugi::xml_node TDescriptionBuildCache::ListSectionChild(const pugi::xml_node& ListNode, const char* Section,
                                                        const QString& Name) {
    // Any Section other than "COMPONENTS" uses the second map.
    auto& map = FListSections[std::strcmp(Section, "COMPONENTS") == 0 ? 0 : 1];
    // Name is not part of the key: later calls for the same list and section get the node found
    // for the first caller's Name.
    const auto it = map.find(ListNode.internal_object());
    if (it != map.end())
        return it->second;
    const pugi::xml_node found = FindSectionChild(ListNode, Section, Name);
    // A null result is cached as well, so a missing section is looked up only once.
    map.emplace(ListNode.internal_object(), found);
    return found;
}

TListAttributes ReadListAttributes(const pugi::xml_node& ListNode) {
    TListAttributes a;
    a.Base = ListNode.attribute("BASE");
    a.Component = ListNode.attribute("COMPONENT");
    a.Shift = ListNode.attribute("SHIFT");
    a.Length = ListNode.attribute("LENGTH");
    return a;
}

const TListAttributes& TDescriptionBuildCache::ListAttributes(const pugi::xml_node& ListNode) {
    // Only the last list node is remembered, so alternating between two lists reads the attributes
    // again each time.
    if (FAttributesOf != ListNode) {
        FAttributes = ReadListAttributes(ListNode);
        FAttributesOf = ListNode;
    }
    return FAttributes;
}

TListAttributes FindListAttributes(const pugi::xml_node& ListNode) {
    if (TDescriptionBuildCache* cache = TDescriptionBuildCache::Current())
        return cache->ListAttributes(ListNode);
    return ReadListAttributes(ListNode);
}

pugi::xml_node FindListSectionChild(const pugi::xml_node& ListNode, const char* Section,
                                    const QString& Name) {
    if (TDescriptionBuildCache* cache = TDescriptionBuildCache::Current())
        return cache->ListSectionChild(ListNode, Section, Name);
    return FindSectionChild(ListNode, Section, Name);
}

TTypeSharedPtr AcquireTypeShared(const pugi::xml_node& Node) {
    if (TDescriptionBuildCache* cache = TDescriptionBuildCache::Current())
        return cache->Shared(Node);
    return NewTypeShared(Node);
}

QString InternText(const char* Text) {
    if (TDescriptionBuildCache* cache = TDescriptionBuildCache::Current())
        return cache->Intern(Text);
    // Without a cache, each call makes a new string.
    return QString::fromUtf8(Text);
}
