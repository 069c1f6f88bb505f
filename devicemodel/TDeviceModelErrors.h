#pragma once
// Errors of the device model. EPlainError is the base of every error raised while a device
// description is read or a value is converted; its message is shown as it is. The named errors
// add nothing but their class; their message names what is missing or wrong.

#include <QString>

#include <stdexcept>

class EPlainError : public std::runtime_error {
public:
    explicit EPlainError(const QString& Message);
    QString Message() const { return QString::fromUtf8(what()); }
};

#define TAVO_DECLARE_DEVICE_ERROR(Name)                                                                      \
    class Name : public EPlainError {                                                                        \
    public:                                                                                                  \
        using EPlainError::EPlainError;                                                                      \
    };

// The integer-conversion error: "'<text>' is not a valid integer value".
TAVO_DECLARE_DEVICE_ERROR(EConvertError)
// A call of an operation that the class does not provide.
TAVO_DECLARE_DEVICE_ERROR(EAbstractError)

TAVO_DECLARE_DEVICE_ERROR(EMissingAttribute)
TAVO_DECLARE_DEVICE_ERROR(EUnknownBaseType)
TAVO_DECLARE_DEVICE_ERROR(EWrongBaseType)
TAVO_DECLARE_DEVICE_ERROR(EMisingTypeDefinition)
TAVO_DECLARE_DEVICE_ERROR(EMisingBaseAddrAttr)
TAVO_DECLARE_DEVICE_ERROR(EMisingShiftAttr)
TAVO_DECLARE_DEVICE_ERROR(EMisingComponentAttr)
TAVO_DECLARE_DEVICE_ERROR(EMisingComponentDefinition)

// A number of the description outside what the device model accepts (BYTESIZE, ITEMS, BIT);
// the message names the element and the attribute, e.g. "WORD.BYTESIZE = 0 (1..4096)".
TAVO_DECLARE_DEVICE_ERROR(EWrongAttributeValue)
// A type definition that refers to itself, directly or through others; the message is the chain
// of type names, e.g. "A -> B -> A".
TAVO_DECLARE_DEVICE_ERROR(ERecursiveTypeDefinition)
// A chain of type definitions referring to one another deeper than the device model builds; the
// message holds the chain.
TAVO_DECLARE_DEVICE_ERROR(ETooDeepTypeDefinition)
// A description that would build more parameters than the profile allows.
TAVO_DECLARE_DEVICE_ERROR(ETooManyParameters)
// The description file is not well-formed XML (or cannot be read).
TAVO_DECLARE_DEVICE_ERROR(EDescriptionParseError)

#undef TAVO_DECLARE_DEVICE_ERROR

// Throws EConvertError for Text.
[[noreturn]] void RaiseConvertError(const QString& Text);

// What an error raised while a description was read or built says, in words: the named errors
// carry only a name ("BIT", a list's or a type's name), which alone tells nobody what is wrong.
// Other errors give their message as it is.
QString DescriptionFault(const std::exception& Error);
// The same, naming the panel and its description file: "Panel "North": device description
// "tavo_spy.xml": attribute "BIT" missing".
QString PanelDescriptionFault(const QString& Panel, const QString& File, const std::exception& Error);
