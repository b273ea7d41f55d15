// The SDK's one ordered stop at process exit. There is no exported shutdown
// (aisdkRelease only returns the request managers to idle), so an exit
// handler stops, before the static destructors run: the exported calls, the
// recognition and wake-up threads, the delayed tasks, the cloud transport,
// and last the callback threads.
#ifndef AISDK_INTERFACE_AISDK_SHUTDOWN_H
#define AISDK_INTERFACE_AISDK_SHUTDOWN_H

namespace AISDK {

// Registers the exit handler. Called after what an entry point built: an
// exit handler runs before the destructors of the objects built before it
// was registered, and the one registered last runs first.
void registerExitStop();

// The exit handler. From its start every exported call returns at once;
// it stops and joins the recognition and wake-up threads, waits (bounded)
// for the calls already inside, then stops the token refresh, the GUID
// retry and the device-information report, the push channel, the HTTP
// engine and the address lookup, and last the callback threads. Reports are
// dropped and no delayed task starts from then on. Runs once; later calls
// return at once.
void stopAtExit();

} // namespace AISDK

#endif
