// Service records: media and client-state reports, resource URLs, the
// identity centre's token operations and the home-service (dunvale) records.
// Their readers reset every field before reading, lists and maps included.
#ifndef LINUXSDK_RECORDS_SERVICE_RECORDS_H
#define LINUXSDK_RECORDS_SERVICE_RECORDS_H

#include "records/AccountRecords.h"

#include <map>
#include <string>
#include <vector>

namespace SmartService {

// Enumerations carried as ints on the wire.
using EAIPushIdType = int;
using ReportDetailType = int;

using ReportDetailMap = std::map<int, std::string>;

// Declares request and response records for reporting, resource lookup, token handling and the
// dunvale calls, built from field lists like the semantic records but through
// BEX_RECORD_RESET_ALL. Item records come before the requests that hold them in vectors, and
// shared headers before the responses that embed them. ReportDetailMap has to be an alias: the
// comma in std::map<int, std::string> would split the type into two macro arguments and shift the
// rest of the row. As a map it keeps one string per key, so assigning key 3 twice leaves the later
// text.
#define FIELDS_SS_REPORTITEM(F)                                                                    \
    F(0, int, iType, qif::BEX_OPT, 0)                                                              \
    F(1, std::string, sItemId, qif::BEX_OPT, "")                                                   \
    F(2, ReportDetailMap, mDetails, qif::BEX_OPT, {})
// With every field reset first, an item reused for a second read does not keep mDetails entries
// from the first. Tags are written out, not counted from the row's position: TokenVerifyRequest
// runs 0, 1, 3, 4, and renumbering it would change what the other end reads. Fields holding tokens
// or account data take BEX_SECRET in the marker position, where other rows have BEX_REQ or
// BEX_OPT; a new token field belongs with them. Return codes sit at different depths: GetTokenResp
// has its own iRetCode, while JQRefreshResponse and TokenVerifyResponse carry it inside stHeader.
BEX_RECORD_RESET_ALL(SmartService, ReportItem, FIELDS_SS_REPORTITEM)

#define FIELDS_SS_REPORTREQUEST(F)                                                                 \
    F(0, std::string, sGuid, qif::BEX_OPT, "")                                                     \
    F(1, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(2, SmartAssistant::UserBase, stUserBase, qif::BEX_OPT, {})                                   \
    F(3, AIAccountInfo, stAccountInfo, qif::BEX_SECRET, {})                                        \
    F(4, std::string, sSource, qif::BEX_OPT, "")                                                   \
    F(5, std::vector<ReportItem>, vItems, qif::BEX_OPT, {})
BEX_RECORD_RESET_ALL(SmartService, ReportRequest, FIELDS_SS_REPORTREQUEST)

#define FIELDS_SS_REPORTRESPONSE(F) F(0, int, iReturnCode, qif::BEX_OPT, 0)
BEX_RECORD_RESET_ALL(SmartService, ReportResponse, FIELDS_SS_REPORTRESPONSE)

#define FIELDS_SS_REPORTENDSTATEREQUEST(F)                                                         \
    F(0, AIAccountBaseInfo, stAccountBaseInfo, qif::BEX_OPT, {})                                   \
    F(1, AIDeviceBaseInfo, stDeviceBaseInfo, qif::BEX_OPT, {})                                     \
    F(2, std::string, sText2, qif::BEX_OPT, "")                                                    \
    F(3, std::string, sText3, qif::BEX_OPT, "")                                                    \
    F(4, int, iValue4, qif::BEX_OPT, 1)                                                            \
    F(5, std::string, sText5, qif::BEX_OPT, "")                                                    \
    F(6, int, iValue6, qif::BEX_OPT, 0)                                                            \
    F(7, std::string, sPayload, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, ReportEndStateRequest, FIELDS_SS_REPORTENDSTATEREQUEST)

#define FIELDS_SS_REPORTENDSTATERESPONSE(F)                                                        \
    F(0, int, iReturnCode, qif::BEX_OPT, 0)                                                        \
    F(1, std::string, sMessage, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, ReportEndStateResponse, FIELDS_SS_REPORTENDSTATERESPONSE)

#define FIELDS_SS_REPORTRELATIONREQ(F)                                                             \
    F(0, std::string, sText0, qif::BEX_OPT, "")                                                    \
    F(1, std::string, sText1, qif::BEX_OPT, "")                                                    \
    F(2, std::string, sText2, qif::BEX_OPT, "")                                                    \
    F(3, std::string, sText3, qif::BEX_OPT, "")                                                    \
    F(4, int, iValue4, qif::BEX_OPT, 0)                                                            \
    F(5, std::string, sText5, qif::BEX_OPT, "")                                                    \
    F(6, std::string, sText6, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, ReportRelationReq, FIELDS_SS_REPORTRELATIONREQ)

#define FIELDS_SS_RESOURCEREQUEST(F) F(0, std::vector<std::string>, vResourceIds, qif::BEX_OPT, {})
BEX_RECORD_RESET_ALL(SmartService, ResourceRequest, FIELDS_SS_RESOURCEREQUEST)

#define FIELDS_SS_RESOURCEDATAITEM(F)                                                              \
    F(0, std::string, strResourceID, qif::BEX_REQ, "")                                             \
    F(1, std::string, strResourceURL, qif::BEX_REQ, "")
BEX_RECORD_RESET_ALL(SmartService, ResourceDataItem, FIELDS_SS_RESOURCEDATAITEM)

#define FIELDS_SS_RESOURCERESPONSE(F)                                                              \
    F(0, std::vector<ResourceDataItem>, vectResourceList, qif::BEX_REQ, {})
BEX_RECORD_RESET_ALL(SmartService, ResourceResponse, FIELDS_SS_RESOURCERESPONSE)

#define FIELDS_SS_IDCENTERRESPONSEHEADER(F)                                                        \
    F(0, int, iRetCode, qif::BEX_REQ, 0)                                                           \
    F(1, std::string, sErrMsg, qif::BEX_OPT, "")                                                   \
    F(2, int, iValue2, qif::BEX_OPT, 0)
BEX_RECORD_RESET_ALL(SmartService, IDCenterResponseHeader, FIELDS_SS_IDCENTERRESPONSEHEADER)

#define FIELDS_SS_JQREFRESHREQUEST(F)                                                              \
    F(0, std::string, sRefreshToken, qif::BEX_SECRET, "")                                          \
    F(1, std::string, sAppId, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, JQRefreshRequest, FIELDS_SS_JQREFRESHREQUEST)

#define FIELDS_SS_JQREFRESHRESPONSE(F)                                                             \
    F(0, IDCenterResponseHeader, stHeader, qif::BEX_REQ, {})                                       \
    F(1, std::string, sText1, qif::BEX_REQ, "")                                                    \
    F(2, std::string, sText2, qif::BEX_REQ, "")                                                    \
    F(3, std::string, sText3, qif::BEX_REQ, "")                                                    \
    F(4, int, iValue4, qif::BEX_REQ, 0)                                                            \
    F(5, std::string, sText5, qif::BEX_REQ, "")
BEX_RECORD_RESET_ALL(SmartService, JQRefreshResponse, FIELDS_SS_JQREFRESHRESPONSE)

// Tag 2 does not exist.
#define FIELDS_SS_TOKENVERIFYREQUEST(F)                                                            \
    F(0, std::string, sId, qif::BEX_OPT, "")                                                       \
    F(1, std::string, sToken, qif::BEX_SECRET, "")                                                 \
    F(3, int, iTokenType, qif::BEX_OPT, 0)                                                         \
    F(4, std::string, sAppID, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, TokenVerifyRequest, FIELDS_SS_TOKENVERIFYREQUEST)

#define FIELDS_SS_TOKENVERIFYRESPONSE(F)                                                           \
    F(0, IDCenterResponseHeader, stHeader, qif::BEX_REQ, {})                                       \
    F(1, int, iResult, qif::BEX_REQ, 0)                                                            \
    F(2, std::string, sText2, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, TokenVerifyResponse, FIELDS_SS_TOKENVERIFYRESPONSE)

#define FIELDS_SS_GETTOKENREQ(F)                                                                   \
    F(0, std::string, sAppId, qif::BEX_OPT, "")                                                    \
    F(1, std::string, sOpenId, qif::BEX_OPT, "")                                                   \
    F(2, int, iAccountType, qif::BEX_OPT, 0)                                                       \
    F(3, EAIPushIdType, eIdType, qif::BEX_OPT, 1)                                                  \
    F(4, std::string, sGuid, qif::BEX_OPT, "")                                                     \
    F(5, std::string, sText5, qif::BEX_OPT, "")                                                    \
    F(6, std::string, sText6, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, GetTokenReq, FIELDS_SS_GETTOKENREQ)

#define FIELDS_SS_GETTOKENRESP(F)                                                                  \
    F(0, int, iRetCode, qif::BEX_REQ, 0)                                                           \
    F(1, std::string, sErrMsg, qif::BEX_REQ, "")                                                   \
    F(2, std::string, sAccessToken, qif::BEX_SECRET, "")                                           \
    F(3, std::string, sRefreshToken, qif::BEX_SECRET, "")                                          \
    F(4, int, iExpireTime, qif::BEX_OPT, 0)
BEX_RECORD_RESET_ALL(SmartService, GetTokenResp, FIELDS_SS_GETTOKENRESP)

} // namespace SmartService

namespace dunvale {

// Error level 1 to 5, carried as an int.
using ExceptionLevel = int;

// Rows of a list are joined by trailing backslashes before comments are stripped, so a // note
// between rows would swallow the rows after it; notes belong above the #define. To append a field,
// the old last row needs a backslash and the new last row must have none. The list macros stay
// defined after use and ignore namespaces, so the DV, SS and SA prefixes are what keep them apart.
// ReportExceptionReq embeds this header at tag 0, while PickGuidReq lists its own sXua at tag 2
// and has no header.
#define FIELDS_DV_DUNVALEHEADER(F)                                                                 \
    F(0, std::string, sGuid, qif::BEX_OPT, "")                                                     \
    F(1, std::string, sSdkName, qif::BEX_OPT, "")                                                  \
    F(2, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(3, std::string, sText3, qif::BEX_OPT, "")                                                    \
    F(4, std::string, sText4, qif::BEX_OPT, "")                                                    \
    F(5, std::string, sText5, qif::BEX_OPT, "")
// ExceptionLevel is a plain int, so the compiler accepts any number for eLevel; it starts at 0,
// outside the range 1 to 5, which makes a level that was not set recognisable. One
// ReportExceptionReq can carry several ExceptionRecords under a single header and sSdkVersion, so
// those two apply to the whole batch. Its response wraps DunvaleResult, putting the code at
// stResult.iReturnCode, whereas PickGuidResp has iRetCode directly beside sGuid. Both codes
// default to 0, so a freshly built response looks the same as one that carried 0.
BEX_RECORD_RESET_ALL(dunvale, DunvaleHeader, FIELDS_DV_DUNVALEHEADER)

#define FIELDS_DV_PICKGUIDREQ(F)                                                                   \
    F(0, std::string, sText0, qif::BEX_OPT, "")                                                    \
    F(1, std::string, sPackage, qif::BEX_OPT, "")                                                  \
    F(2, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(3, std::string, sText3, qif::BEX_OPT, "")                                                    \
    F(4, std::string, sText4, qif::BEX_OPT, "")                                                    \
    F(5, std::string, sText5, qif::BEX_OPT, "")                                                    \
    F(6, std::string, sProductId, qif::BEX_OPT, "")                                                \
    F(7, std::string, sDeviceSerialNumber, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(dunvale, PickGuidReq, FIELDS_DV_PICKGUIDREQ)

#define FIELDS_DV_PICKGUIDRESP(F)                                                                  \
    F(0, int, iRetCode, qif::BEX_REQ, 0)                                                           \
    F(1, std::string, sMessage, qif::BEX_OPT, "")                                                  \
    F(2, std::string, sGuid, qif::BEX_REQ, "")                                                     \
    F(3, long long, lValue3, qif::BEX_OPT, 0)
BEX_RECORD_RESET_ALL(dunvale, PickGuidResp, FIELDS_DV_PICKGUIDRESP)

#define FIELDS_DV_EXCEPTIONRECORD(F)                                                               \
    F(0, std::string, sModule, qif::BEX_OPT, "")                                                   \
    F(1, std::string, sFunction, qif::BEX_OPT, "")                                                 \
    F(2, ExceptionLevel, eLevel, qif::BEX_OPT, 0)                                                  \
    F(3, int, iCode, qif::BEX_OPT, 0)                                                              \
    F(4, std::string, sMessage, qif::BEX_OPT, "")                                                  \
    F(5, std::string, sExtra, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(dunvale, ExceptionRecord, FIELDS_DV_EXCEPTIONRECORD)

#define FIELDS_DV_REPORTEXCEPTIONREQ(F)                                                            \
    F(0, DunvaleHeader, stHeader, qif::BEX_OPT, {})                                                \
    F(1, std::string, sSdkVersion, qif::BEX_OPT, "")                                               \
    F(2, std::vector<ExceptionRecord>, vRecords, qif::BEX_OPT, {})
BEX_RECORD_RESET_ALL(dunvale, ReportExceptionReq, FIELDS_DV_REPORTEXCEPTIONREQ)

#define FIELDS_DV_DUNVALERESULT(F)                                                                 \
    F(0, int, iReturnCode, qif::BEX_REQ, 0)                                                        \
    F(1, std::string, sMessage, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(dunvale, DunvaleResult, FIELDS_DV_DUNVALERESULT)

#define FIELDS_DV_REPORTEXCEPTIONRESP(F) F(0, DunvaleResult, stResult, qif::BEX_REQ, {})
BEX_RECORD_RESET_ALL(dunvale, ReportExceptionResp, FIELDS_DV_REPORTEXCEPTIONRESP)

} // namespace dunvale

#endif
