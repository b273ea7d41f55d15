// Records the push channel exchanges with its servers, each defined once as a
// field table. Fields the servers define but the device never fills keep
// neutral names (`reserved<tag>`); their tags, types and values are what count.
#ifndef PUSH_PUSH_RECORDS_H
#define PUSH_PUSH_RECORDS_H

#include <map>
#include <string>
#include <vector>

#include "util/BexRecord.h"

namespace dunvale {

// Carried bare in a pushed command's parameter bytes. `detail` may hold
// account tokens, so log forms show it blank.
#define DV_DELAYEDAIMESSAGE(F)                                                                     \
    F(0, std::string, scene, qif::BEX_OPT, "")                                                     \
    F(1, std::string, action, qif::BEX_OPT, "")                                                    \
    F(2, unsigned int, dataVersion, qif::BEX_OPT, 0)                                               \
    F(3, std::string, versionSummary, qif::BEX_OPT, "")                                            \
    F(4, std::string, detail, qif::BEX_SECRET, "")                                                 \
    F(5, std::vector<char>, data, qif::BEX_OPT, {})
// The table is passed by name and the generator supplies F, so the rows are written once. A row
// reads tag, type, field name, handling and starting value: F(2, unsigned int, dataVersion,
// qif::BEX_OPT, 0) is dataVersion under tag 2, starting at 0. The preprocessor splits a row at
// every comma outside parentheses, and angle brackets do not protect one, so a type such as a
// two-argument map needs an alias, as StringMap gives below. Lines are joined at the trailing
// backslash before comments are removed, so a line comment placed between rows would swallow the
// rows after it.
BEX_RECORD(dunvale, DelayedAIMessage, DV_DELAYEDAIMESSAGE)

} // namespace dunvale

namespace Vexo {

using StringMap = std::map<std::string, std::string>;

// Element of FeedBackInfo's result list; the device never fills one.
#define VX_PROCESSRESULT(F)                                                                        \
    F(0, int, reserved0, qif::BEX_OPT, 0)                                                          \
    F(1, int, reserved1, qif::BEX_OPT, 0)                                                          \
    F(2, std::vector<char>, reserved2, qif::BEX_OPT, {})
// Records must be generated before the ones that hold them: ProcessResult before FeedBackInfo,
// that before PushReq, PushData before PushRsp, and JoinIPInfo before IPListRsp. Tags need not be
// contiguous. PushReq jumps from 9 to 20 and PushRsp from 5 to 20, and in both of them 20, 21 and
// 22 are uReqId, mHeaders and sBody, so a tunnelled request and its reply match tag for tag. A
// change to one of these three rows has to be made in both tables. PushRsp's cReqId under tag 4 is
// a separate one-byte field and cannot hold the full range of uReqId.
BEX_RECORD(Vexo, ProcessResult, VX_PROCESSRESULT)

// Acknowledgement of one pushed message.
#define VX_FEEDBACKINFO(F)                                                                         \
    F(0, std::string, sAppId, qif::BEX_OPT, "")                                                    \
    F(1, int, iMsgId, qif::BEX_OPT, 0)                                                             \
    F(2, int, reserved2, qif::BEX_OPT, 0)                                                          \
    F(3, std::vector<Vexo::ProcessResult>, reserved3, qif::BEX_OPT, {})                            \
    F(4, long long, reserved4, qif::BEX_OPT, 0)
BEX_RECORD(Vexo, FeedBackInfo, VX_FEEDBACKINFO)

// Heartbeat, acknowledgement or tunnelled request; the tunnel's headers and
// body may carry credentials, so log forms show them blank.
#define VX_PUSHREQ(F)                                                                              \
    F(0, std::vector<char>, vGuid, qif::BEX_OPT, {})                                               \
    F(1, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(2, std::string, reserved2, qif::BEX_OPT, "")                                                 \
    F(3, int, reserved3, qif::BEX_OPT, 0)                                                          \
    F(4, char, reserved4, qif::BEX_OPT, 0)                                                         \
    F(5, char, reserved5, qif::BEX_OPT, 0)                                                         \
    F(6, std::vector<char>, reserved6, qif::BEX_OPT, {})                                           \
    F(7, std::vector<Vexo::FeedBackInfo>, vFeedBackInfo, qif::BEX_OPT, {})                         \
    F(8, char, cId, qif::BEX_OPT, 0)                                                               \
    F(9, std::string, reserved9, qif::BEX_OPT, "")                                                 \
    F(20, unsigned int, uReqId, qif::BEX_OPT, 0)                                                   \
    F(21, Vexo::StringMap, mHeaders, qif::BEX_SECRET, {})                                          \
    F(22, std::string, sBody, qif::BEX_SECRET, "")
BEX_RECORD(Vexo, PushReq, VX_PUSHREQ)

// One pushed message; type 3 carries an encoded CmdMsg in vMsgData.
#define VX_PUSHDATA(F)                                                                             \
    F(0, std::string, sAppId, qif::BEX_REQ, "")                                                    \
    F(1, int, iMsgId, qif::BEX_OPT, 0)                                                             \
    F(2, int, cMsgType, qif::BEX_OPT, 1)                                                           \
    F(3, std::vector<char>, vMsgData, qif::BEX_OPT, {})                                            \
    F(4, char, cRemindFlag, qif::BEX_OPT, 0)                                                       \
    F(5, char, bNeedFeedBack, qif::BEX_OPT, 0)
BEX_RECORD_RESET_ALL(Vexo, PushData, VX_PUSHDATA)

// A push server's reply: pushed data, or a tunnel reply when both mHeaders
// and sBody are filled.
#define VX_PUSHRSP(F)                                                                              \
    F(0, char, cRtnCode, qif::BEX_REQ, 0)                                                          \
    F(1, int, iInterval, qif::BEX_REQ, 0)                                                          \
    F(2, std::vector<Vexo::PushData>, vPushData, qif::BEX_OPT, {})                                 \
    F(3, std::vector<char>, reserved3, qif::BEX_OPT, {})                                           \
    F(4, char, cReqId, qif::BEX_OPT, 0)                                                            \
    F(5, std::string, reserved5, qif::BEX_OPT, "")                                                 \
    F(20, unsigned int, uReqId, qif::BEX_OPT, 0)                                                   \
    F(21, Vexo::StringMap, mHeaders, qif::BEX_SECRET, {})                                          \
    F(22, std::string, sBody, qif::BEX_SECRET, "")
BEX_RECORD_RESET_ALL(Vexo, PushRsp, VX_PUSHRSP)

// The command of a type-3 message, bare in vMsgData.
#define VX_CMDMSG(F)                                                                               \
    F(0, int, iCmdId, qif::BEX_OPT, 0)                                                             \
    F(1, std::string, sCmd, qif::BEX_OPT, "")                                                      \
    F(2, std::vector<char>, vCmdParam, qif::BEX_OPT, {})                                           \
    F(3, unsigned int, uTimeStamp, qif::BEX_OPT, 0)
BEX_RECORD_RESET_ALL(Vexo, CmdMsg, VX_CMDMSG)

// List kinds of the push-proxy list; the device keeps kind 2.
enum EIPType { EIPTYPE_1 = 1, EIPTYPE_2 = 2 };

// A new request starts with vGuid and vIPType empty, so the sender has to fill both, while
// reserved3 and bNeedAllIp already start at 1. bNeedAllIp is a char holding the number 1, not the
// digit character '1', which would be 49 in ASCII. vIPType holds plain ints, so an EIPType value
// converts on insertion and EIPTYPE_2 is stored as 2. In the reply each JoinIPInfo pairs one
// eIPType with its own vIpList, so addresses are told apart by entry. An entry left at the default
// eIPType of 1 does not count as the kind 2 that the device keeps.
#define VX_IPLISTREQ(F)                                                                            \
    F(0, std::vector<char>, vGuid, qif::BEX_OPT, {})                                               \
    F(1, std::vector<int>, vIPType, qif::BEX_OPT, {})                                              \
    F(2, int, reserved2, qif::BEX_OPT, 0)                                                          \
    F(3, int, reserved3, qif::BEX_OPT, 1)                                                          \
    F(4, char, bNeedAllIp, qif::BEX_OPT, 1)
// The generator macro is chosen per record, so keep the one in place when editing a table.
// PushData, PushRsp, CmdMsg, JoinIPInfo and IPListRsp, which arrive from servers, use
// BEX_RECORD_RESET_ALL; the requests use BEX_RECORD. The two token replies use BEX_RECORD as well,
// and RegisterManager decodes each into a newly constructed record. The two token requests below
// must both keep the names vGuid, sXua and sPackageName, because one template in RegisterManager
// fills them for either type; renaming a field in one table alone stops that template compiling.
// Only the release request adds sToken, which its caller fills separately.
BEX_RECORD(Vexo, IPListReq, VX_IPLISTREQ)

#define VX_JOINIPINFO(F)                                                                           \
    F(0, int, eIPType, qif::BEX_OPT, 1)                                                            \
    F(1, std::vector<std::string>, vIpList, qif::BEX_OPT, {})                                      \
    F(2, int, eApnType, qif::BEX_OPT, 0)                                                           \
    F(3, int, eNetType, qif::BEX_OPT, 0)
BEX_RECORD_RESET_ALL(Vexo, JoinIPInfo, VX_JOINIPINFO)

#define VX_IPLISTRSP(F)                                                                            \
    F(0, std::vector<Vexo::JoinIPInfo>, vJoinIPInfo, qif::BEX_OPT, {})                             \
    F(1, std::string, sClientIp, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(Vexo, IPListRsp, VX_IPLISTRSP)

#define VX_REGISTETOKENREQ(F)                                                                      \
    F(0, std::vector<char>, vGuid, qif::BEX_OPT, {})                                               \
    F(1, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(2, std::string, sPackageName, qif::BEX_OPT, "")
BEX_RECORD(Vexo, RegisteTokenReq, VX_REGISTETOKENREQ)

#define VX_REGISTETOKENRSP(F)                                                                      \
    F(0, int, iRet, qif::BEX_OPT, 0)                                                               \
    F(1, std::string, sToken, qif::BEX_SECRET, "")
BEX_RECORD(Vexo, RegisteTokenRsp, VX_REGISTETOKENRSP)

#define VX_UNREGISTETOKENREQ(F)                                                                    \
    F(0, std::vector<char>, vGuid, qif::BEX_OPT, {})                                               \
    F(1, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(2, std::string, sPackageName, qif::BEX_OPT, "")                                              \
    F(3, std::string, sToken, qif::BEX_SECRET, "")
BEX_RECORD(Vexo, UnregisteTokenReq, VX_UNREGISTETOKENREQ)

#define VX_UNREGISTETOKENRSP(F) F(0, int, iRet, qif::BEX_OPT, 0)
BEX_RECORD(Vexo, UnregisteTokenRsp, VX_UNREGISTETOKENRSP)

} // namespace Vexo

#endif
