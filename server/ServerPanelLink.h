#pragma once
// The sharing server's link of one shared panel (its own build of the panel link, in namespace
// Srv, beside the workstation's): holds the panel's record of "shareobj.xml", builds the panel's
// device model and transport from its description, owns the panel's poll thread and the listener
// of its share port, and turns the poll thread's reports into the panel's state:
//
//   idle      no poll thread, no listener, no model
//   prepared  model and transport built (the transport probes the panel)
//   running   poll thread
//   shared    poll thread and listener; from the first read pass reported successful, until a
//             connection test fails or the panel stops answering (PanelAnswers false)
//
// A share port that cannot be listened on when the panel is to be shared (another program holds
// it, or an outgoing connection of this host has it for a moment) is tried again every
// ShareRetryMs for as long as the panel is to be shared: the error log gets one line when it
// fails and one when it listens, and meanwhile WaitingForSharePort says so.
//
// Threads: every operation runs on the main thread; the poll thread's reports arrive there
// through the dispatcher. Stop tells the poll thread and the transport to stop, then ends the
// listener (and every connection it serves; a command waiting for the panel gives up), then waits
// for the poll thread, then frees model and transport, in that order: no wait outlasts the stop.

#include "TClientDescriptors.h"
#include "TDeviceModelEvents.h"
#include "TItemDisplayLinks.h"
#include "TMethodEvent.h"
#include "TReadPanelStateServer.h"
#include "TServState.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

#include <pugixml.hpp>

class QTimer;
class TDeviceClass;
class TDeviceModelEnv;
class TMBRWClass;
class TSockServer;

namespace Srv {

class TDeviceItemLink;
class TDeviceItemLinks;

// (Sender, ParameterName, Value, State, NeedConfirmation)
using TDeviceItemLinkEvent =
    TMethodEvent<TDeviceItemLink*, const QString&, const QString&, const QString&, bool>;

class TDeviceItemLink : public TItemDisplayLinks {
public:
    // An empty link owned by the list; no model.
    explicit TDeviceItemLink(TDeviceItemLinks* Own);
    // Stops the link first.
    ~TDeviceItemLink() override;

    // Keeps the "device" element and reads "path", "name", "spyconfig", "ipaddr", "spyport" and
    // "shareport" (a missing attribute reads as an empty text).
    void SetDeviceParameter(const pugi::xml_node& Conf);
    // Stores the five values and writes them into the element ("path" stays).
    void ChangeDeviceParameter(const QString& Name, const QString& ConfigFile, const QString& IpAddr,
                               const QString& SpyPort, const QString& SharePort);
    // The window's edit of a stopped panel: the five values changed and the model built from them.
    // A share port the list refuses (see TDeviceItemLinks::SharePortProblem) or a model that cannot
    // be built raises, and then the values, the "device" element and the model stay exactly as
    // they were.
    void EditDevice(const QString& Name, const QString& ConfigFile, const QString& IpAddr,
                    const QString& SpyPort, const QString& SharePort);

    // Builds the device model from the description in the CONFIG folder and the transport its
    // EXCHANGE TYPE names ("RTU" or "TAVOCFG"; none for others), which starts probing at once.
    // A description that cannot be read, is not XML or that the model refuses raises EPlainError
    // naming the panel, the file and what is wrong (PanelDescriptionFault); the model the link had
    // stays then (the new one is built before the old one goes).
    void CreateDeviceReader();
    // Stops and frees the transport, then the model.
    void DestroyDeviceReader();
    void ShowItem();

    // Builds the model when there is none, creates the poll thread, and shares the panel at once
    // when it is known to be connected. Raises what CreateDeviceReader raises, and, before
    // anything starts, for a share port that is no port from 1 to 65535 or that a running panel
    // of the list uses already (the reason is kept as ShareServiceProblem).
    void Start();
    // Tells the poll thread and the transport to stop, stops sharing, waits for the poll thread
    // (its pending reports are given up), frees the model. Waits for no panel.
    void Stop();
    // Opens the listener on the share port. A share port that is not a number raises. A port that
    // cannot be listened on (held by another program, for one) leaves the panel unshared, with
    // the reason in the error log and in ShareServiceProblem, and is tried again every
    // ShareRetryMs until it listens or sharing stops.
    void StartSharing();
    // Closes the listener and waits for its threads; a command waiting for the panel gives up.
    // A share port waited for is no longer tried.
    void StopSharing();

    bool Active() const { return FReadStateSrv != nullptr; }
    void SetActive(bool Value);
    // Whether the share port really listens.
    bool SharingServerActive() const;
    // Whether the panel is to be shared but its share port could not be listened on yet (it is
    // tried again every ShareRetryMs; ShareServiceProblem says why).
    bool WaitingForSharePort() const { return FWantShared && !FSharingSrv; }
    // Attempts to listen on the share port since the panel was last to be shared (tests).
    int SharePortAttempts() const { return FShareAttempts; }
    // Why the share service does not run although it should: the share port was refused at Start
    // or could not be listened on. Empty while shared, after Stop and when nothing went wrong.
    const QString& ShareServiceProblem() const { return FShareProblem; }
    TConnectionStatus ConnectionState() const { return FState; }
    void SetConnectionState(TConnectionStatus Status) { FState = Status; }
    TReadDataStatus ReadDataState() const { return FReadDataState; }
    // False while the panel accepts connections but gives no usable answer (ConnectionState is
    // then csDisconnected and the panel is not shared).
    bool PanelAnswers() const { return FPanelAnswers; }

    const QString& Key() const { return FKey; }
    const QString& Name() const { return FName; }
    const QString& ConfigFile() const { return FConfigFile; }
    const QString& IpAddr() const { return FIpAddr; }
    const QString& SpyPort() const { return FSpyPort; }
    const QString& SharePort() const { return FSharePort; }
    const pugi::xml_node& XmlConf() const { return FXmlConf; }
    TDeviceClass* Device() const { return FDevice.get(); }
    TDeviceItemLinks* Owner() const { return FOwner; }
    // The listener (tests: its port and counts); null while not shared.
    TSockServer* SharingServer() const { return FSharingSrv.get(); }
    // The poll thread (tests: its counts); null while not running.
    const TReadPanelStateServer* PollThread() const { return FReadStateSrv.get(); }

    const TDeviceItemLinkEvent& OnValueChanged() const { return FNotify; }
    void SetOnValueChanged(const TDeviceItemLinkEvent& Handler);

    // Handlers the link installs.
    void DeviceValueChanged(TDeviceClass* Sender, const QString& ChangeEventTag, const QString& ComponentName,
                            const QString& ParameterName, const QString& Value, const QString& State,
                            bool NeedConfirmation);
    void ConnectionStatusChanged(TConnectionStatus Status);
    void ReadDataStatusChanged(TReadDataStatus Status);

private:
    // Opens the listener on Port; Retry: a port waited for is tried again (nothing is logged
    // unless it listens).
    void ListenOnSharePort(int Port, bool Retry);
    // The retry timer's turn.
    void RetrySharing();
    void StopRetrying();

    std::mutex FLock; // stopping the listener
    QString FKey;
    QString FName;
    QString FConfigFile;
    QString FIpAddr;
    QString FSpyPort;
    QString FSharePort;
    pugi::xml_node FXmlConf;
    TDeviceItemLinks* FOwner;
    std::shared_ptr<pugi::xml_document> FCfg;
    std::shared_ptr<TDeviceModelEnv> FModelEnv;
    std::unique_ptr<TDeviceClass> FDevice;
    TDeviceItemLinkEvent FNotify;
    std::unique_ptr<TSockServer> FSharingSrv; // only while its port listens
    QString FShareProblem;
    // The panel is to be shared (from StartSharing to StopSharing), whether or not its port listens.
    bool FWantShared = false;
    std::unique_ptr<QTimer> FShareRetry; // while its share port is waited for
    std::chrono::steady_clock::time_point FShareWaitSince;
    int FShareAttempts = 0;
    std::unique_ptr<TReadPanelStateServer> FReadStateSrv;
    TClientDescriptors::TKept FPanelDescriptors; // while the poll thread runs
    TConnectionStatus FState = csUnknown;
    TReadDataStatus FReadDataState = rdUnknown;
    bool FPanelAnswers = true;
    bool FIsRunning = false;
    // Calls handed to the main thread check it before they touch the link.
    std::shared_ptr<int> FAlive;
};

} // namespace Srv
