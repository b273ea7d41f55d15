// The SDK's one ordered stop at process exit. There is no exported shutdown
// (aisdkRelease only returns the request managers to idle), so an exit
// handler stops, before the static destructors run: the delayed tasks, the
// cloud transport, and last the callback threads.
#ifndef AISDK_INTERFACE_AISDK_SHUTDOWN_H
#define AISDK_INTERFACE_AISDK_SHUTDOWN_H

namespace AISDK {

// The places that build the SDK's process-wide objects.
enum class ExitStopSite { Init, Callback };

// Registers the exit handler, once per site, after what the site built: an
// exit handler runs before the destructors of the objects built before it
// was registered, and the one registered last runs first.
void registerExitStop(ExitStopSite site);

// The exit handler: stops, in order, the token refresh, the GUID retry and
// the device-information report, then the push channel, the HTTP engine and
// the address lookup, then the callback threads. From its start reports are
// dropped and no delayed task starts. Runs once; later calls return at once.
void stopAtExit();

} // namespace AISDK

#endif
