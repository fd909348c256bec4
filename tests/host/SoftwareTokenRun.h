// The built velkor-clean against our software token (testtoken/): each test has its own
// folder for the token file, the call log, the typed input and the default backups.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/SoftHsmToken.h"
#include "testtoken/TokenFile.h"

namespace hosttest {

// The user PIN of the tests' software tokens, and as one typed line.
constexpr char kSoftwareTokenPin[] = "12345678";
const std::string kSoftwareTokenPinLine = std::string(kSoftwareTokenPin) + "\n";

inline testtoken::Object MakeObject(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, std::vector<unsigned char> id,
                                    const std::string& label, CK_SLOT_ID slot = 0) {
    testtoken::Object object;
    object.handle = handle;
    object.slot = slot;
    object.objectClass = objectClass;
    object.id = std::move(id);
    object.label = label;
    return object;
}

// A slot whose token takes kSoftwareTokenPin.
inline testtoken::Slot MakeSlot(CK_SLOT_ID id, const std::string& label) {
    testtoken::Slot slot;
    slot.id = id;
    slot.label = label;
    slot.pin = kSoftwareTokenPin;
    return slot;
}

class SoftwareTokenRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velkor-clean-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        tokenPath = folder + "/token.txt";
        logPath = folder + "/calls.log";
    }
    void TearDown() override { RunCommand("rm -rf '" + folder + "'"); }

    void Save(const testtoken::TokenFile& file) { ASSERT_TRUE(testtoken::SaveTokenFile(tokenPath, file)); }

    // The token file as the runs left it.
    testtoken::TokenFile Left() {
        testtoken::TokenFile file;
        std::string error;
        EXPECT_TRUE(testtoken::LoadTokenFile(tokenPath, file, error)) << error;
        return file;
    }

    // velkor-clean on the software token, reading `typed` from a pipe, in the locale that
    // `locale` sets (variable assignments); `fullStream` ("stdout", "stderr") goes to a disk
    // with no room left (/dev/full) instead of its file. A sanitizer's finding must not pass
    // for one of the tool's own exit statuses.
    CliRun Run(const std::string& arguments, const std::string& typed = kSoftwareTokenPinLine,
               const std::string& locale = "", const std::string& fullStream = "") {
        std::ofstream(folder + "/typed.txt", std::ios::binary) << typed;
        const std::string out = fullStream == "stdout" ? "/dev/full" : folder + "/stdout.txt";
        const std::string err = fullStream == "stderr" ? "/dev/full" : folder + "/stderr.txt";
        const CommandResult result = RunCommand(
            "(" + locale + " XDG_STATE_HOME='" + folder + "/state' AETPKSS1_TOKEN='" + tokenPath +
            "' AETPKSS1_LOG='" + logPath +
            "' ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\" " VELKOR_CLEAN
            " --module " VELKOR_TESTTOKEN " " + arguments + " <" + folder + "/typed.txt >" + out + " 2>" + err + ")");
        // Read back, /dev/full gives zeros without end.
        return {result.status, fullStream == "stdout" ? "" : FileText(out), fullStream == "stderr" ? "" : FileText(err)};
    }

    // The call log's lines of one function's calls.
    std::vector<std::string> Calls(const std::string& function) {
        std::vector<std::string> lines;
        for (const std::string& line : testtoken::ReadCallLog(logPath)) {
            if (line.rfind(function + " ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    std::string folder;
    std::string tokenPath;
    std::string logPath;
};

}  // namespace hosttest
