#pragma once

// Addresses of the camera maker's servers, compiled in. Every address can be
// replaced by a key in the settings file of the program that uses it, so that
// tests and users behind a mirror point it elsewhere (for example at
// "http://127.0.0.1:8080"). Header-only: both programs include it.

namespace maker_servers {

// Base address (scheme, host and optional port) of the feedback log
// collection; the reporter appends "/log/v1/collect" and its query.
// The maker's production host goes here.
inline constexpr char kLogCollectionServer[] = "http://log.tarsin.invalid";

// Key in Crashvane's own settings file ("Tarsin"/"Crashvane") whose value, a
// base address of the same form, replaces kLogCollectionServer.
inline constexpr char kLogCollectionServerKey[] = "LogCollectionServer";

// Base address of the update check; the editor appends "/pkg/v1/patch/get".
// The maker's production host goes here; until then the check against this
// placeholder fails at the name lookup and the start-up check stays silent.
inline constexpr char kUpdateServer[] = "http://update.tarsin.invalid";

// Key in OrvicaStudio's own settings file ("Tarsin"/"OrvicaStudio") whose
// value, a base address of the same form, replaces kUpdateServer.
inline constexpr char kUpdateServerKey[] = "UpdateServer";

}  // namespace maker_servers
