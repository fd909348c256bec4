#include "tests/support/KeptRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string FileName(const std::string& text) {
    std::string name;
    for (char c : text) name += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '.';
    return name;
}

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

void KeepRecord(const std::string& document) {
    static std::atomic<unsigned> count{0};
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
#ifdef _WIN32
    // The build tree's folder as a Windows program reaches it, through Wine's drive of the root.
    const std::string folder = std::string("Z:") + VELKOR_RECORD_DIR;
#else
    const std::string folder = VELKOR_RECORD_DIR;
#endif
    const std::string path = folder + "/" + FileName(name) + "-" + std::to_string(ProcessId()) + "-" +
                             std::to_string(count++) + ".json";
    std::ofstream out(path, std::ios::binary);
    out << document;
    if (!out) ADD_FAILURE() << "cannot keep the record in " << path;
}
