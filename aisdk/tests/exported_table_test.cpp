// The built library exports every function of the host interface under the
// name hosts link against: plain C names, and the type-encoded C++ names of
// aisdkStr2bin and the wake-word wrappers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// dlsym compares these names letter by letter, so a spelling such as aisdkReqResouceUrl is part of
// what hosts link against. Renaming a function on one side only makes its lookup fail. A function
// newly added to the interface is checked only once its name stands here.
const char *const kCNames[] = {"aisdkInit",
                               "aisdkFullInit",
                               "aisdkRelease",
                               "aisdkSetConfig",
                               "aisdkGetConfig",
                               "aisdkGetVersion",
                               "aisdkSetXUA",
                               "aisdkSetCallback",
                               "aisdkOnlineText2Semantic",
                               "aisdkOnlineText2SemanticEx",
                               "aisdkComplexSemantic2Semantic",
                               "aisdkReqMusic",
                               "aisdkReqFM",
                               "aisdkReqResouceUrl",
                               "aisdkUploadSemanticGrammar",
                               "aisdkCancelText2Semantic",
                               "aisdkCancelSemanticByUserData",
                               "aisdkCancelSemanticByType",
                               "aisdkStartOnlineVoice2Text",
                               "aisdkInputOnlineVoice2TextAudioData",
                               "aisdkStopOnlineVoice2Text",
                               "aisdkCancelOnlineVoice2Text",
                               "aisdkText2Speech",
                               "aisdkText2SpeechEx",
                               "aisdkCancelText2Speech",
                               "aisdkCancelText2SpeechByUserData",
                               "aisdkInitOfflineWakup",
                               "aisdkStartOfflineWakup",
                               "aisdkInputOfflineWakeupAudioData",
                               "aisdkCancelOfflineWakeup",
                               "aisdkSetAccount",
                               "aisdkGetAccount",
                               "aisdkGetAccountClientId",
                               "aisdkClearAccount",
                               "aisdkSetAccountByClientId",
                               "aisdkReportRelation",
                               "aisdkReportMediaStarted",
                               "aisdkReportMediaStopped",
                               "aisdkReportMediaFinished",
                               "aisdkReportError",
                               "aisdkReportClientState",
                               "aisdkRecvSendApListByJson",
                               "aisdkRecvSendApList",
                               "aisdkRecvSendConnectState",
                               "aisdkRecvStartHttpServer",
                               "aisdkRecvStopHttpServer",
                               "aisdkRecvStartDeviceDiscovery",
                               "aisdkRecvStopDeviceDiscovery",
                               "aisdkRecvSendDeviceInfo",
                               "Set_vad_ration",
                               "Voice_create",
                               "Voice_start",
                               "Voice_charInputVoiceData",
                               "Voice_cancel",
                               "Voice_delete",
                               "Voice_encodeVoiceData",
                               "QVad_init",
                               "QVad_addData",
                               "QVad_reset",
                               "QVad_release",
                               "QVad_version",
                               "QSpeex_EncodeInit",
                               "QSpeex_Encode",
                               "QSpeex_EncodeRelease",
                               "QSpeex_DecodeInit",
                               "QSpeex_Decode",
                               "QSpeex_DecodeRelease"};

// C++ names: the argument types are part of the symbol (long long is 'x' on
// both legs).
const char *const kCxxNames[] = {
    "_Z12aisdkStr2binPKciPPcPi",
    "_Z17Embed_loadLibraryv",
    "_Z21Embed_isLibraryLoadedv",
    "_Z12Embed_createPKc",
    "_Z11Embed_startx",
    "_Z24Embed_charInputVoiceDataxPKciPPcPi",
    "_Z25Embed_charInputVoiceDataTxPKciPPcPiS3_",
    "_Z12Embed_cancelx",
    "_Z12Embed_deletex",
};

// Owns the handle from dlopen through a unique_ptr, so the library is closed on any way out of a
// test, a failed ASSERT included. The default deleter cannot be used with void.
struct LibraryCloser {
    // A unique_ptr does not call its deleter for null, so a failed dlopen never gets here.
    void operator()(void *handle) const { dlclose(handle); }
};

TEST(ExportedTable, EveryFunctionIsFoundInTheBuiltLibrary)
{
    // KAVSDK_PATH has to be a string literal or the like, fixed when the test is compiled.
    // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency fails
    // here and not at a first call. RTLD_LOCAL keeps its symbols out of the global scope, so they
    // are reached through this handle.
    std::unique_ptr<void, LibraryCloser> lib(dlopen(KAVSDK_PATH, RTLD_NOW | RTLD_LOCAL));
    // Has to stop the test: on Linux a null handle means RTLD_DEFAULT, and the lookups below would
    // then search the whole process.
    ASSERT_TRUE(lib) << dlerror();
    for (const char *name : kCNames) {
        // EXPECT and not ASSERT, so one run lists all the missing names.
        EXPECT_NE(nullptr, dlsym(lib.get(), name)) << name;
    }
    // In _Z12aisdkStr2binPKciPPcPi, 12 is the length of the name and PKc, i, PPc and Pi stand for
    // const char *, int, char ** and int *. Changing one parameter type therefore changes the
    // symbol: callers may still compile after a rebuild, but hosts built earlier no longer find
    // it.
    for (const char *name : kCxxNames) {
        EXPECT_NE(nullptr, dlsym(lib.get(), name)) << name;
    }
}

// The counterpart of the encoded names: declaring one of these functions extern "C" would export
// it under its plain name and take the encoded one away.
TEST(ExportedTable, TheCxxFunctionsHaveNoPlainCName)
{
    std::unique_ptr<void, LibraryCloser> lib(dlopen(KAVSDK_PATH, RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(lib) << dlerror();
    for (const char *name : {"aisdkStr2bin", "Embed_loadLibrary", "Embed_create"}) {
        EXPECT_EQ(nullptr, dlsym(lib.get(), name)) << name;
    }
}

TEST(ExportedTable, VersionTextThroughTheLoadedSymbol)
{
    std::unique_ptr<void, LibraryCloser> lib(dlopen(KAVSDK_PATH, RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(lib) << dlerror();
    // Has to match the real signature, as the compiler cannot check a function reached through a
    // void pointer.
    typedef const char *(*VersionFn)();
    VersionFn version = reinterpret_cast<VersionFn>(dlsym(lib.get(), "aisdkGetVersion"));
    // Stops before the call below, which would jump to a null address.
    ASSERT_NE(nullptr, version);
    // The std::string makes this a comparison of text and not of two addresses. The returned text
    // may live inside the library, so it is read while lib still holds it open.
    EXPECT_EQ(std::string("1.10.18051206"), version());
}

} // namespace
