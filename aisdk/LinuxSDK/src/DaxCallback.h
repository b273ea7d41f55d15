// Outcome of one cloud request, from the transport back to the facade, and
// the pushed-message callback of the request routing.
#ifndef LINUXSDK_DAX_CALLBACK_H
#define LINUXSDK_DAX_CALLBACK_H

#include "UniPacket.h"
#include "util/ku_handle.h"

#include <string>

// Held only through qif::KU_AutoPtr<DaxCallback>. After a hand-over that
// returned 0, exactly one of the two operations is called, once, on a
// transport thread; the packet is valid only during the call.
class DaxCallback : public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    DaxCallback() : name("DaxCallback") {}
    ~DaxCallback() override {}

    virtual void onDaxSuccess(dax::UniPacket &packet, const std::string &reqId) = 0;
    // code: -1 exception or failed send (or lost long connection), -3 time-out
    virtual void onDaxFail(int code, const std::string &reqId) = 0;

    std::string name;
};

// The strings belong to the caller and live only during the call.
class IPushCallback {
  public:
    virtual void onReceivePushMessage(std::string &cmd, std::string &json) = 0;
    virtual ~IPushCallback() {}
};

#endif
