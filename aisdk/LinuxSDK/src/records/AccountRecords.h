// Device, account and user records shared by the dialogue requests and the
// service requests.
#ifndef LINUXSDK_RECORDS_ACCOUNT_RECORDS_H
#define LINUXSDK_RECORDS_ACCOUNT_RECORDS_H

#include "util/BexRecord.h"

#include <string>
#include <vector>

namespace SmartService {

// Describes the identity records as field lists that are handed to a record macro. Each row gives
// F a tag, a C++ type, a member name, a mode and a default, so one list can drive whatever is
// generated from it. Small records are built first and then held by value in larger ones:
// AIAccountIdInfo and IDCenterTokenStruct go into AIAccountInfo, and ChatBot goes into UserBase.
// Fields are identified by the written tag, not by row position, so reordering rows is harmless
// but renumbering one changes the format. Credential strings carry BEX_SECRET in place of BEX_OPT.
#define FIELDS_SS_AIDEVICEBASEINFO(F)                                                              \
    F(0, std::string, sGuid, qif::BEX_OPT, "")                                                     \
    F(1, std::string, sAppKey, qif::BEX_SECRET, "")                                                \
    F(2, std::string, sAccessToken, qif::BEX_SECRET, "")
// The list macro is expanded here, not at its #define, so the types named in its rows must be
// declared by this point. That fixes the order of the records below. The same key and token pair
// travels elsewhere under other tags: 0 and 1 in AISemanticMeta, 8 and 9 in AIVoiceRequest, 15 and
// 16 in AITTSRequest. Account fields move in the same way: sOpenId has tag 1 in AIAccountBaseInfo,
// 0 in AIAccountIdInfo and 2 in IDCenterTokenStruct. Copy between these records by member, not by
// tag.
BEX_RECORD(SmartService, AIDeviceBaseInfo, FIELDS_SS_AIDEVICEBASEINFO)

#define FIELDS_SS_AIACCOUNTBASEINFO(F)                                                             \
    F(0, int, iIdType, qif::BEX_OPT, 1)                                                            \
    F(1, std::string, sOpenId, qif::BEX_OPT, "")                                                   \
    F(2, std::string, sAccessToken, qif::BEX_SECRET, "")                                           \
    F(3, std::string, sAppId, qif::BEX_OPT, "")                                                    \
    F(4, int, iAccountType, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AIAccountBaseInfo, FIELDS_SS_AIACCOUNTBASEINFO)

// Written inline by AIAccountInfo only.
#define FIELDS_SS_AIACCOUNTIDINFO(F)                                                               \
    F(0, std::string, sOpenId, qif::BEX_OPT, "")                                                   \
    F(1, int, iIdType, qif::BEX_OPT, 1)
BEX_RECORD_RESET_ALL(SmartService, AIAccountIdInfo, FIELDS_SS_AIACCOUNTIDINFO)

#define FIELDS_SS_IDCENTERTOKENSTRUCT(F)                                                           \
    F(0, std::string, sAccessToken, qif::BEX_SECRET, "")                                           \
    F(1, std::string, sAppId, qif::BEX_OPT, "")                                                    \
    F(2, std::string, sOpenId, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, IDCenterTokenStruct, FIELDS_SS_IDCENTERTOKENSTRUCT)

#define FIELDS_SS_AIACCOUNTINFO(F)                                                                 \
    F(0, std::string, sAccountId, qif::BEX_OPT, "")                                                \
    F(1, AIAccountIdInfo, stIdInfo, qif::BEX_OPT, {})                                              \
    F(2, int, iAccountType, qif::BEX_OPT, 0)                                                       \
    F(3, IDCenterTokenStruct, stToken, qif::BEX_OPT, {})                                           \
    F(4, std::string, sText4, qif::BEX_OPT, "")                                                    \
    F(5, std::string, sText5, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, AIAccountInfo, FIELDS_SS_AIACCOUNTINFO)

#define FIELDS_SS_JQIDVERIFTY(F)                                                                   \
    F(0, std::string, sText0, qif::BEX_OPT, "")                                                    \
    F(1, std::string, sText1, qif::BEX_OPT, "")                                                    \
    F(2, std::string, sText2, qif::BEX_OPT, "")
BEX_RECORD_RESET_ALL(SmartService, JQIDVerifty, FIELDS_SS_JQIDVERIFTY)

} // namespace SmartService

namespace SmartAssistant {

// Macros ignore namespaces, so the SA in the name, against SS above, is what keeps the lists of
// the two namespaces apart. Each row but the last ends in a backslash, which joins the list into
// one logical line. Joining happens before comments are removed, so a // comment after a row would
// swallow the rows that follow it; notes therefore belong above the #define. A new row needs a
// backslash on the row before it and none on itself when it comes last.
#define FIELDS_SA_CHATBOT(F)                                                                       \
    F(0, std::string, botType, qif::BEX_OPT, "")                                                   \
    F(1, std::string, botID, qif::BEX_OPT, "")
// ChatBot has to be complete before UserBase, which holds one by value at tag 26;
// AIRequestUserInfo holds another at tag 4. UserBase shows that tags are free of row position: the
// row after tag 1 has tag 3, and 23 rows span tags 0 to 26. A row added at the end would take tag
// 27, not 23. In UserBase, vGuid is a byte vector, while the sGuid of the device and request
// records is a string, so setting one leaves the other untouched.
BEX_RECORD(SmartAssistant, ChatBot, FIELDS_SA_CHATBOT)

// Tags 2, 7, 12 and 18 do not exist.
#define FIELDS_SA_USERBASE(F)                                                                      \
    F(0, std::string, sText0, qif::BEX_OPT, "")                                                    \
    F(1, std::vector<char>, vGuid, qif::BEX_OPT, {})                                               \
    F(3, std::string, sText3, qif::BEX_OPT, "")                                                    \
    F(4, std::string, sText4, qif::BEX_OPT, "")                                                    \
    F(5, std::string, sText5, qif::BEX_OPT, "")                                                    \
    F(6, std::string, sText6, qif::BEX_OPT, "")                                                    \
    F(8, bool, bFlag8, qif::BEX_OPT, true)                                                         \
    F(9, std::string, sText9, qif::BEX_OPT, "")                                                    \
    F(10, std::string, sText10, qif::BEX_OPT, "")                                                  \
    F(11, std::string, sText11, qif::BEX_OPT, "")                                                  \
    F(13, short, shValue13, qif::BEX_OPT, 0)                                                       \
    F(14, short, shValue14, qif::BEX_OPT, 0)                                                       \
    F(15, std::string, sText15, qif::BEX_OPT, "")                                                  \
    F(16, std::string, sText16, qif::BEX_OPT, "")                                                  \
    F(17, std::vector<char>, vData17, qif::BEX_OPT, {})                                            \
    F(19, std::vector<long long>, vIds, qif::BEX_OPT, {})                                          \
    F(20, std::vector<char>, vLbs, qif::BEX_OPT, {})                                               \
    F(21, std::string, sText21, qif::BEX_OPT, "")                                                  \
    F(22, std::string, sText22, qif::BEX_OPT, "")                                                  \
    F(23, std::string, sText23, qif::BEX_OPT, "")                                                  \
    F(24, std::string, sXua, qif::BEX_OPT, "")                                                     \
    F(25, std::string, sText25, qif::BEX_OPT, "")                                                  \
    F(26, ChatBot, stChatBot, qif::BEX_OPT, {})
BEX_RECORD(SmartAssistant, UserBase, FIELDS_SA_USERBASE)

} // namespace SmartAssistant

#endif
