#include "TDeviceModelErrors.h"

EPlainError::EPlainError(const QString& Message) : std::runtime_error(Message.toStdString()) {}

void RaiseConvertError(const QString& Text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
}
