/*
 * Pure helpers for the main window: a result code becomes one of three messages, with every
 * unlisted code reported as failure.
 */
#include "app/MainWindowLogic.h"

#include "res/resource.h"
#include "token/ClearResult.h"

const char* ClearOutcomeMessage(int clearResult) {
    if (clearResult == kClearNoDevice) return "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\xc9\xe8\xb1\xb8!";  // 没有找到设备!
    if (clearResult == kClearSuccess) return "\xc7\xe5\xb3\xfd\xb9\xfd\xc6\xda\xd6\xa4\xca\xe9\xb3\xc9\xb9\xa6!";  // 清除过期证书成功!
    return "\xc7\xe5\xb3\xfd\xb9\xfd\xc6\xda\xd6\xa4\xca\xe9\xca\xa7\xb0\xdc!";  // 清除过期证书失败!
}

// Matches only if IDM_ABOUTBOX itself has its low four bits clear.
bool IsAboutCommand(UINT systemCommand) { return (systemCommand & 0xFFF0) == IDM_ABOUTBOX; }

POINT CentredIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
    POINT at;
    // A 101-wide client and 32-wide icon give 70 / 2 = 35.
    at.x = (clientWidth - iconWidth + 1) / 2;
    at.y = (clientHeight - iconHeight + 1) / 2;
    return at;
}
