#pragma once
// Reading a ZDF panel data file into a panel of the editor: the file's network settings for a new panel, and
// its zones and loop devices handed to the panel's device model as if they had been read from the panel
// itself.
//
// Zone n goes to entity n of "ZONE" (its "NAME"); sensor n of loop L to entity n of "LOOPL.SENSOR" and module
// n to entity n of "LOOPL.MODULE" ("NAME", "TYPE", "ZONE" and, from "DEVICESTATE", "STATE"). Lists the model
// lacks, and loops the file lacks, are skipped. Elements beyond a list's entities are left out, with one
// error-log line per import naming them.

#include <QString>

#include <functional>

class TDeviceClass;
class TZdfFile;

struct TZdfPanelSettings {
    QString Name; // ends at the first NUL character
    QString IpAddr;
    QString DesignPort;
};

class TZdfImport {
public:
    // The network settings of the file; raises EZdfError when one of them is missing or does not decode.
    static TZdfPanelSettings PanelSettings(const TZdfFile& File);
    // Fills Model's lists from the file. Pump runs once per zone or device element (the window stays
    // responsive). False, with the file and the reason in Error, when an error ended the reading: what was
    // stored until then stays. A list whose entities lack one of the parameters is such an error.
    static bool FillDeviceLists(const TZdfFile& File, TDeviceClass* Model, QString* Error,
                                const std::function<void()>& Pump = {});
};
