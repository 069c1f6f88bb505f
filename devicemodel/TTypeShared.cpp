#include "TTypeShared.h"

#include "TDescriptionXml.h"

namespace {
thread_local TDescriptionBuildCache* CurrentCache = nullptr;

std::shared_ptr<TTypeShared> NewShared(const pugi::xml_node& Node) {
    auto s = std::make_shared<TTypeShared>();
    s->TypeName = InternText(Node.name());
    s->TypeText = InternText(Node.attribute("TYPE").value());
    s->HasDispType = HasAttr(Node, "DISPTYPE");
    s->DispText = InternText(Node.attribute("DISPTYPE").value());
    return s;
}
} // namespace

TDescriptionBuildCache::TDescriptionBuildCache() {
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

std::shared_ptr<TTypeShared> TDescriptionBuildCache::Shared(const pugi::xml_node& Node) {
    auto& slot = FShared[Node.internal_object()];
    if (!slot)
        slot = NewShared(Node);
    return slot;
}

QString TDescriptionBuildCache::Intern(const char* Text) {
    auto it = FTexts.find(Text);
    if (it == FTexts.end())
        it = FTexts.emplace(Text, QString::fromUtf8(Text)).first;
    return it->second;
}

pugi::xml_node TDescriptionBuildCache::Definition(const char* TypeName, bool RequireSingleTypes) const {
    const auto& map = FDefinitions[RequireSingleTypes ? 1 : 0];
    const auto it = map.find(TypeName);
    return it == map.end() ? pugi::xml_node() : it->second;
}

void TDescriptionBuildCache::SetDefinition(const char* TypeName, bool RequireSingleTypes,
                                           const pugi::xml_node& Definition) {
    FDefinitions[RequireSingleTypes ? 1 : 0][TypeName] = Definition;
}

std::shared_ptr<const TCommandGroup> TDescriptionBuildCache::CommandGroup(const pugi::xml_node& Group) {
    auto& slot = FGroups[Group.internal_object()];
    if (!slot)
        slot = ReadCommandGroupDefinition(Group);
    return slot;
}

std::shared_ptr<TTypeShared> AcquireTypeShared(const pugi::xml_node& Node) {
    if (TDescriptionBuildCache* cache = TDescriptionBuildCache::Current())
        return cache->Shared(Node);
    return NewShared(Node);
}

QString InternText(const char* Text) {
    if (TDescriptionBuildCache* cache = TDescriptionBuildCache::Current())
        return cache->Intern(Text);
    return QString::fromUtf8(Text);
}
