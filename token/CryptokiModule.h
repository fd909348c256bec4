// The vendor's PKCS#11 module, bound for one clean-up run: loaded and initialised by Load,
// finalised and released by Unload or on destruction.
#pragma once
#include "token/ClearResult.h"
#include "token/Cryptoki.h"
#include "token/TokenPlatform.h"

class CryptokiModule {
public:
    explicit CryptokiModule(TokenPlatform& platform) : platform_(platform) {}
    ~CryptokiModule() { Unload(); }
    CryptokiModule(const CryptokiModule&) = delete;
    CryptokiModule& operator=(const CryptokiModule&) = delete;

    // 0, or a ClearResult after releasing whatever was taken; a module call that failed is
    // named in `failure`, which is left alone otherwise.
    int Load(FailedCall& failure);
    // C_Finalize, then the library is released; does nothing when not loaded.
    void Unload();

    // The module's function list; only while loaded.
    CK_FUNCTION_LIST& Functions() const { return *pFunctionList; }

private:
    void ReleaseLibrary();

    TokenPlatform& platform_;
    void* hLibrary = nullptr;
    CK_FUNCTION_LIST* pFunctionList = nullptr;
};
