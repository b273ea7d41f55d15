/*
 * Keeps the SDK's settings as text under integer keys and passes values on to the cloud layer, the
 * logger, the GUID manager and the account handling. set applies a value first and stores it
 * second, so a refused value leaves the earlier text readable. get and value read through resolve,
 * which asks the cloud layer for the GUID and the XUA when the map has none. init brings things up
 * in a fixed order: logger, config.conf, the key table, cloud layer, GUID request, accounts. One
 * mutex guards the stored state, and it is not held during calls into the other modules.
 */
#include "utils/config_helper.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "AILClientSDK.h"
#include "CloudSettings.h"
#include "account/aisdk_account_manager.h"
#include "interface/aisdk_common_api.h"
#include "report/error_report_manager.h"
#include "report/report_manager.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "util/ku_config.h"
#include "util/ku_tea.h"
#include "utils/aisdk_util.h"
#include "utils/guid_manager.h"

namespace {

typedef std::lock_guard<std::mutex> Guard;

const char *const kDefaultPackage = "com.zelvox.clock.assistant";
const int kLogFiles = 10;
const int kDefaultLogFileBytes = 2097152;

// Reads leading digits and ignores what follows, so "5000ms" gives 5000. Text that does not start
// with a number gives 0, without an error, so callers that must refuse such text have to test it
// first.
int decimal(const std::string &value)
{
    return atoi(value.c_str());
}

// Texts that go into an HTTP header line.
bool fitsHeader(const std::string &text)
{
    // The length 3 is needed: without it the string would end at the NUL and only CR and LF would
    // be searched for.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Hands "0", "1" or "2" to the setter and returns 1; refuses anything else
// with 0.
int applyZeroToTwo(const std::string &value, void (*setter)(int))
{
    // Compares the text itself because decimal would turn "", "x" or "0x" into 0 and let them
    // pass. "01" is refused as well.
    if (value != "0" && value != "1" && value != "2") {
        return 0;
    }
    setter(decimal(value));
    return 1;
}

// The key of encrypted pushes, given as the account cache's key is. No entry
// leaves the key as it was; a refused one empties it, so encrypted pushes
// are dropped. The value never reaches the log.
void applyPushEncryptKey(qif::KU_Config &config)
{
    const std::string key = config.get("/conf/push<encrypt_key>", "");
    // An entry that is present but empty counts as no entry.
    if (key.empty()) {
        return;
    }
    if (!ZQTeaHelper::isPrintableKey(key)) {
        QIF_LOG_ERROR << "push encrypt_key refused: not 16 printable characters" << std::endl;
        AILCSDK::setPushEncryptKey("");
        return;
    }
    AILCSDK::setPushEncryptKey(key);
}

// Entries of config.conf with their built-in defaults.
struct FileEntry {
    const char *path;
    const char *fallback;
};

} // namespace

// Handed out by resolve for keys without a text, so get returns a usable pointer and not null.
const char *const ConfigHelper::EMPTY_VALUE = "";

ConfigHelper *ConfigHelper::getInstance()
{
    // Never destroyed: threads of the SDK may read settings during exit.
    static ConfigHelper *helper = new ConfigHelper();
    return helper;
}

// 0 lies outside the 1 to 20 MB that init accepts, so the default file size applies until
// setLogFileSize is called.
ConfigHelper::ConfigHelper() : _name("ConfigHelper"), _logSizeMb(0) {}

// Writes into the place that readers do not currently hold, then makes it current. A new key
// starts at place 0, so its first text goes to place 1, the second to place 0, and the third
// overwrites the first. Map nodes do not move when other keys are added, so pointers handed out
// for one key survive writes to others.
const char *ConfigHelper::store(int key, const std::string &value)
{
    auto it = _values.find(key);
    if (it != _values.end() && it->second.texts[it->second.current] == value) {
        // The same text again: what readers hold stays as it is.
        return it->second.texts[it->second.current].c_str();
    }
    Slot &slot = _values[key];
    slot.current = 1 - slot.current;
    slot.texts[slot.current] = value;
    return slot.texts[slot.current].c_str();
}

// Null means the key was never stored; a stored empty text gives a non-null pointer. initParam
// relies on that difference.
const char *ConfigHelper::lookup(int key)
{
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : it->second.texts[it->second.current].c_str();
}

std::string ConfigHelper::cloudText(int key)
{
    if (key == AISDK_CONFIG_GUID) {
        return AILCSDK::getGUID();
    }
    if (key == AISDK_CONFIG_XUA) {
        return AILCSDK::getXua();
    }
    return std::string();
}

// The caller's lock is released for a moment, so anything the caller read from the map before this
// call may be outdated afterwards.
const char *ConfigHelper::resolve(int key, std::unique_lock<std::mutex> &lock)
{
    if (const char *text = lookup(key)) {
        return text;
    }
    // The cloud layer is asked without this lock held.
    lock.unlock();
    const std::string fresh = cloudText(key);
    lock.lock();
    // Another thread may have stored the key while the lock was open. Its text wins over the one
    // just fetched, so a value set by the host is not overwritten by a read.
    if (const char *text = lookup(key)) {
        return text;
    }
    // Nothing is stored for an empty answer, so the next read asks the cloud layer again. An XUA
    // read before init thus does not block the later one.
    if (fresh.empty()) {
        return EMPTY_VALUE;
    }
    if (key == AISDK_CONFIG_GUID && fresh == VessaConst::kDefaultGuid) {
        // Not kept: once the cloud hands out a GUID, readers get that. The
        // constant lives as long as the process.
        return VessaConst::kDefaultGuid;
    }
    // From here on the map answers for this key, and the cloud layer is not asked again.
    return store(key, fresh);
}

const char *ConfigHelper::get(int key)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return resolve(key, lock);
}

std::string ConfigHelper::value(int key)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The returned string is built before the lock is released, so no write can change the text
    // during the copy.
    return resolve(key, lock);
}

int ConfigHelper::set(int key, const std::string &value)
{
    // Keys outside 0 to 999 have no effect on any module; they are only kept for get.
    if (key >= 1000 || key < 0) {
        Guard guard(_mutex);
        store(key, value);
        return 0;
    }
    switch (key) {
    case AISDK_CONFIG_ENV_TYPE:
        if (!setEnvType(value)) {
            // Leaves before the store at the end, so get still returns the previous text. The
            // result is 1 here too and does not tell a refusal from a success.
            return 1;
        }
        break;
    case AISDK_CONFIG_TTS_TYPE:
        if (!setTTSType(value)) {
            return 1;
        }
        break;
    case AISDK_CONFIG_AUDIO_FORMAT:
        AILCSDK::setAudioFormat(decimal(value));
        break;
    case AISDK_CONFIG_REQ_TIMEOUT:
        AILCSDK::setReqTimeout(decimal(value));
        break;
    case AISDK_CONFIG_VAD_RATION:
        // Nothing to apply; the text is only stored below for readers.
        break;
    case AISDK_CONFIG_LOG_LEVEL:
        if (!setLogLevel(value)) {
            return 1;
        }
        break;
    case AISDK_CONFIG_VOICE_ENGINE:
        AILCSDK::setVoiceEngine(decimal(value));
        break;
    case AISDK_CONFIG_TTS_ENGINE:
        AILCSDK::setTTSEngine(decimal(value));
        break;
    case AISDK_CONFIG_LBS_DATA: {
        std::string lbs = value;
        AILCSDK::setLBSData(lbs);
        break;
    }
    case AISDK_CONFIG_ASR_DOMAIN:
        AILCSDK::setAsrDomain(decimal(value));
        break;
    case AISDK_CONFIG_CHAT_BOT:
        applyChatBot(value);
        break;
    case AISDK_CONFIG_APPKEY_TOKEN:
        applyAppKeyToken(value);
        break;
    case AISDK_CONFIG_SYNC_LOG:
        // Only the exact text "0" switches synchronous logging off; an empty text or "false"
        // switches it on.
        LogUtil::setSync(value != "0");
        break;
    case AISDK_CONFIG_LOG_TIME_FORMAT:
        LogUtil::setLogTimeFormat(decimal(value));
        break;
    case AISDK_CONFIG_NETWORK_TYPE:
        AILCSDK::setNetworkType(decimal(value));
        break;
    case AISDK_CONFIG_NETWORK_STATUS:
        applyNetworkStatus(value);
        break;
    case AISDK_CONFIG_CHANNEL:
        if (!fitsHeader(value)) {
            QIF_LOG_ERROR << "set AISDK_CONFIG_CHANNEL refused: line break or NUL" << std::endl;
            return 1;
        }
        setChannel(value);
        break;
    case AISDK_CONFIG_RSP_VERSION:
        AILCSDK::setRspVersion(decimal(value));
        break;
    case AISDK_CONFIG_LOG_FILE_SIZE:
        setLogFileSize(decimal(value));
        break;
    default:
        // 0, 13, 15, 16 and 23 to 999.
        QIF_LOG_ERROR << "set config UNKNOWN key! key: " << key << std::endl;
        break;
    }
    // Locked only now because the cases above run without the mutex. setLogFileSize takes the same
    // non-recursive mutex, so locking before the switch would hang on that key.
    Guard guard(_mutex);
    store(key, value);
    return 1;
}

// Splits at the first bar only: "a|b|c" gives type "a" and id "b|c". Without a bar the cloud layer
// keeps its chat bot, while set still stores the text.
void ConfigHelper::applyChatBot(const std::string &value)
{
    const size_t bar = value.find('|');
    if (bar == std::string::npos) {
        QIF_LOG_ERROR << "set AISDK_CONFIG_CHAT_BOT value INVALID! value: " << value << std::endl;
        return;
    }
    std::string type = value.substr(0, bar);
    std::string id = value.substr(bar + 1);
    AILCSDK::setChatBot(type, id);
    QIF_LOG_DEBUG << "set AISDK_CONFIG_CHAT_BOT botType: " << type << ", botID: " << id
                  << std::endl;
}

// Takes exactly two pieces, so "a|b|c" is refused and both old values stay in use. The log lines
// give only the number of pieces because the text holds the access token.
void ConfigHelper::applyAppKeyToken(const std::string &value)
{
    const std::vector<std::string> pieces = qif::KU_Common::sepstr(value, "|", false);
    if (pieces.size() != 2) {
        QIF_LOG_ERROR << " set app key and token error: param size " << pieces.size() << std::endl;
        return;
    }
    AILCSDK::setAppKey(pieces[0]);
    AILCSDK::setAccessToken(pieces[1]);
    QIF_LOG_DEBUG << "set app key and token" << std::endl;
}

// The cloud layer and the accounts learn the new status before any request goes out. Status 1
// alone triggers the GUID request, which is skipped when a GUID is already known, and the device
// report without delay.
void ConfigHelper::applyNetworkStatus(const std::string &value)
{
    const int status = decimal(value);
    AILCSDK::setNetworkStatus(status);
    AISDK::AccountCenter::getInstance()->onNetworkChanged(status);
    if (status == 1) {
        GuidManager::getInstance()->reqGUIDIfNeeded();
        AISDK::ReportManager::getInstance()->reportClientDeviceInfoDelay(0);
    }
}

bool ConfigHelper::setLogLevel(const std::string &value)
{
    // A false from the logger makes set skip the store, so the stored level stays the earlier one.
    return LogUtil::setLogLevel(decimal(value));
}

// Only remembers the size. init reads it once when it sets up the logger, so a call after init has
// no effect on the current log files.
void ConfigHelper::setLogFileSize(int mb)
{
    Guard guard(_mutex);
    _logSizeMb = mb;
}

int ConfigHelper::setEnvType(const std::string &value)
{
    return applyZeroToTwo(value, AILCSDK::setEnvType);
}

int ConfigHelper::setTTSType(const std::string &value)
{
    return applyZeroToTwo(value, AILCSDK::setTTSType);
}

void ConfigHelper::setChannel(const std::string &channel)
{
    AILCSDK::setChannel(channel);
}

std::string ConfigHelper::getVendor()
{
    Guard guard(_mutex);
    return _vendor;
}

std::string ConfigHelper::getGuidFilePath()
{
    Guard guard(_mutex);
    return _guidFilePath;
}

std::string ConfigHelper::getConfigDir()
{
    Guard guard(_mutex);
    return _configDir;
}

// Gives a key its start value only when none is stored. A value the host set earlier therefore
// wins, even an empty one.
void ConfigHelper::initParam(int key, const char *value)
{
    bool held;
    {
        // The lock ends with this block, before aisdkSetConfig runs: a call that comes back into
        // set would wait for the same mutex forever.
        Guard guard(_mutex);
        held = lookup(key) != nullptr;
    }
    if (held) {
        QIF_LOG_DEBUG << "initParam key " << key << " already exists" << std::endl;
        return;
    }
    aisdkSetConfig(key, value);
}

// Joins the pieces into one line of name=value pairs. A single bad piece refuses the whole line
// and leaves the earlier XUA in place; if there was none, GuidManager sends no GUID request.
void ConfigHelper::constructXua(const std::string &platform, const std::string &vendor,
                                const std::string &product, const std::string &versionName,
                                const std::string &package, const std::string &device)
{
    for (const std::string *piece :
         {&platform, &vendor, &product, &versionName, &package, &device}) {
        if (!fitsHeader(*piece)) {
            QIF_LOG_ERROR << "constructXua refused: a piece holds a line break or NUL" << std::endl;
            return;
        }
    }
    const std::string xua = "XV=3&PL=" + platform + "&VC=" + vendor + "&PR=" + product +
                            "&VE=GA&VN=" + versionName + "&PP=" + package + "&DE=" + device +
                            "&SDK=" + AISDK::kSdkVersion;
    QIF_LOG_DEBUG << "constructXua: " << xua << std::endl;
    AILCSDK::setXUA(xua);
}

int ConfigHelper::init(const char *configDir, const char *guidDir, const char *appKey,
                       const char *accessToken)
{
    // configDir must not be null, since a string is built from it directly. guidDir may be null or
    // empty.
    const std::string dir = configDir;
    int logSizeMb;
    {
        Guard guard(_mutex);
        _configDir = dir;
        logSizeMb = _logSizeMb;
    }
    // The size in MB covers all ten files together: 5 MB gives 5 * 1048576 / 10 = 524288 bytes a
    // file. Sizes outside 1 to 20, such as 0 or 25, give 2097152 bytes, the same as 20 MB.
    const int fileBytes = logSizeMb >= 1 && logSizeMb <= 20
                              ? static_cast<int>(logSizeMb * 1048576LL / kLogFiles)
                              : kDefaultLogFileBytes;
    LogUtil::setAisdkLogInfo("AI", std::string("SDK_") + AISDK::kSdkVersion, dir + "/log/",
                             fileBytes, kLogFiles);
    // Log lines are written synchronously during start-up, until the sync_log entry in the table
    // below is applied.
    LogUtil::setSync(true);
    AILCSDK::setAppKey(appKey);
    AILCSDK::setAccessToken(accessToken);

    qif::KU_Config config;
    bool parsed = false;
    // A file that is missing or cannot be parsed does not stop init: parsed stays false and the
    // built-in defaults are used.
    try {
        config.parseFile(dir + "/config.conf");
        parsed = true;
    } catch (const std::exception &) {
        QIF_LOG_ERROR << "ConfigHelper::init parse config file does not EXIST!" << std::endl;
    }
    QIF_LOG_DEBUG << "config.conf file exists : " << parsed << ", folder path: " << dir
                  << ", logFileSize: " << logSizeMb << std::endl;

    // The GUID file goes into guidDir when one is given and into the configuration directory
    // otherwise.
    const std::string guidPath =
        (guidDir != nullptr && guidDir[0] != '\0' ? std::string(guidDir) : dir) + "/AIGuid.txt";
    QIF_LOG_DEBUG << "ConfigHelper::init guid file path: " << guidPath << std::endl;

    // Asks the parsed file, which falls back for a single missing entry, or takes the default
    // directly when there is no usable file.
    auto read = [&](const FileEntry &entry) {
        return parsed ? config.get(entry.path, entry.fallback) : std::string(entry.fallback);
    };
    // Without a parsed file these switches are not touched, and the cloud layer keeps its own
    // state. The defaults here count only when the file lacks the entry.
    if (parsed) {
        AILCSDK::setEnablePush(read({"/conf/cloud<enable_push>", "1"}) != "0");
        AILCSDK::setEnableLongConn(read({"/conf/cloud<enable_long_conn>", "0"}) != "0");
        applyPushEncryptKey(config);
    }
    const std::string platform = read({"/conf/xua<platform>", "VIVEZIDU"});
    const std::string vendor = read({"/conf/xua<vendor>", "ozmira"});
    const std::string product = read({"/conf/xua<product>", "RORERIVO"});
    const std::string versionNum = read({"/conf/xua<version_num>", "1.0.0.0001"});
    const std::string package = read({"/conf/xua<package>", kDefaultPackage});
    const std::string device = read({"/conf/xua<device>", "SPEAKER"});
    const std::string channel = read({"/conf/xua<channel>", "10000"});
    {
        Guard guard(_mutex);
        _guidFilePath = guidPath;
        _vendor = vendor;
    }

    // Applied in this order; keys the host set before init keep its value.
    static const struct {
        int key;
        FileEntry entry;
    } kKeys[] = {
        {AISDK_CONFIG_ENV_TYPE, {"/conf/cloud<env_type>", "0"}},
        {AISDK_CONFIG_TTS_TYPE, {"/conf/cloud<tts_type>", "1"}},
        {AISDK_CONFIG_TTS_ENGINE, {"/conf/cloud<tts_engine>", "0"}},
        {AISDK_CONFIG_AUDIO_FORMAT, {"/conf/cloud<audio_format>", "4"}},
        {AISDK_CONFIG_REQ_TIMEOUT, {"/conf/cloud<dax_timeout>", "5000"}},
        {AISDK_CONFIG_CLOUD_VAD, {"/conf/cloud<cloud_vad>", "1"}},
        {AISDK_CONFIG_VAD_RATION, {"/conf/voice<vad_ration>", "1.1"}},
        {AISDK_CONFIG_SYNC_LOG, {"/conf/log<sync_log>", "0"}},
        {AISDK_CONFIG_LOG_TIME_FORMAT, {"/conf/log<time_format>", "1"}},
        {AISDK_CONFIG_SAVE_SPEECH, {"/conf/log<save_speech>", "0"}},
        {AISDK_CONFIG_OFFLINE_TIMEOUT, {"/conf/cloud<offline_timeout>", "10000"}},
        {AISDK_CONFIG_ONLINE_TIMEOUT, {"/conf/cloud<online_timeout>", "10000"}},
        {AISDK_CONFIG_SILENCE_TIMEOUT, {"/conf/cloud<online_siltimeout>", "10000"}},
        {AISDK_CONFIG_AUDIO_PACKET_SIZE, {"/conf/cloud<audio_packet_size>", "3200"}},
    };
    // If the host set the request timeout to 8000 before init, the dax_timeout entry of the file
    // is read but not applied.
    for (const auto &k : kKeys) {
        // The temporary string lives until the call returns, so the pointer is valid for its whole
        // length.
        initParam(k.key, read(k.entry).c_str());
    }

    // Loading also tells GuidManager the file path, which setCurrentGUID needs to save a GUID
    // received later. The loaded GUID is handed over only after AILCSDK::init.
    const std::string guid = GuidManager::getInstance()->loadGuidFromPath(guidPath);
    AILCSDK::init(dir);
    AILCSDK::setGUID(guid);
    constructXua(platform, vendor, product, versionNum, package, device);
    if (fitsHeader(channel)) {
        AILCSDK::setChannel(channel);
    } else {
        QIF_LOG_ERROR << "config.conf channel refused: line break or NUL" << std::endl;
    }
    // The package and the XUA must both be in place before the request, which otherwise returns
    // without sending anything.
    GuidManager::getInstance()->init(package);
    GuidManager::getInstance()->reqGUIDIfNeeded();
    AISDK::AccountCenter::getInstance()->init(dir);

    const std::string summary = std::string("|m_envType=") + get(AISDK_CONFIG_ENV_TYPE) +
                                "|m_ttsType=" + get(AISDK_CONFIG_TTS_TYPE) +
                                "|m_guid=" + AILCSDK::getGUID() + "|m_xua=" + AILCSDK::getXua() +
                                "|m_guid_path=" + guidPath +
                                "|m_audioFormat=" + get(AISDK_CONFIG_AUDIO_FORMAT) +
                                "|m_reqTimeout=" + get(AISDK_CONFIG_REQ_TIMEOUT);
    QIF_LOG_INFO << summary << std::endl;
    std::cout << summary << std::endl;
    return 0;
}

// Builds the text from the cloud layer's GUID and the current account, then copies it into memory
// from malloc so that the host can release it with free.
void ConfigHelper::getDeviceInfoJson(char **out)
{
    if (out == nullptr) {
        return;
    }
    AISDK::AccountCenter *account = AISDK::AccountCenter::getInstance();
    int type = 0;
    std::string openId;
    account->getAccountInfo(type, openId);
    Json::Value doc(Json::objectValue);
    doc["guid"] = AILCSDK::getGUID();
    doc["isbinded"] = account->hasAccount();
    doc["type"] = type;
    doc["openId"] = openId;
    const std::string text = AISDK::writeCompactJson(doc, false);
    *out = static_cast<char *>(malloc(text.size() + 2));
    // When memory runs out the caller finds null in *out. Otherwise the copy includes the
    // terminating NUL, hence size plus one.
    if (*out != nullptr) {
        memcpy(*out, text.c_str(), text.size() + 1);
    }
}
