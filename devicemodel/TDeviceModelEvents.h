#pragma once
// The event types of the device model: reports of a parameter, of an entity and of the device
// model as a whole.

#include "TMethodEvent.h"

#include <QString>

class TMBTypeClass;
class TMBEntity;
class TDeviceClass;

// (Sender, ParameterName, Value, State, NeedConfirmation, ClassType)
using TMBClassEvent =
    TMethodEvent<TMBTypeClass*, const QString&, const QString&, const QString&, bool, const QString&>;
// (Sender, ChangeEventTag, ParameterName, Value, State, NeedConfirmation)
using TMBEntityEvent =
    TMethodEvent<TMBEntity*, const QString&, const QString&, const QString&, const QString&, bool>;
// (Sender, ChangeEventTag, ComponentName, ParameterName, Value, State, NeedConfirmation)
using TDeviceClassEvent = TMethodEvent<TDeviceClass*, const QString&, const QString&, const QString&,
                                       const QString&, const QString&, bool>;
