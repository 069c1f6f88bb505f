/*
 * Gives the device model's errors their messages and turns a named error into a readable sentence.
 * DescriptionFault matches the error's class against a table of templates and fills in the bare
 * name the error carries. PanelDescriptionFault puts the panel and the file in front of that
 * sentence.
 */
#include "TDeviceModelErrors.h"

// The message is kept as UTF-8 bytes, which Message() decodes back.
EPlainError::EPlainError(const QString& Message) : std::runtime_error(Message.toStdString()) {}

void RaiseConvertError(const QString& Text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
}

namespace {

template <class T> bool isA(const std::exception& Error) {
    return dynamic_cast<const T*>(&Error) != nullptr;
}

// What each named error's bare name means; %1 is the name.
struct TFaultText {
    bool (*Is)(const std::exception&);
    const char* Text;
};
// Each named error class derives from EPlainError alone, so at most one entry matches any error.
// Classes without an entry, such as EWrongAttributeValue or EConvertError, keep their own message:
// EMisingBaseAddrAttr("ZONES") becomes: entity list "ZONES" has no BASE.
const TFaultText FaultTexts[] = {
    {isA<EMissingAttribute>, "attribute \"%1\" missing"},
    {isA<EUnknownBaseType>, "unknown type \"%1\" (VALUE, FLAGS or ENUM expected)"},
    {isA<EWrongBaseType>, "a type definition of the wrong kind for %1"},
    {isA<EMisingTypeDefinition>, "no type definition \"%1\" in TYPES"},
    {isA<EMisingBaseAddrAttr>, "entity list \"%1\" has no BASE"},
    {isA<EMisingShiftAttr>, "entity list \"%1\" has more than one entity and no SHIFT"},
    {isA<EMisingComponentAttr>, "entity list \"%1\" has no COMPONENT"},
    // The component's name, or in some builds the list's.
    {isA<EMisingComponentDefinition>, "no definition in COMPONENTS for \"%1\""},
    {isA<ERecursiveTypeDefinition>, "type definitions that refer to themselves: %1"},
};

} // namespace

QString DescriptionFault(const std::exception& Error) {
    const QString name = QString::fromUtf8(Error.what());
    for (const TFaultText& f : FaultTexts)
        if (f.Is(Error))
            return QString::fromLatin1(f.Text).arg(name);
    return name;
}

QString PanelDescriptionFault(const QString& Panel, const QString& File, const std::exception& Error) {
    return QStringLiteral("Panel \"%1\": device description \"%2\": %3")
        .arg(Panel, File, DescriptionFault(Error));
}
