#include "TDeviceModelErrors.h"

EPlainError::EPlainError(const QString& Message) : std::runtime_error(Message.toStdString()) {}

void RaiseConvertError(const QString& Text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
}

QString DescriptionFault(const std::exception& Error) {
    const QString name = QString::fromUtf8(Error.what());
    if (dynamic_cast<const EMissingAttribute*>(&Error))
        return QStringLiteral("attribute \"%1\" missing").arg(name);
    if (dynamic_cast<const EUnknownBaseType*>(&Error))
        return QStringLiteral("unknown type \"%1\" (VALUE, FLAGS or ENUM expected)").arg(name);
    if (dynamic_cast<const EWrongBaseType*>(&Error))
        return QStringLiteral("a type definition of the wrong kind for %1").arg(name);
    if (dynamic_cast<const EMisingTypeDefinition*>(&Error))
        return QStringLiteral("no type definition \"%1\" in TYPES").arg(name);
    if (dynamic_cast<const EMisingBaseAddrAttr*>(&Error))
        return QStringLiteral("entity list \"%1\" has no BASE").arg(name);
    if (dynamic_cast<const EMisingShiftAttr*>(&Error))
        return QStringLiteral("entity list \"%1\" has more than one entity and no SHIFT").arg(name);
    if (dynamic_cast<const EMisingComponentAttr*>(&Error))
        return QStringLiteral("entity list \"%1\" has no COMPONENT").arg(name);
    if (dynamic_cast<const EMisingComponentDefinition*>(&Error))
        return QStringLiteral("no definition in COMPONENTS for \"%1\"").arg(name);
    if (dynamic_cast<const ERecursiveTypeDefinition*>(&Error))
        return QStringLiteral("type definitions that refer to themselves: %1").arg(name);
    return name;
}

QString PanelDescriptionFault(const QString& Panel, const QString& File, const std::exception& Error) {
    return QStringLiteral("Panel \"%1\": device description \"%2\": %3")
        .arg(Panel, File, DescriptionFault(Error));
}
