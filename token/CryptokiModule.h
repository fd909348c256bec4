// The vendor's PKCS#11 module, bound for one clean-up run: loaded and initialised by Load,
// finalised and released by Unload or on destruction.
#pragma once
#include "token/ClearResult.h"
#include "token/Cryptoki.h"
#include "token/TokenPlatform.h"

class CryptokiModule {
public:
    // A call that fails while loading is recorded in `failure`.
    CryptokiModule(TokenPlatform& platform, FailedCall& failure) : platform_(platform), failure_(failure) {}
    ~CryptokiModule() { Unload(); }
    CryptokiModule(const CryptokiModule&) = delete;
    CryptokiModule& operator=(const CryptokiModule&) = delete;

    // 0, or a ClearResult after releasing whatever was taken.
    int Load();
    // C_Finalize, then the library is released; does nothing when not loaded.
    void Unload();

    // The module's function list; only while loaded.
    CK_FUNCTION_LIST& Functions() const { return *pFunctionList; }

private:
    void ReleaseLibrary();

    TokenPlatform& platform_;
    FailedCall& failure_;
    void* hLibrary = nullptr;
    CK_FUNCTION_LIST* pFunctionList = nullptr;
};
