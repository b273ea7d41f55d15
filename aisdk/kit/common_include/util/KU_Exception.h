// The kit's exception family. Every kit failure is one of these; messages
// start with the class and operation in square brackets.
#pragma once

#include <exception>
#include <string>

namespace qif {

class KU_Exception : public std::exception {
  public:
    explicit KU_Exception(const std::string &text);
    // Message becomes text + " :" + strerror(err); err is kept as the code.
    KU_Exception(const std::string &text, int err);
    ~KU_Exception() noexcept override;

    const char *what() const noexcept override;
    int getErrCode() const { return _code; }
    void getBacktrace() {}

  private:
    std::string _buffer;
    int _code;
};

// Derived classes add nothing but their type.
#define QIF_KU_EXCEPTION(NAME, BASE)                                                               \
    class NAME : public BASE {                                                                     \
      public:                                                                                      \
        explicit NAME(const std::string &text) : BASE(text) {}                                     \
        NAME(const std::string &text, int err) : BASE(text, err) {}                                \
        ~NAME() noexcept override {}                                                               \
    }

QIF_KU_EXCEPTION(KU_ThreadThreadControl_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_ThreadCond_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_Lock_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_ThreadMutex_Exception, KU_Lock_Exception);
QIF_KU_EXCEPTION(KU_AutoPtrNull_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_ThreadPool_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_Logger_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_Config_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_ConfigNoParam_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_File_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_Socket_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_SocketConnect_Exception, KU_Socket_Exception);
QIF_KU_EXCEPTION(KU_EndpointParse_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_Http_Exception, KU_Exception);
QIF_KU_EXCEPTION(KU_HttpRequest_Exception, KU_Http_Exception);

} // namespace qif
